// The vuza store against the stand-in service: sign-in with and without a
// cached file, merging pages (signal order, deletions, pending removals,
// the allowance), local edits and their PATCH answers, removals and their
// DELETE answers, delete-all, removals kept across a restart, text vuzas,
// the sync rate of a hidden window, and the search store behind the switch.
#include "apihandler.h"
#include "lastrequestinfo.h"
#include "metatypes.h"
#include "resultformat.h"
#include "servicestate.h"
#include "childprocess.h"
#include "standinservice.h"
#include "testmain.h"
#include "timerwait.h"
#include "vuzaids.h"
#include "usersetting.h"
#include "vuzacontrollerswitch.h"
#include "vuzalistarea.h"
#include "settingsstore.h"
#include "vuzascontainer.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"
#include "vuzaslistdownloader.h"
#include "vuzarecords.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <memory>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 kBase = 1767225600; // 2026-01-01T00:00:00Z

QString at(qint64 offset)
{
    return QDateTime::fromSecsSinceEpoch(kBase + offset, Qt::UTC).toString(Qt::ISODate);
}

QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedLog.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

bool logged(const QString& text)
{
    for (const QString& line : qAsConst(capturedLog)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// The service's answers that every reply table covers, and whether each
// refuses the request for good (asking again cannot change it).
struct ServiceAnswer
{
    const char* name;
    int status;
    bool refusedForGood;
};
const ServiceAnswer kAnswers[] = {{"200", 200, false}, {"400", 400, true},  {"401", 401, false}, {"403", 403, true},
                                  {"404", 404, true},  {"429", 429, false}, {"500", 500, false}};

} // namespace

// A run that signs in and writes its vuzas file, then, offline, deletes "a"
// and (unless TEST_EDIT is "no") edits "b", and ends: killed, or by a normal
// quit that saves as the application does.
VELQUOR_CHILD_CASE(offlineWorkThenEnd)
{
    metatypes::registerValueTypes();
    QNetworkAccessManager network;
    APIHandler::setNetworkAccessManager(&network);
    setNetworkAvailabilityCheck([] { return true; });
    VuzasController store(nullptr, &network);
    store.setSyncInterval(3600000);
    store.setUser(qEnvironmentVariable("TEST_EMAIL"), qEnvironmentVariable("TEST_TOKEN"));
    CHILD_VERIFY(QTest::qWaitFor(
        [&] { return store.vuzasCount() == 2 && !store.downloader()->isFetchingNewer(); }, 20000));
    store.saveState();
    store.waitForSaved();
    setNetworkAvailabilityCheck([] { return false; });
    store.removeVuza("a");
    if (qEnvironmentVariable("TEST_EDIT") != QLatin1String("no"))
        store.updateVuzaText("b", "offline edit");
    if (qEnvironmentVariable("TEST_END") == QLatin1String("kill"))
        ::kill(::getpid(), SIGKILL);
    store.saveState();
    return 0;
}

namespace {

constexpr int kSavedBatch = 1500;

// A file replaced whole gets another identity (inode and modification time).
QPair<quint64, qint64> fileIdentity(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

// A run that adds vuzas in batches and saves after each batch, without
// waiting for the writes, until it is killed TEST_KILL_AFTER_MS after it
// started.
VELQUOR_CHILD_CASE(saveUntilKilled)
{
    metatypes::registerValueTypes();
    QNetworkAccessManager network;
    setNetworkAvailabilityCheck([] { return false; });
    VuzasController store(nullptr, &network);
    store.setSyncInterval(3600000);
    store.setUser(QStringLiteral("kill@example.org"), QStringLiteral("token"));
    const int delay = qEnvironmentVariableIntValue("TEST_KILL_AFTER_MS");
    std::thread([delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(::getpid(), SIGKILL);
    }).detach();
    for (int n = 0;; ++n) {
        const QString id = QStringLiteral("k%1").arg(n, 8, 10, QLatin1Char('0'));
        auto vuza = std::make_shared<VelquorVuza>(id, kBase + n, kBase + n);
        vuza->latex = QStringLiteral("x^{%1}").arg(n);
        vuza->imageUrl = QStringLiteral("https://pictures.example.org/") + id;
        store.addVuza(vuza, false);
        if (n % kSavedBatch == kSavedBatch - 1)
            store.saveState();
    }
}

namespace {

// Holds a store's file threads (the vuzas file's, the pictures' index's or
// both) at the start of each of their jobs until the test lets them go; let
// go at the latest when the hold goes, so that a failed test does not leave
// the store waiting.
class FileThreadHold
{
public:
    enum Threads { VuzasFile = 1, PicturesIndex = 2, Both = 3 };

    explicit FileThreadHold(VuzasController& store, Threads threads = Both)
    {
        auto hold = [gate = m_gate, reached = m_reached, passed = m_passed] {
            ++*reached;
            gate->tryAcquire(1, 30000);
            ++*passed;
        };
        if (threads & VuzasFile)
            store.setBeforeEachFileJob(hold);
        if (threads & PicturesIndex)
            store.setBeforeEachPicturesJob(hold);
    }
    ~FileThreadHold() { release(); }

    // Jobs that have come to the hold.
    int reached() const { return *m_reached; }
    // Jobs that have gone on past the hold.
    int passed() const { return *m_passed; }
    void release() { m_gate->release(1000); }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> m_reached = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_passed = std::make_shared<std::atomic<int>>(0);
};

} // namespace

class TestVuzasController : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString email;
    QString account;
    QString token;

    void seed(const QString& id, qint64 created, qint64 modified = -1)
    {
        standin::addListedVuza(state, account,
                               QJsonObject{{"id", id},
                                           {"latex", "x_" + id},
                                           {"text", "$x_" + id + "$"},
                                           {"confidence", 0.9},
                                           {"created_at", at(created)},
                                           {"modified_at", at(modified < 0 ? created : modified)}});
    }

    bool serverHas(const QString& id)
    {
        auto guard = state.lock();
        return state.area<standin::VuzaRecords>().entries.contains(id);
    }

    QJsonObject serverVuza(const QString& id)
    {
        auto guard = state.lock();
        return state.area<standin::VuzaRecords>().entries.value(id).vuza;
    }

    int count(const QString& method, const QString& pattern) const
    {
        return service.requests(method, pattern).size();
    }

    // A store signed in as the test's user, with the first page merged.
    std::unique_ptr<VuzasController> signedIn(int expectedCount)
    {
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        store->setSyncInterval(3600000);
        store->setUser(email, token);
        if (QTest::currentTestFailed())
            return store;
        [&] { QTRY_COMPARE(store->vuzasCount(), expectedCount); }();
        QSignalSpy synced(store.get(), &VuzasController::remainingVuzasUpdated);
        if (expectedCount == 0)
            synced.wait();
        return store;
    }

    // The search store beside the history store, made as the application
    // makes it: before its user is set.
    std::unique_ptr<VuzasController> searchStoreBeside(VuzasController& history)
    {
        auto search = std::make_unique<VuzasController>(nullptr, &network);
        search->setSyncInterval(3600000);
        VuzaControllerSwitch(&history, search.get());
        search->setUser(email, token);
        return search;
    }

    // A store of "a" and "b" that deleted "a" while offline, then saved.
    std::unique_ptr<VuzasController> savedAfterAnOfflineRemoval()
    {
        seed("a", 10);
        seed("b", 20);
        auto store = signedIn(2);
        setNetworkAvailabilityCheck([] { return false; });
        store->removeVuza("a");
        store->saveState();
        store->waitForSaved();
        return store;
    }

    // Runs one newer-page sync to its end.
    void syncOnce(VuzasController& store)
    {
        QSignalSpy merged(&store, &VuzasController::remainingVuzasUpdated);
        QTRY_VERIFY(!store.downloader()->isFetchingNewer());
        store.sync();
        QVERIFY(merged.wait());
    }

    // A store of two seeded vuzas, "a" and "b", whose removal of "a" the
    // service has not confirmed: the connection dropped.
    std::unique_ptr<VuzasController> withUnconfirmedRemoval()
    {
        seed("a", 10);
        seed("b", 20);
        standin::Fault dropped;
        dropped.dropConnection = true;
        service.setFault("DELETE", "/v1/vuzas/{id}", dropped);
        auto store = signedIn(2);
        store->removeVuza("a");
        [&] { QTRY_VERIFY(count("DELETE", "/v1/vuzas/{id}") >= 1); }();
        return store;
    }

    standin::Fault statusFault(int status)
    {
        standin::Fault fault;
        fault.status = status;
        fault.errorIds = QStringList{QStringLiteral("refused")};
        return fault;
    }

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        setNetworkAvailabilityCheck([] { return true; });
        APIHandler::setNetworkAccessManager(&network);
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        capturedLog.clear();
        service.clearFaults();
        service.clearRequests();
        setNetworkAvailabilityCheck([] { return true; });
        email = QStringLiteral("%1-%2@example.org")
                    .arg(QTest::currentTestFunction(), QString(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        account = state.addAccount(email, "pw").id;
        token = state.issueToken(account);
        auto guard = state.lock();
        state.area<standin::VuzaListArea>().pageSize = 50;
    }

    // What a test changed is put back, also when it failed.
    void cleanup()
    {
        setNetworkAvailabilityCheck([] { return true; });
        utils::setResultFormat(utils::ResultFormat());
    }

    void fileAndKeyNames()
    {
        QCOMPARE(VuzasController::userHex("ab"), QStringLiteral("6162"));
        QCOMPARE(VuzasController::userHex(QStringLiteral("é")), QStringLiteral("C3A9"));
        QVERIFY(VuzasController::cacheFilePath("ab").endsWith("/state/vuzas-6162.dat"));
    }

    void firstSignInSyncsEverything()
    {
        seed("a", 10);
        seed("b", 20);
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        QSignalSpy added(store.get(), &VuzasController::vuzasAdded);
        store->setUser(email, token);
        QCOMPARE(counted.count(), 1); // at the end of setUser
        QTRY_COMPARE(store->vuzasCount(), 2);
        QCOMPARE(added.count(), 1);
        const auto request = service.requests("GET", "/v1/vuzas").first();
        QVERIFY(!request.query().hasQueryItem("modified_after"));
        QCOMPARE(request.header("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(vuzaIds(store->vuzas()), QStringList({"a", "b"}));
        QCOMPARE(store->findVuza("b")->latex, QStringLiteral("x_b"));
        QCOMPARE(utils::userSetting(), (utils::UserSetting{1, 50}));
    }

    void cachedFileGivesTheMarks()
    {
        seed("a", 10, 11);
        seed("b", 20, 25);
        {
            auto store = signedIn(2);
            store->saveState();
            store->waitForSaved();
            QVERIFY(QFile::exists(store->cachePath()));
        }
        service.clearRequests();
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        store->setUser(email, token);
        QTRY_VERIFY(!store->isReadingFile());
        QCOMPARE(store->vuzasCount(), 2); // from the file, before any page
        QTRY_COMPARE(count("GET", "/v1/vuzas"), 1);
        QCOMPARE(service.requests("GET", "/v1/vuzas").first().query().queryItemValue("modified_after"), at(25));
    }

    // The vuzas file is read on the file thread: the store is there at once,
    // empty, and takes the file's vuzas when they are in. A vuza made
    // meanwhile is kept beside them, and the sync asked for at the sign-in
    // comes once the file gives its marks; the next save has them all.
    void aVuzaMadeWhileTheFileIsReadIsKept()
    {
        seed("a", 10);
        seed("b", 20);
        {
            auto store = signedIn(2);
            store->saveState();
            store->waitForSaved();
        }
        seed("c", 30);
        service.clearRequests();
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        FileThreadHold hold(*store);
        store->setUser(email, token);
        QTRY_VERIFY(hold.reached() >= 1);
        QVERIFY(store->isReadingFile());
        QCOMPARE(store->vuzasCount(), 0);
        QVERIFY(store->addVuza(std::make_shared<VelquorVuza>("made", kBase + 40, kBase + 40), true));
        store->saveState();

        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        hold.release();
        QVERIFY(counted.wait());
        QVERIFY(!store->isReadingFile());
        QCOMPARE(vuzaIds(store->vuzas()), QStringList({"a", "b", "made"}));
        QTRY_COMPARE(vuzaIds(store->vuzas()), QStringList({"a", "b", "c", "made"}));
        const QList<standin::RecordedRequest> pages = service.requests("GET", "/v1/vuzas");
        QVERIFY(!pages.isEmpty());
        QCOMPARE(pages.first().query().queryItemValue("modified_after"), at(20));

        store->saveState();
        store->waitForSaved();
        VuzasContainer reread(nullptr);
        QVERIFY(reread.loadFromFile(store->cachePath()));
        QCOMPARE(vuzaIds(reread.vuzas()), QStringList({"a", "b", "c", "made"}));
    }

    // The pictures' index is read on a file thread of its own: the vuzas
    // file is read meanwhile and its vuzas are in the store while the index
    // is still being read; once it is in, they are offered to it and the
    // store says their pictures are known.
    void vuzasComeWhileThePicturesIndexIsRead()
    {
        seed("a", 10);
        {
            auto store = signedIn(1);
            store->saveState();
            store->waitForSaved();
        }
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        FileThreadHold hold(*store, FileThreadHold::PicturesIndex);
        store->loadImages();
        QTRY_VERIFY(hold.reached() >= 1);
        QSignalSpy known(store.get(), &VuzasController::picturesKnown);
        store->setUser(email, token);
        QTRY_COMPARE(vuzaIds(store->vuzas()), QStringList({"a"}));
        QVERIFY(store->imageController()->isLoading());
        QVERIFY(store->isOfferingPictures());
        QVERIFY(!store->imageController()->contains("a"));
        QCOMPARE(known.count(), 0);
        hold.release();
        QVERIFY(known.wait());
        QVERIFY(!store->isOfferingPictures());
        QVERIFY(store->imageController()->contains("a"));
    }

    // A sign-out while the user's vuzas file and the pictures' index are
    // still being read waits for neither: the reads are dropped when they
    // get their turn, and the file is deleted after them.
    void signOutDoesNotWaitForTheReads()
    {
        seed("a", 10);
        {
            auto store = signedIn(1);
            store->saveState();
            store->waitForSaved();
        }
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        FileThreadHold hold(*store);
        store->loadImages();
        store->setUser(email, token);
        QTRY_COMPARE(hold.reached(), 2);
        const QString path = store->cachePath();
        store->setUser(QString(), QString());
        QCOMPARE(hold.passed(), 0); // returned while both reads were held
        hold.release();
        store->waitForSaved();
        QCoreApplication::processEvents();
        QCOMPARE(store->vuzasCount(), 0);
        QVERIFY(!QFile::exists(path));

        // The next user, who has no file yet, has their vuzas saved.
        const QString other = QStringLiteral("other-%1").arg(email);
        store->setUser(other, state.issueToken(state.addAccount(other, "pw").id));
        QVERIFY(store->addVuza(std::make_shared<VelquorVuza>("made", kBase + 40, kBase + 40), true));
        store->saveState();
        store->waitForSaved();
        VuzasContainer saved(nullptr);
        QVERIFY(saved.loadFromFile(store->cachePath()));
        QCOMPARE(vuzaIds(saved.vuzas()), QStringList({"made"}));
    }

    // The program's way out while the reads are under way: they are dropped
    // (nothing waits for them), and a save asked for meanwhile leaves the
    // vuzas file as it was rather than write it from a copy short of it.
    void stoppedReadsLeaveTheFilesWhole()
    {
        seed("a", 10);
        seed("b", 20);
        QString path;
        {
            auto store = signedIn(2);
            store->saveState();
            store->waitForSaved();
            path = store->cachePath();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        auto store = std::make_unique<VuzasController>(nullptr, &network);
        FileThreadHold hold(*store);
        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        store->loadImages();
        store->setUser(email, token);
        QTRY_COMPARE(hold.reached(), 2);
        QVERIFY(store->addVuza(std::make_shared<VelquorVuza>("made", kBase + 40, kBase + 40), true));
        store->stopLoading();
        QVERIFY(!store->imageController()->isLoading());
        store->saveState();
        counted.clear();
        hold.release();
        store->waitForSaved();
        QCoreApplication::processEvents();
        QVERIFY(store->isReadingFile()); // the read was dropped
        QCOMPARE(counted.count(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void unreadableFileMeansFullSync_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray cut;
        QDataStream out(&cut, QIODevice::WriteOnly);
        out << qint32(2) << QStringLiteral("someid") << QStringLiteral("latex");
        QTest::newRow("wrong version") << QByteArray::fromHex("00000007");
        QTest::newRow("cut record") << cut;
        QTest::newRow("garbage") << QByteArray("\x00\x00\x00\x02\xff\xff", 6);
    }

    void unreadableFileMeansFullSync()
    {
        QFETCH(QByteArray, bytes);
        seed("a", 10);
        const QString path = VuzasController::cacheFilePath(email);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        QSignalSpy forbidden(store.get(), &VuzasController::receivedForbidden);
        store->setUser(email, token);
        QTRY_VERIFY(!QFile::exists(path));
        QVERIFY(logged("The vuzas file cannot be used"));
        QTRY_COMPARE(store->vuzasCount(), 1);
        QVERIFY(!service.requests("GET", "/v1/vuzas").first().query().hasQueryItem("modified_after"));
        QCOMPARE(forbidden.count(), 0);
    }

    // Work done offline and not yet sent outlives the run, however it ends:
    // the deleted vuza stays gone and the edit stays shown (also over a list
    // the service read before it took the edit) until the service has both.
    // A kill right after a deletion alone is the case where nothing else
    // writes the settings file along with the deletion.
    void unsentWorkOutlivesTheRun_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("edit");
        QTest::newRow("killed") << "kill" << true;
        QTest::newRow("quit") << "quit" << true;
        QTest::newRow("killed after a deletion alone") << "kill" << false;
    }

    void unsentWorkOutlivesTheRun()
    {
        QFETCH(QString, end);
        QFETCH(bool, edit);
        seed("a", 10);
        seed("b", 20);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TEST_EMAIL", email);
        environment.insert("TEST_TOKEN", token);
        environment.insert("TEST_END", end);
        environment.insert("TEST_EDIT", edit ? "yes" : "no");
        const ChildResult run = ChildProcess::run("offlineWorkThenEnd", environment);
        QVERIFY2(end == "kill" ? run.crashed : run.exitCode == 0, run.output.right(900).constData());

        // The next start, offline at first, reads the settings as the child
        // left them on disk.
        QSettings().sync();
        setNetworkAvailabilityCheck([] { return false; });
        VuzasController store(nullptr, &network);
        store.setSyncInterval(30);
        store.setUser(email, token);
        QTRY_VERIFY(!store.isReadingFile());
        QCOMPARE(vuzaIds(store.vuzas()), QStringList({"b"}));
        if (!edit) {
            QCOMPARE(store.pendingRemovals(), QStringList({"a"}));
            setNetworkAvailabilityCheck([] { return true; });
            QTRY_VERIFY(!serverHas("a"));
            syncOnce(store);
            QCOMPARE(vuzaIds(store.vuzas()), QStringList({"b"}));
            QCOMPARE(store.vuzaText(store.findVuza("b")), QStringLiteral("$x_b$"));
            return;
        }
        QCOMPARE(store.vuzaText(store.findVuza("b")), QStringLiteral("offline edit"));

        // Online, with the service failing the edit for a while: its list
        // still holds the old text.
        service.setFault("PATCH", "/v1/vuzas/{id}", statusFault(500));
        setNetworkAvailabilityCheck([] { return true; });
        QTRY_VERIFY(count("PATCH", "/v1/vuzas/{id}") >= 1);
        syncOnce(store);
        QCOMPARE(store.vuzaText(store.findVuza("b")), QStringLiteral("offline edit"));
        QCOMPARE(store.pendingPatches().size(), 1);
        QVERIFY(!store.findVuza("a"));

        service.clearFaults();
        QTRY_VERIFY(store.pendingPatches().isEmpty());
        QCOMPARE(serverVuza("b").value("text").toString(), QStringLiteral("offline edit"));
        QTRY_VERIFY(!serverHas("a"));
        QCOMPARE(store.vuzaText(store.findVuza("b")), QStringLiteral("offline edit"));
        QVERIFY(!QSettings().contains(QStringLiteral("EDITS2-") + VuzasController::userHex(email)));
    }

    // A save writes what changed since the last one: with nothing changed,
    // neither the vuzas file, nor the picture index, nor the settings file
    // (which holds a pending removal) is written again.
    void savesOnlyWhatChanged()
    {
        auto store = savedAfterAnOfflineRemoval();
        SettingsStore::instance().writeNow();
        const QStringList files{store->cachePath(), VuzasImageController::indexPath(), QSettings().fileName()};
        QList<QPair<quint64, qint64>> before;
        for (const QString& file : files) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            before.append(fileIdentity(file));
        }
        for (int i = 0; i < 2; ++i) {
            store->saveState();
            store->waitForSaved();
        }
        SettingsStore::instance().writeNow();
        for (int i = 0; i < files.size(); ++i)
            QVERIFY2(fileIdentity(files[i]) == before[i], qPrintable(files[i] + " was written again"));

        // A vuza changed on the service: the file is written with it.
        standin::addListedVuza(state, account,
                               QJsonObject{{"id", "b"},
                                           {"latex", "changed"},
                                           {"text", "changed"},
                                           {"confidence", 0.9},
                                           {"created_at", at(20)},
                                           {"modified_at", at(40)}});
        setNetworkAvailabilityCheck([] { return true; });
        syncOnce(*store);
        QTRY_COMPARE(store->findVuza("b")->text, QStringLiteral("changed"));
        store->saveState();
        store->waitForSaved();
        QVERIFY(fileIdentity(files[0]) != before[0]);
        VuzasContainer reread(nullptr);
        QVERIFY(reread.loadFromFile(files[0]));
        QCOMPARE(vuzaIds(reread.vuzas()), QStringList({"b"}));
        QCOMPARE(reread.find("b")->text, QStringLiteral("changed"));
    }

    // A save is written on a thread of its own: while the disk holds it up,
    // the GUI thread goes on handling events and timers, and the file has
    // the vuzas once the write is let go.
    void savingLeavesTheGuiThreadFree()
    {
        seed("a", 10);
        seed("b", 20);
        auto store = signedIn(2);
        QVERIFY(!QFile::exists(store->cachePath()));
        FileThreadHold hold(*store);
        store->saveState();
        QTRY_VERIFY(hold.reached() >= 1);

        QTimer tick;
        QSignalSpy ticks(&tick, &QTimer::timeout);
        tick.start(5);
        QVERIFY(ticks.wait());
        bool handled = false;
        QMetaObject::invokeMethod(store.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(handled);
        QVERIFY(!QFile::exists(store->cachePath()));

        hold.release();
        store->waitForSaved();
        VuzasContainer reread(nullptr);
        QVERIFY(reread.loadFromFile(store->cachePath()));
        QCOMPARE(vuzaIds(reread.vuzas()), QStringList({"a", "b"}));
    }

    // Killed at any moment while it saves, the run leaves both files whole:
    // each holds the vuzas of one save, as the reader of a start reads them.
    void aKillWhileSavingLeavesWholeFiles_data()
    {
        QTest::addColumn<int>("killAfterMs");
        for (int ms : {40, 90, 160, 250, 400, 650})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }

    void aKillWhileSavingLeavesWholeFiles()
    {
        QFETCH(int, killAfterMs);
        const QString vuzasFile = VuzasController::cacheFilePath(QStringLiteral("kill@example.org"));
        const QString indexFile = VuzasImageController::indexPath();
        QFile::remove(vuzasFile);
        QFile::remove(indexFile);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TEST_KILL_AFTER_MS", QString::number(killAfterMs));
        const ChildResult run = ChildProcess::run("saveUntilKilled", environment);
        QVERIFY2(run.crashed, run.output.right(900).constData());
        if (QFile::exists(vuzasFile)) {
            VuzasContainer container(nullptr);
            QVERIFY(container.loadFromFile(vuzasFile));
            QVERIFY(container.size() > 0);
            QCOMPARE(container.size() % kSavedBatch, 0);
        }
        if (QFile::exists(indexFile)) {
            capturedLog.clear();
            VuzasImageController images;
            images.loadIndex();
            QVERIFY(!logged("damaged"));
            QVERIFY(images.size() > 0);
            QCOMPARE(images.size() % kSavedBatch, 0);
        }
        qInfo().noquote() << "after" << killAfterMs << "ms:" << QFileInfo(vuzasFile).size() << "bytes of vuzas,"
                          << QFileInfo(indexFile).size() << "bytes of picture index";
    }

    void signOutDeletesFileKeepsRemovals()
    {
        seed("a", 10);
        auto store = signedIn(1);
        setNetworkAvailabilityCheck([] { return false; });
        store->removeVuza("a");
        const QString key = QStringLiteral("REMV2-") + VuzasController::userHex(email);
        QCOMPARE(QSettings().value(key).toList(), QVariantList({"a"})); // kept at once, not only by saveState
        store->saveState();
        store->waitForSaved();
        QVERIFY(QFile::exists(store->cachePath()));
        const QString path = store->cachePath();
        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        store->setUser(QString(), QString());
        // Deleted on the file thread, after what was being written to it.
        QTRY_VERIFY(!QFile::exists(path));
        // The removal is not confirmed yet: it waits under the user's key.
        QCOMPARE(QSettings().value(key).toList(), QVariantList({"a"}));
        QCOMPARE(counted.count(), 1);
        QVERIFY(!store->downloader());
        QCOMPARE(store->vuzasCount(), 0);
    }

    // A removal the service has not confirmed survives every change of user
    // and a restart, and the vuza never comes back meanwhile.
    void unconfirmedRemovalNeverComesBack()
    {
        {
            auto store = withUnconfirmedRemoval();
            QVERIFY(!QTest::currentTestFailed());
            store->setSyncInterval(30);

            store->setUser(email, token); // the same user again: a full sync
            syncOnce(*store);
            QCOMPARE(vuzaIds(store->vuzas()), QStringList({"b"}));

            const QString other = QStringLiteral("other-%1").arg(email);
            store->setUser(other, state.issueToken(state.addAccount(other, "pw").id));
            QVERIFY(store->pendingRemovals().isEmpty());
            store->setUser(email, token);
            QCOMPARE(store->pendingRemovals(), QStringList({"a"}));
            syncOnce(*store);
            QVERIFY(!store->findVuza("a"));
        }
        QVERIFY(serverHas("a"));

        // The next run, with the service answering again.
        service.clearFaults();
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        store->setSyncInterval(30);
        store->setUser(email, token);
        QCOMPARE(store->pendingRemovals(), QStringList({"a"}));
        QTRY_VERIFY(!serverHas("a"));
        QTRY_VERIFY(store->pendingRemovals().isEmpty());
        QVERIFY(!store->findVuza("a"));
        QVERIFY(!QSettings().contains(QStringLiteral("REMV2-") + VuzasController::userHex(email)));
    }

    // The first list of a start, which the service read while "a" was still
    // there, arriving after the removal left from the last run went through,
    // does not bring it back.
    void removalOutrunByAnEarlierList()
    {
        QVERIFY(withUnconfirmedRemoval());
        QVERIFY(!QTest::currentTestFailed());
        service.clearFaults();
        standin::Fault late;
        late.holdMs = 1000;
        late.times = 1;
        service.setFault("GET", "/v1/vuzas", late);

        auto store = std::make_unique<VuzasController>(nullptr, &network);
        store->setSyncInterval(30);
        QSignalSpy merged(store.get(), &VuzasController::remainingVuzasUpdated);
        store->setUser(email, token);
        QTRY_VERIFY(!serverHas("a"));
        QTRY_VERIFY(store->pendingRemovals().isEmpty());
        QVERIFY(merged.isEmpty()); // the list is still on its way
        QVERIFY(merged.wait(10000));
        QCOMPARE(vuzaIds(store->vuzas()), QStringList({"b"}));
    }

    // Edits not yet sent stay with the user who made them: kept when the
    // same user is set again, dropped on sign-out and for another user
    // (whose token could only have them refused).
    void unsentEditsBelongToTheirUser_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same user again") << "same" << true;
        QTest::newRow("another user") << "other" << false;
        QTest::newRow("signed out") << "nobody" << false;
    }

    void unsentEditsBelongToTheirUser()
    {
        QFETCH(QString, next);
        QFETCH(bool, kept);
        seed("a", 10);
        auto store = signedIn(1);
        setNetworkAvailabilityCheck([] { return false; });
        store->updateVuzaText("a", "offline edit");
        QCOMPARE(store->pendingPatches().size(), 1);
        if (next == "same") {
            store->setUser(email, token);
        } else if (next == "other") {
            const QString other = QStringLiteral("other-%1").arg(email);
            store->setUser(other, state.issueToken(state.addAccount(other, "pw").id));
        } else {
            store->setUser(QString(), QString());
        }
        QCOMPARE(store->pendingPatches().size(), kept ? 1 : 0);
        QCOMPARE(store->findLocalChange("a").id.isEmpty(), !kept);
    }

    // Replies that come back after the user changed were asked for by the
    // previous user: a late PATCH answer must not stand for the next user's
    // edit, nor a late delete-all answer empty or sign out the next user.
    void repliesForThePreviousUserAreIgnored_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("PATCH") << "PATCH" << 200;
        QTest::newRow("delete-all") << "DELETE" << 200;
        QTest::newRow("delete-all refused") << "DELETE" << 401;
    }

    void repliesForThePreviousUserAreIgnored()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        seed("a", 10);
        auto store = signedIn(1);
        const QString pattern = request == "PATCH" ? "/v1/vuzas/{id}" : "/v1/vuzas";
        standin::Fault slow = statusFault(status == 200 ? 0 : status);
        slow.delayMs = 1500;
        slow.times = 1;
        service.setFault(request, pattern, slow);
        // The network manager tells of a finished reply just before the
        // store's own handler runs.
        QObject watch;
        bool lateAnswered = false;
        const auto operation = request == "PATCH" ? QNetworkAccessManager::CustomOperation
                                                  : QNetworkAccessManager::DeleteOperation;
        connect(&network, &QNetworkAccessManager::finished, &watch, [&](QNetworkReply* reply) {
            if (reply->operation() == operation && reply->request().rawHeader("Authorization").endsWith(token.toUtf8()))
                lateAnswered = true;
        });
        if (request == "PATCH")
            store->updateVuzaText("a", "the first user's edit");
        else
            store->removeAllVuzas();
        QTRY_COMPARE(count(request, pattern), 1);

        store->setUser(QString(), QString());
        const QString other = QStringLiteral("next-%1").arg(email);
        const QString otherAccount = state.addAccount(other, "pw").id;
        standin::addListedVuza(state, otherAccount,
                               QJsonObject{{"id", "b"}, {"latex", "x_b"}, {"created_at", at(20)}, {"modified_at", at(20)}});
        QSignalSpy forbidden(store.get(), &VuzasController::receivedForbidden);
        store->setUser(other, state.issueToken(otherAccount));
        QTRY_COMPARE(store->vuzasCount(), 1);
        store->updateVuzaText("b", "the next user's edit");

        QTRY_VERIFY(lateAnswered);
        QTRY_VERIFY(store->pendingPatches().isEmpty());
        QTRY_COMPARE(serverVuza("b").value("text").toString(), QStringLiteral("the next user's edit"));
        QCOMPARE(count(request, pattern), request == "PATCH" ? 2 : 1);
        QCOMPARE(vuzaIds(store->vuzas()), QStringList({"b"}));
        QCOMPARE(forbidden.count(), 0);
    }

    void mergeSignalOrder()
    {
        seed("a", 10);
        seed("b", 20);
        seed("c", 30);
        auto store = signedIn(3);
        // On the service: "a" deleted, "b" edited, "d" added.
        {
            auto guard = state.lock();
            auto& entries = state.area<standin::VuzaRecords>().entries;
            entries.remove("a");
            state.area<standin::VuzaListArea>().tombstones.insert("a", {account, at(100)});
            entries["b"].vuza.insert("text", "changed");
            entries["b"].vuza.insert("modified_at", at(101));
        }
        seed("d", 102);
        QStringList order;
        connect(store.get(), &VuzasController::syncStateChanged, this, [&] { order << "sync"; });
        connect(store.get(), &VuzasController::remainingVuzasUpdated, this, [&] { order << "remaining"; });
        connect(store.get(), &VuzasController::vuzaRemoved, this,
                [&](QString id, QString next) { order << "removed " + id + " " + next; });
        connect(store.get(), &VuzasController::vuzaUpdated, this, [&](QString id) { order << "updated " + id; });
        connect(store.get(), &VuzasController::vuzasCountChanged, this, [&] { order << "count"; });
        connect(store.get(), &VuzasController::vuzasAdded, this, [&] { order << "added"; });
        store->sync();
        QCOMPARE(order, QStringList({"sync"}));
        order.clear();
        QTRY_VERIFY(order.contains("added"));
        QCOMPARE(order, QStringList({"sync", "remaining", "removed a b", "updated b", "count", "added"}));
        QCOMPARE(vuzaIds(store->vuzas()), QStringList({"b", "c", "d"}));
        QCOMPARE(store->findVuza("b")->text, QStringLiteral("changed"));
    }

    void pageAllowance_data()
    {
        QTest::addColumn<bool>("withCount");
        QTest::newRow("with remaining_vuzas") << true;
        QTest::newRow("without remaining_vuzas") << false;
    }

    void pageAllowance()
    {
        QFETCH(bool, withCount);
        seed("a", 10);
        auto store = signedIn(1);
        QJsonObject body{{"vuzas", QJsonArray()}};
        if (withCount)
            body.insert("remaining_vuzas", 7);
        standin::Fault fault;
        fault.status = 200;
        fault.exactBody = true;
        fault.body = QJsonDocument(body).toJson();
        service.setFault("GET", "/v1/vuzas", fault);
        syncOnce(*store);
        QCOMPARE(utils::userSetting(), withCount ? (utils::UserSetting{1, 7}) : (utils::UserSetting{0, 0}));

        // An older page never touches the allowance.
        utils::setUserSetting(utils::UserSetting{1, 33});
        QSignalSpy remaining(store.get(), &VuzasController::remainingVuzasUpdated);
        QSignalSpy state(store.get(), &VuzasController::syncStateChanged);
        store->loadOlderVuzas();
        QTRY_VERIFY(state.count() >= 2);
        QTRY_VERIFY(!store->downloader()->isFetchingOlder());
        QCOMPARE(remaining.count(), 0);
        QCOMPARE(utils::userSetting(), (utils::UserSetting{1, 33}));
    }

    void pendingRemovalsAgainstPages()
    {
        seed("a", 10);
        seed("b", 20);
        auto store = signedIn(2);
        // Offline: the removals wait.
        setNetworkAvailabilityCheck([] { return false; });
        store->removeVuza("a");
        store->removeVuza("b");
        QCOMPARE(store->pendingRemovals(), QStringList({"a", "b"}));
        setNetworkAvailabilityCheck([] { return true; });
        // The service lists "a" again and has deleted "b" by itself.
        {
            auto guard = state.lock();
            state.area<standin::VuzaRecords>().entries["a"].vuza.insert("modified_at", at(200));
            state.area<standin::VuzaRecords>().entries.remove("b");
            state.area<standin::VuzaListArea>().tombstones.insert("b", {account, at(201)});
        }
        QSignalSpy removed(store.get(), &VuzasController::vuzaRemoved);
        syncOnce(*store);
        QCOMPARE(store->vuzasCount(), 0); // "a" is not brought back
        QCOMPARE(store->pendingRemovals(), QStringList({"a"}));
        QCOMPARE(removed.count(), 0);
    }

    // An id from the service is one encoded path segment of the PATCH and
    // the DELETE; an edit without an id sends nothing.
    void idsStayInTheirSegment()
    {
        seed("a/../b?c", 10);
        auto store = signedIn(1);
        store->updateVuzaText("a/../b?c", "edited");
        QTRY_COMPARE(count("PATCH", "/v1/vuzas/{id}"), 1);
        QCOMPARE(service.requests("PATCH", "/v1/vuzas/{id}").first().path, QStringLiteral("/v1/vuzas/a%2F..%2Fb%3Fc"));
        QTRY_COMPARE(serverVuza("a/../b?c").value("text").toString(), QStringLiteral("edited"));
        store->removeVuza("a/../b?c");
        QTRY_VERIFY(!serverHas("a/../b?c"));

        store->updateVuzaText(QString(), "no id");
        QTRY_VERIFY(store->pendingPatches().isEmpty());
        QCOMPARE(count("PATCH", "/v1/vuzas/{id}"), 1);
    }

    void removalNeighbours()
    {
        seed("a", 10);
        seed("b", 20);
        seed("c", 30);
        auto store = signedIn(3);
        setNetworkAvailabilityCheck([] { return false; });
        QSignalSpy removed(store.get(), &VuzasController::vuzaRemoved);
        store->removeVuza("c");
        QCOMPARE(removed.last(), QVariantList({"c", "b"}));
        store->removeVuza("a");
        QCOMPARE(removed.last(), QVariantList({"a", "b"}));
        store->removeVuza("b");
        QCOMPARE(removed.last(), QVariantList({"b", ""}));
        store->removeVuza("zz");
        QCOMPARE(removed.count(), 3);
    }

    void removalAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dropped");
        for (const ServiceAnswer& answer : kAnswers)
            QTest::newRow(answer.name) << answer.status << (answer.status == 200 || answer.refusedForGood);
    }

    void removalAnswers()
    {
        QFETCH(int, status);
        QFETCH(bool, dropped);
        seed("a", 10);
        seed("b", 20);
        auto store = signedIn(2);
        if (status != 200)
            service.setFault("DELETE", "/v1/vuzas/{id}", statusFault(status));
        store->removeVuza("a");
        QTRY_COMPARE(count("DELETE", "/v1/vuzas/{id}"), 1);
        QTRY_VERIFY(logged(status == 200 ? "vuza removed: " : "Net error: "));
        QCOMPARE(store->pendingRemovals().isEmpty(), dropped);
        QCOMPARE(serverHas("a"), status != 200);
        if (status != 200 && dropped)
            QVERIFY(logged("Dize removal is dropped"));
        QCOMPARE(store->vuzasCount(), 1);
    }

    // Removals go smallest id first. One refused for good is dropped and
    // blocks nothing; one that fails for a passing reason keeps its place.
    void removalOrder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("aRemains");
        QTest::newRow("refused for good") << 404 << -1 << QStringList{"a", "b", "c"} << true;
        QTest::newRow("passing failures") << 503 << 2 << QStringList{"a", "a", "a", "b", "c"} << false;
    }

    void removalOrder()
    {
        QFETCH(int, status);
        QFETCH(int, times);
        QFETCH(QStringList, paths);
        QFETCH(bool, aRemains);
        seed("a", 10);
        seed("b", 20);
        seed("c", 30);
        auto store = signedIn(3);
        standin::Fault fault = statusFault(status);
        fault.times = times;
        service.setFault("DELETE", "/v1/vuzas/a", fault);
        setNetworkAvailabilityCheck([] { return false; });
        store->removeVuza("c");
        store->removeVuza("b");
        store->removeVuza("a");
        setNetworkAvailabilityCheck([] { return true; });
        store->setSyncInterval(30);
        QTRY_VERIFY(store->pendingRemovals().isEmpty());
        QStringList sent;
        for (const auto& request : service.requests("DELETE", "/v1/vuzas/{id}"))
            sent.append(request.path.section('/', -1));
        QCOMPARE(sent, paths);
        QCOMPARE(serverHas("a"), aRemains);
        QVERIFY(!serverHas("b") && !serverHas("c"));
    }

    void removalsSurviveRestart()
    {
        savedAfterAnOfflineRemoval();
        const QString key = QStringLiteral("REMV2-") + VuzasController::userHex(email);
        QCOMPARE(QSettings().value(key).toList(), QVariantList({"a"}));
        QCOMPARE(count("DELETE", "/v1/vuzas/{id}"), 0);

        // The next run: "a" stays away and is deleted on the service.
        setNetworkAvailabilityCheck([] { return true; });
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        store->setSyncInterval(30);
        store->setUser(email, token);
        QCOMPARE(store->pendingRemovals(), QStringList({"a"}));
        QTRY_VERIFY(!store->isReadingFile());
        QCOMPARE(vuzaIds(store->vuzas()), QStringList({"b"}));
        QTRY_VERIFY(!serverHas("a"));
        QTRY_VERIFY(store->pendingRemovals().isEmpty());
        QVERIFY(!store->findVuza("a"));
        store->saveState();
        QVERIFY(!QSettings().contains(key));
    }

    void deleteAllAnswers_data()
    {
        QTest::addColumn<int>("status");
        for (const ServiceAnswer& answer : kAnswers)
            QTest::newRow(answer.name) << answer.status;
    }

    void deleteAllAnswers()
    {
        QFETCH(int, status);
        seed("a", 10);
        seed("b", 20);
        auto store = signedIn(2);
        if (status != 200)
            service.setFault("DELETE", "/v1/vuzas", statusFault(status));
        QSignalSpy failed(store.get(), &VuzasController::failedToRemoveAllVuzas);
        QSignalSpy forbidden(store.get(), &VuzasController::receivedForbidden);
        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        store->removeAllVuzas();
        store->removeAllVuzas(); // one at a time
        QTRY_VERIFY(failed.count() + counted.count() > 0);
        QCOMPARE(count("DELETE", "/v1/vuzas"), 1);
        QCOMPARE(failed.count(), status == 200 ? 0 : 1);
        QCOMPARE(forbidden.count(), status == 401 ? 1 : 0);
        QCOMPARE(store->vuzasCount(), status == 200 ? 0 : 2);
        if (status == 200) {
            QVERIFY(!serverHas("a"));
            // The following sync brings the tombstones: nothing comes back.
            QTRY_VERIFY(!store->downloader()->isFetchingNewer());
            QCOMPARE(store->vuzasCount(), 0);
        }
    }

    void deleteAllOffline()
    {
        seed("a", 10);
        auto store = signedIn(1);
        setNetworkAvailabilityCheck([] { return false; });
        QSignalSpy state(store.get(), &VuzasController::syncStateChanged);
        QSignalSpy failed(store.get(), &VuzasController::failedToRemoveAllVuzas);
        store->removeAllVuzas();
        QCOMPARE(state.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(count("DELETE", "/v1/vuzas"), 0);
    }

    void localEditShownAtOnce()
    {
        seed("a", 10);
        auto store = signedIn(1);
        const VelquorVuzaPtr a = store->findVuza("a");
        QSignalSpy updated(store.get(), &VuzasController::vuzaUpdated);
        store->updateVuzaText("a", "first");
        store->updateVuzaText("a", "second");
        QCOMPARE(store->vuzaText(a), QStringLiteral("second"));
        QCOMPARE(store->vuzaLatex(a), QString());
        QCOMPARE(updated.count(), 2);
        QCOMPARE(store->pendingPatches().size(), 2);
        QVERIFY(store->vuzaText(VelquorVuzaPtr()).isEmpty());
        // Both PATCHes go out, in order.
        QTRY_COMPARE(count("PATCH", "/v1/vuzas/{id}"), 2);
        const auto patches = service.requests("PATCH", "/v1/vuzas/{id}");
        QCOMPARE(patches.at(0).json().value("text").toString(), QStringLiteral("first"));
        QCOMPARE(patches.at(1).json().value("text").toString(), QStringLiteral("second"));
        QCOMPARE(patches.at(1).header("content-type"), QByteArray("application/json"));
        QCOMPARE(patches.at(1).path, QStringLiteral("/v1/vuzas/a"));
        QTRY_VERIFY(store->pendingPatches().isEmpty());
        QCOMPARE(serverVuza("a").value("text").toString(), QStringLiteral("second"));
        // The edit is still shown while it is fresh, then the service's copy.
        QCOMPARE(store->vuzaText(store->findVuza("a")), QStringLiteral("second"));
        QTRY_COMPARE(store->findVuza("a")->text, QStringLiteral("second"));
    }

    // An edit the service took after a long wait stays shown until the
    // service's own copy arrives: the held copy predates it.
    void takenEditShowsUntilTheServiceCopyArrives()
    {
        seed("a", 10);
        auto store = signedIn(1);
        store->setEditFreshness(0);
        setNetworkAvailabilityCheck([] { return false; });
        store->updateVuzaText("a", "late edit");
        store->sync(); // long ago, as far as freshness goes
        QCOMPARE(store->localChangeCount(), 0);
        store->setEditFreshness(VuzasController::kDefaultEditFreshnessSeconds);
        standin::Fault slow;
        slow.delayMs = 3000;
        service.setFault("GET", "/v1/vuzas", slow);
        setNetworkAvailabilityCheck([] { return true; });
        store->setSyncInterval(30);
        QTRY_VERIFY(store->pendingPatches().isEmpty());
        QCOMPARE(store->findVuza("a")->text, QStringLiteral("$x_a$"));
        QCOMPARE(store->vuzaText(store->findVuza("a")), QStringLiteral("late edit"));
        QTRY_COMPARE_WITH_TIMEOUT(store->findVuza("a")->text, QStringLiteral("late edit"), 10000);
    }

    void localEditFreshness()
    {
        seed("a", 10);
        auto store = signedIn(1);
        store->setEditFreshness(0);
        setNetworkAvailabilityCheck([] { return false; });
        store->updateVuzaText("a", "offline edit");
        QCOMPARE(store->localChangeCount(), 1);
        store->sync();
        QCOMPARE(store->localChangeCount(), 0);
        // The queued edit still shows until it is sent.
        QCOMPARE(store->vuzaText(store->findVuza("a")), QStringLiteral("offline edit"));
    }

    void newRenderingEndsTheEdit()
    {
        standin::addListedVuza(state, account,
                               QJsonObject{{"id", "r"},
                                           {"latex", "y"},
                                           {"created_at", at(1)},
                                           {"modified_at", at(1)},
                                           {"images",
                                            QJsonObject{{"fullsize",
                                                         QJsonObject{{"rendered",
                                                                      QJsonObject{{"url", "http://127.0.0.1:1/r1"}}}}}}}});
        auto store = signedIn(1);
        store->updateVuzaText("r", "edited");
        QCOMPARE(store->localChangeCount(), 1);
        // The service renders the edit anew; the store drops its local copy.
        QTRY_VERIFY(store->pendingPatches().isEmpty());
        QTRY_COMPARE(store->localChangeCount(), 0);
        QVERIFY(store->findVuza("r")->renderedImageUrl.contains("rendered-"));
        QCOMPARE(store->vuzaText(store->findVuza("r")), QStringLiteral("edited"));
    }

    // A text without delimiters takes the inline ones of the setting; a
    // formula in delimiters keeps its own.
    void latexEditDelimiters_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        QTest::newRow("dollars") << 0 << "x_a" << "$a+b$";
        QTest::newRow("parentheses") << 1 << "x_a" << "\\(a+b\\)";
        QTest::newRow("none") << 2 << "x_a" << "a+b";
        QTest::newRow("display formula") << 0 << "\\[x_a\\]" << "\\[a+b\\]";
        QTest::newRow("inline formula, another setting") << 1 << "$x_a$" << "$a+b$";
    }

    void latexEditDelimiters()
    {
        QFETCH(int, mode);
        QFETCH(QString, before);
        QFETCH(QString, text);
        utils::ResultFormat format;
        format.inlineDelim = mode;
        utils::setResultFormat(format);
        seed("a", 10);
        {
            auto guard = state.lock();
            state.area<standin::VuzaRecords>().entries["a"].vuza.insert("text", before);
        }
        auto store = signedIn(1);
        setNetworkAvailabilityCheck([] { return false; });
        store->updateVuzaLatex("a", "a+b");
        QCOMPARE(store->findLocalChange("a").text, text);
        QCOMPARE(store->vuzaLatex(store->findVuza("a")), QStringLiteral("a+b"));
    }

    void patchAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("givenUp"); // after two failures
        for (const ServiceAnswer& answer : kAnswers)
            QTest::newRow(answer.name) << answer.status << answer.refusedForGood;
    }

    void patchAnswers()
    {
        QFETCH(int, status);
        QFETCH(bool, givenUp);
        seed("a", 10);
        auto store = signedIn(1);
        if (status != 200)
            service.setFault("PATCH", "/v1/vuzas/{id}", statusFault(status));
        QSignalSpy updated(store.get(), &VuzasController::vuzaUpdated);
        store->updateVuzaText("a", "edit");
        QTRY_COMPARE(count("PATCH", "/v1/vuzas/{id}"), 1);
        if (status == 200) {
            QTRY_VERIFY(store->pendingPatches().isEmpty());
            QVERIFY(logged("vuza patched: "));
            QCOMPARE(serverVuza("a").value("text").toString(), QStringLiteral("edit"));
            return;
        }
        QTRY_VERIFY(logged("Net error: "));
        // One failure never drops an edit.
        QCOMPARE(store->pendingPatches().size(), 1);
        store->setSyncInterval(30);
        QTRY_VERIFY(count("PATCH", "/v1/vuzas/{id}") >= 3 || store->pendingPatches().isEmpty());
        QCOMPARE(store->pendingPatches().isEmpty(), givenUp);
        QCOMPARE(logged("Dize update is skipped. Dize ID: \"a\""), givenUp);
        if (givenUp) {
            QCOMPARE(count("PATCH", "/v1/vuzas/{id}"), 2);
            QCOMPARE(updated.count(), 2);
        }
        // The edit that waits goes out once the service takes it.
        service.clearFaults();
        if (!givenUp)
            QTRY_VERIFY(store->pendingPatches().isEmpty());
    }

    void successClearsFailureMemory()
    {
        seed("a", 10);
        auto store = signedIn(1);
        // The service refuses the first and the third PATCH once each.
        auto calls = std::make_shared<int>(0);
        service.route("PATCH", "/v1/vuzas/{id}", [calls](const standin::RecordedRequest&) {
            ++*calls;
            return *calls == 1 || *calls == 3 ? standin::Reply::errors(404, {QStringLiteral("vuza_not_found")})
                                              : standin::Reply::json(QJsonObject());
        });
        store->setSyncInterval(30);
        store->updateVuzaText("a", "one");
        store->updateVuzaText("a", "two");
        // "one" fails, then goes; "two" fails once and is tried again, not
        // given up as a second failure of the same vuza.
        QTRY_VERIFY(store->pendingPatches().isEmpty());
        QCOMPARE(*calls, 4);
        QVERIFY(!logged("Dize update is skipped"));
        standin::registerVuzaListRoutes(service, state);
    }

    void textVuza()
    {
        auto store = signedIn(0);
        QSignalSpy shown(store.get(), &VuzasController::showCreatedVuza);
        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        store->createTextVuza("E=mc^2", false);
        QCOMPARE(VelquorAPI::lastRequestInfo.inputType, QStringLiteral("text_latex"));
        QVERIFY(VelquorAPI::lastRequestInfo.sendClock >= 0);
        QVERIFY(shown.wait());
        const QString id = shown.first().at(0).toString();
        QCOMPARE(store->vuzasCount(), 1);
        QCOMPARE(counted.count(), 1);
        QCOMPARE(store->findVuza(id)->latex, QStringLiteral("E=mc^2"));
        QCOMPARE(VelquorAPI::lastRequestInfo.vuzaId, id);
        QCOMPARE(VelquorAPI::lastRequestInfo.statusCode, 200);
        QVERIFY(!VelquorAPI::lastRequestInfo.requestId.isEmpty());
        QVERIFY(VelquorAPI::lastRequestInfo.replyClock >= VelquorAPI::lastRequestInfo.sendClock);
        const QJsonObject body = service.requests("POST", "/v1/vuzas/text").first().json();
        QCOMPARE(body.value("latex").toString(), QStringLiteral("E=mc^2"));
        QCOMPARE(body.value("text").toString(), QString());
        QCOMPARE(body.value("metadata").toObject().value("input_type").toString(), QStringLiteral("text_latex"));
        QCOMPARE(body.value("config").toObject().value("vmd_version").toString(), QStringLiteral("1.2.17"));
        QCOMPARE(body.value("include_equation_tags").toBool(), true);

        store->createTextVuza("# Title", true);
        QVERIFY(shown.wait());
        QCOMPARE(VelquorAPI::lastRequestInfo.inputType, QStringLiteral("text_markdown"));
        QCOMPARE(service.requests("POST", "/v1/vuzas/text").last().json().value("text").toString(),
                 QStringLiteral("# Title"));

        // A refusal adds nothing.
        service.setFault("POST", "/v1/vuzas/text", statusFault(400));
        store->createTextVuza("bad", false);
        QTRY_VERIFY(logged("Net error: "));
        QCOMPARE(store->vuzasCount(), 2);
        setNetworkAvailabilityCheck([] { return false; });
        store->createTextVuza("offline", false);
        QCOMPARE(count("POST", "/v1/vuzas/text"), 3);
    }

    void forbiddenList()
    {
        auto store = std::make_unique<VuzasController>(nullptr, &network);
        QSignalSpy forbidden(store.get(), &VuzasController::receivedForbidden);
        store->setUser(email, "revoked-token");
        QVERIFY(forbidden.wait());
        QCOMPARE(store->vuzasCount(), 0);
    }

    void hiddenWindowSyncsSeldom()
    {
        auto store = signedIn(0);
        QWidget window;
        store->setMainWindow(&window);
        store->setHiddenSyncInterval(3600000);
        // Every tick sends the pending removal: a tick counter.
        service.setFault("DELETE", "/v1/vuzas/{id}", statusFault(500));
        setNetworkAvailabilityCheck([] { return false; });
        seed("t", 1);
        store->addVuza(std::make_shared<VelquorVuza>("t", kBase + 1, kBase + 1), true);
        store->removeVuza("t");
        setNetworkAvailabilityCheck([] { return true; });
        const int listed = count("GET", "/v1/vuzas");
        store->setSyncInterval(30);
        QTRY_VERIFY(count("DELETE", "/v1/vuzas/{id}") >= 5);
        // Only the first tick (a day after the last sync) listed.
        QCOMPARE(count("GET", "/v1/vuzas"), listed + 1);
        window.show();
        QTRY_VERIFY(count("GET", "/v1/vuzas") >= listed + 4);
        window.hide();
        const int shownListed = count("GET", "/v1/vuzas");
        const int ticks = count("DELETE", "/v1/vuzas/{id}");
        QTRY_VERIFY(count("DELETE", "/v1/vuzas/{id}") >= ticks + 3);
        QVERIFY(count("GET", "/v1/vuzas") <= shownListed + 1);
    }

    // The search store holds the hits only, each as the history store's
    // record: it reads no vuzas file and has no sync of its own; what the
    // history store's sync brings (a change, a deletion) and its edits show
    // in the hits, and it takes none of the service's other vuzas.
    void searchHitsShareTheHistoryRecords()
    {
        seed("a", 10);
        seed("b", 20);
        auto history = signedIn(2);
        history->saveState();
        history->waitForSaved();
        QVERIFY(QFile::exists(history->cachePath()));
        auto search = searchStoreBeside(*history);
        VuzaControllerSwitch stores(history.get(), search.get());
        QVERIFY(search->isSearchStore());
        QVERIFY(!history->isSearchStore());
        QCOMPARE(stores.current(), history.get());
        stores.setSearchMode(true);
        QCOMPARE(stores.current(), search.get());
        QCOMPARE(stores.mainController(), history.get());
        QCOMPARE(stores.searchController(), search.get());
        QVERIFY(!search->isReadingFile());
        QVERIFY(!search->downloader());
        QCOMPARE(search->vuzasCount(), 0);

        // Hits as the search's answer brings them: copies of the history's.
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            auto hit = std::make_shared<VelquorVuza>(*history->findVuza(id));
            hit->status = kVuzaStatusCompleted;
            QVERIFY(search->addVuza(hit, false));
            QCOMPARE(search->findVuza(id).get(), history->findVuza(id).get());
        }

        // The service changes one hit, deletes the other and gets a new
        // capture; the history store syncs.
        {
            auto guard = state.lock();
            auto& entries = state.area<standin::VuzaRecords>().entries;
            entries["b"].vuza.insert("text", "hit changed");
            entries["b"].vuza.insert("modified_at", at(300));
            entries.remove("a");
            state.area<standin::VuzaListArea>().tombstones.insert("a", {account, at(301)});
        }
        seed("new", 302);
        QSignalSpy hitUpdated(search.get(), &VuzasController::vuzaUpdated);
        QSignalSpy hitRemoved(search.get(), &VuzasController::vuzaRemoved);
        syncOnce(*history);
        QCOMPARE(vuzaIds(history->vuzas()), QStringList({"b", "new"}));
        QCOMPARE(vuzaIds(search->vuzas()), QStringList({"b"}));
        QCOMPARE(search->findVuza("b")->text, QStringLiteral("hit changed"));
        QCOMPARE(search->findVuza("b").get(), history->findVuza("b").get());
        QCOMPARE(hitUpdated.count(), 1);
        QCOMPARE(hitUpdated.at(0).at(0).toString(), QStringLiteral("b"));
        QCOMPARE(hitRemoved.count(), 1);
        QCOMPARE(hitRemoved.at(0).at(0).toString(), QStringLiteral("a"));
        QVERIFY(!search->downloader());

        // An edit made in the history shows in the hit.
        setNetworkAvailabilityCheck([] { return false; });
        history->updateVuzaText("b", "edited in the history");
        QCOMPARE(search->vuzaText(search->findVuza("b")), QStringLiteral("edited in the history"));
    }

    // Removals kept from the last run are read by both stores and sent by
    // the history store alone.
    void onlyTheHistorySendsKeptRemovals()
    {
        seed("a", 10);
        seed("b", 20);
        {
            auto store = signedIn(2);
            setNetworkAvailabilityCheck([] { return false; });
            store->removeVuza("a");
        }
        setNetworkAvailabilityCheck([] { return true; });
        VuzasController history(nullptr, &network);
        VuzasController search(nullptr, &network);
        VuzaControllerSwitch stores(&history, &search);
        history.setSyncInterval(30);
        search.setSyncInterval(30);
        history.setUser(email, token);
        search.setUser(email, token);
        QVERIFY(!search.findVuza("a"));
        QTRY_VERIFY(history.pendingRemovals().isEmpty());
        QVERIFY(timerOfLengthFired(150)); // both stores have ticked since
        QCOMPARE(count("DELETE", "/v1/vuzas/{id}"), 1);
        QVERIFY(!search.findVuza("a"));
    }

    // An edit made while a search is shown is kept and sent by the history
    // store, and shown by both.
    void searchEditsAreKeptByTheHistory()
    {
        seed("a", 10);
        auto history = signedIn(1);
        auto search = searchStoreBeside(*history);
        QVERIFY(search->addVuza(std::make_shared<VelquorVuza>(*history->findVuza("a")), false));
        setNetworkAvailabilityCheck([] { return false; });
        QSignalSpy historyUpdated(history.get(), &VuzasController::vuzaUpdated);
        search->updateVuzaText("a", "edited in a search");
        QCOMPARE(search->pendingPatches().size(), 0);
        QCOMPARE(history->pendingPatches().size(), 1);
        QCOMPARE(historyUpdated.count(), 1);
        const QString key = QStringLiteral("EDITS2-") + VuzasController::userHex(email);
        QCOMPARE(QSettings().value(key).toList().size(), 1);
        QCOMPARE(history->vuzaText(history->findVuza("a")), QStringLiteral("edited in a search"));
        search->setEditFreshness(0);
        search->sync();
        QCOMPARE(search->vuzaText(search->findVuza("a")), QStringLiteral("edited in a search"));

        setNetworkAvailabilityCheck([] { return true; });
        history->setSyncInterval(30);
        QTRY_COMPARE(serverVuza("a").value("text").toString(), QStringLiteral("edited in a search"));
        QTRY_VERIFY(history->pendingPatches().isEmpty());
        QVERIFY(!QSettings().contains(key));
        QCOMPARE(count("PATCH", "/v1/vuzas/{id}"), 1);
    }

    void switchNeedsBothStores()
    {
        VuzasController store(nullptr, &network);
        QVERIFY_EXCEPTION_THROWN(VuzaControllerSwitch(&store, nullptr), std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(VuzaControllerSwitch(nullptr, &store), std::runtime_error);
        try {
            VuzaControllerSwitch(nullptr, nullptr);
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()), QStringLiteral("VuzaControllerSwitch: Dize controller is null"));
        }
    }

    void navigationForBothCallers()
    {
        seed("a", 10);
        seed("c", 20);
        seed("b", 20);
        auto store = signedIn(3);
        const VelquorVuzaPtr b = store->findVuza("b");
        QCOMPARE(store->vuzaPosition(b), qMakePair(1, 3));
        QCOMPARE(store->vuzaPosition("b", b->createdAt), qMakePair(1, 3));
        QCOMPARE(store->vuzaPosition(VelquorVuzaPtr()), qMakePair(0, 3));
        QCOMPARE(store->nextVuza(b)->id, QStringLiteral("c"));
        QCOMPARE(store->previousVuza(b)->id, QStringLiteral("a"));
        QCOMPARE(store->firstVuza()->id, QStringLiteral("a"));
        QCOMPARE(store->lastVuza()->id, QStringLiteral("c"));
        QCOMPARE(store->nextVuza(VelquorVuzaPtr())->id, QStringLiteral("a"));
    }

    void addVuzaRules()
    {
        auto store = signedIn(0);
        QSignalSpy counted(store.get(), &VuzasController::vuzasCountChanged);
        QSignalSpy updated(store.get(), &VuzasController::vuzaUpdated);
        QVERIFY(!store->addVuza(VelquorVuzaPtr(), true));
        QVERIFY(!store->addVuza(std::make_shared<VelquorVuza>(), true));
        auto v = std::make_shared<VelquorVuza>("v", kBase + 2, kBase + 1);
        QPixmap capture(30, 20);
        capture.fill(Qt::blue);
        QVERIFY(store->addVuza(v, true, capture));
        QCOMPARE(counted.count(), 1);
        QCOMPARE(store->imageController()->entry("v").original.size, QSize(30, 20));
        QVERIFY(!store->addVuza(std::make_shared<VelquorVuza>(*v), true));
        QCOMPARE(updated.count(), 0);
        auto changed = std::make_shared<VelquorVuza>(*v);
        changed->text = "changed";
        QVERIFY(!store->addVuza(changed, true));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(store->findVuza("v")->text, QStringLiteral("changed"));
        QCOMPARE(counted.count(), 1);
    }
};

VELQUOR_TEST_MAIN(TestVuzasController)
#include "tst_vuzascontroller.moc"
