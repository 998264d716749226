// Starting again after a kill: a run deletes a vuza while the service drops
// the DELETE, edits and saves, and is killed at some moment; the next start
// (both stores, a shown window, pending removals and edits read back from
// the settings, settings written all the while, busy threads beside it)
// must get its first sync and keep syncing while it edits and deletes many
// times. A start that stops syncing prints every thread's stack (gdb) before
// it gives up, so that a hang shows where it waits.
#include "apihandler.h"
#include "childprocess.h"
#include "metatypes.h"
#include "servicestate.h"
#include "settingskeys.h"
#include "settingsstore.h"
#include "standinservice.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzalistarea.h"
#include "vuzascontroller.h"
#include "vuzaslistdownloader.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

const qint64 kBase = 1767225600; // 2026-01-01T00:00:00Z
constexpr int kSeeded = 12;
// A sync comes at the latest one sync interval after the last; a start that
// has not synced for this long is stuck.
constexpr int kStuckAfterMs = 20000;

QString vuzaId(int i)
{
    return QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Both stores as the application has them, signed in as the test's user,
// with a shown window so that every tick syncs.
struct Stores
{
    QNetworkAccessManager network;
    VuzasController history{nullptr, &network};
    VuzasController search{nullptr, &network};
    VuzaControllerSwitch controllers{&history, &search, false};
    QWidget window;

    explicit Stores(int syncIntervalMs)
    {
        APIHandler::setNetworkAccessManager(&network);
        setNetworkAvailabilityCheck([] { return true; });
        history.setSyncInterval(syncIntervalMs);
        search.setSyncInterval(syncIntervalMs);
        window.resize(200, 100);
        window.show();
        history.setMainWindow(&window);
        search.setMainWindow(&window);
    }

    void signIn()
    {
        const QString email = qEnvironmentVariable("TEST_EMAIL");
        const QString token = qEnvironmentVariable("TEST_TOKEN");
        history.setUser(email, token);
        search.setUser(email, token);
    }
};

void killAfter(int milliseconds)
{
    std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ::kill(::getpid(), SIGKILL);
    }).detach();
}

// Threads that keep the cores busy, as the other programs of a loaded
// machine do.
void startBurners(int count)
{
    for (int i = 0; i < count; ++i) {
        std::thread([] {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }).detach();
    }
}

// Prints every thread's stack when `progress` has not moved for
// kStuckAfterMs, then ends the process with exit code 3.
void watch(const std::atomic<int>& progress, const std::atomic<bool>& done)
{
    std::thread([&progress, &done] {
        using Clock = std::chrono::steady_clock;
        int last = -1;
        Clock::time_point since = Clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int now = progress;
            if (now != last) {
                last = now;
                since = Clock::now();
                continue;
            }
            if (Clock::now() - since < std::chrono::milliseconds(kStuckAfterMs))
                continue;
            fprintf(stdout, "STUCK: no sync for %d ms after %d syncs; the threads:\n", kStuckAfterMs, now);
            fflush(stdout);
            ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
            const std::string command = "gdb -batch -nx -p " + std::to_string(::getpid())
                + " -ex 'set pagination off' -ex 'thread apply all bt' 2>&1";
            if (std::system(command.c_str()) != 0)
                fprintf(stdout, "gdb could not show the threads\n");
            fflush(stdout);
            _exit(3);
        }
    }).detach();
}

} // namespace

// A run that has synced and saved, then deletes a vuza ("Delete Dize") while
// the service drops the DELETE, edits two vuzas, writes settings and saves
// as it goes, and is killed TEST_KILL_AFTER_MS after the deletion.
VELQUOR_CHILD_CASE(deleteThenKilled)
{
    metatypes::registerValueTypes();
    Stores stores(200);
    stores.signIn();
    CHILD_VERIFY(QTest::qWaitFor(
        [&] { return stores.history.vuzasCount() == kSeeded && !stores.history.downloader()->isFetchingNewer(); },
        20000));
    stores.history.saveState();
    stores.history.waitForSaved();
    stores.history.removeVuza(vuzaId(0));
    killAfter(qEnvironmentVariableIntValue("TEST_KILL_AFTER_MS"));
    stores.history.updateVuzaText(vuzaId(1), QStringLiteral("edited before the kill"));
    for (int i = 0;; ++i) {
        QTest::qWait(10);
        settings::kVuzaListGridSize.setValue(2 + i % 2);
        if (i % 3 == 0)
            stores.history.updateVuzaText(vuzaId(2), QStringLiteral("edit %1").arg(i));
        if (i % 7 == 0)
            stores.history.saveState();
    }
}

// The next start: it must sync at once and keep syncing while it edits,
// deletes and writes settings; exit code 3 with every thread's stack when
// it stops.
VELQUOR_CHILD_CASE(startAfterKill)
{
    metatypes::registerValueTypes();
    SettingsStore::instance().setWriteDelay(qEnvironmentVariableIntValue("TEST_WRITE_DELAY_MS"));
    startBurners(qEnvironmentVariableIntValue("TEST_BURNERS"));
    std::atomic<int> progress{0};
    std::atomic<bool> done{false};
    watch(progress, done);
    Stores stores(100);
    QObject::connect(&stores.history, &VuzasController::remainingVuzasUpdated, [&progress] { ++progress; });
    // Settings written all the while, as the rest of the application does.
    QTimer writer;
    int written = 0;
    QObject::connect(&writer, &QTimer::timeout, [&written] { settings::kVuzaListGridSize.setValue(2 + ++written % 2); });
    writer.start(3);
    stores.signIn();
    CHILD_VERIFY(QTest::qWaitFor([&] { return progress > 0; }, kStuckAfterMs * 2));
    // Pending removals and edits read back were kept.
    CHILD_VERIFY(!stores.history.findVuza(vuzaId(0)));

    // Edits and deletions, each round waiting for a sync after it.
    for (int round = 0; round < 12; ++round) {
        const int before = progress;
        stores.history.updateVuzaText(vuzaId(3 + round % 4), QStringLiteral("round %1").arg(round));
        if (round % 3 == 2)
            stores.history.removeVuza(vuzaId(7 + round / 3));
        if (round % 4 == 0)
            stores.history.saveState();
        CHILD_VERIFY(QTest::qWaitFor([&] { return progress > before + 1; }, kStuckAfterMs * 2));
    }
    done = true;
    std::fflush(stdout);
    // The busy threads never end: leave without unwinding them.
    stores.history.waitForSaved();
    SettingsStore::instance().writeNow();
    _exit(0);
}

class TestRestartAfterKill : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    int users = 0;

private slots:
    void initTestCase()
    {
        metatypes::registerValueTypes();
        standin::registerVuzaListRoutes(service, state);
        QVERIFY(service.start());
        qputenv("VELQUOR_GATEWAY_URL", service.url().toString().toUtf8());
        qputenv("VELQUOR_ACCOUNTS_URL", service.url().toString().toUtf8());
    }

    void firstSyncAfterAKill_data()
    {
        QTest::addColumn<int>("killAfterMs");
        QTest::addColumn<bool>("deleteStillDropped");
        QTest::addColumn<int>("writeDelayMs");
        QTest::addColumn<int>("burners");
        int row = 0;
        for (int killAfterMs : {0, 60, 200, 500, 900}) {
            for (bool dropped : {true, false}) {
                const int writeDelayMs = (row % 3 == 0) ? 0 : (row % 3 == 1 ? 5 : 500);
                const int burners = row % 2 == 0 ? 0 : 2;
                QTest::newRow(qPrintable(QStringLiteral("kill after %1 ms, DELETE %2, writes after %3 ms, %4 busy")
                                             .arg(killAfterMs)
                                             .arg(dropped ? "dropped" : "answered")
                                             .arg(writeDelayMs)
                                             .arg(burners)))
                    << killAfterMs << dropped << writeDelayMs << burners;
                ++row;
            }
        }
    }

    void firstSyncAfterAKill()
    {
        QFETCH(int, killAfterMs);
        QFETCH(bool, deleteStillDropped);
        QFETCH(int, writeDelayMs);
        QFETCH(int, burners);
        restartAfterKill(killAfterMs, deleteStillDropped, writeDelayMs, burners, false);
    }

    // The kill came while the settings file was being written, after the
    // lock file beside it was made and before anything was written into it:
    // the next start finds an empty lock file that nobody holds.
    void firstSyncAfterAKillInASettingsWrite()
    {
        restartAfterKill(300, true, 5, 0, true);
    }

private:
    void restartAfterKill(int killAfterMs, bool deleteStillDropped, int writeDelayMs, int burners,
                          bool emptyLockLeft)
    {
        const QString email = QStringLiteral("restart%1@example.org").arg(++users);
        const QString account = state.addAccount(email, "pw").id;
        const QString token = state.issueToken(account);
        for (int i = 0; i < kSeeded; ++i) {
            const QString at = QDateTime::fromSecsSinceEpoch(kBase + i * 10, Qt::UTC).toString(Qt::ISODate);
            standin::addListedVuza(state, account,
                                   QJsonObject{{"id", vuzaId(i)},
                                               {"latex", "x"},
                                               {"text", "$x$"},
                                               {"confidence", 0.9},
                                               {"created_at", at},
                                               {"modified_at", at}});
        }
        standin::Fault dropped;
        dropped.dropConnection = true;
        service.setFault("DELETE", "/v1/vuzas/{id}", dropped);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TEST_EMAIL", email);
        environment.insert("TEST_TOKEN", token);
        environment.insert("TEST_KILL_AFTER_MS", QString::number(killAfterMs));
        environment.insert("TEST_WRITE_DELAY_MS", QString::number(writeDelayMs));
        environment.insert("TEST_BURNERS", QString::number(burners));

        const ChildResult killed = ChildProcess::run("deleteThenKilled", environment);
        QVERIFY2(killed.crashed, killed.output.right(3000).constData());
        if (!deleteStillDropped)
            service.clearFaults();
        const QString lockFile = QSettings().fileName() + QStringLiteral(".lock");
        if (emptyLockLeft) {
            QFile lock(lockFile);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        const ChildResult next = ChildProcess::run("startAfterKill", environment, 4 * kStuckAfterMs);
        service.clearFaults();
        if (next.exitCode != 0 || next.crashed) {
            // The whole of it, stacks and all: a failure message is cut short.
            fputs(next.output.constData(), stderr);
            fflush(stderr);
        }
        QVERIFY2(next.exitCode == 0 && !next.crashed, next.output.left(200).constData());
        QVERIFY(!QFile::exists(lockFile));
    }
};

VELQUOR_TEST_MAIN(TestRestartAfterKill)
#include "tst_restartafterkill.moc"
