// What downloads leave in the folder they download to: a download killed
// mid-way (as a crash or a power cut would end it) leaves its partial file,
// which the next download there removes, while the partial files of
// downloads running now, in another instance or this one, and a finished
// download not yet saved, are left alone.
#include "conversionoutputresult.h"
#include "getconversionoutputrequest.h"
#include "partialdownloads.h"
#include "requesttestkit.h"
#include "testmain.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace VelquorAPI;
using namespace requesttestkit;

namespace {

// A download of a minute outlasts the test: it ends when it is killed.
const QString kEndless = QStringLiteral("/v1/stream/3000");

// A route that streams the given number of 4 KB chunks, 20 ms apart.
void addStreamRoute(standin::StandinService& service)
{
    service.route("GET", "/v1/stream/{chunks}", [](const standin::RecordedRequest& request) {
        standin::Reply reply;
        reply.contentType = "application/octet-stream";
        const int chunks = request.pathParams.value(QStringLiteral("chunks")).toInt();
        for (int i = 0; i < chunks; ++i)
            reply.chunks.append(QByteArray(4096, char('a' + i % 26)));
        reply.chunkIntervalMs = 20;
        return reply;
    });
}

// The partial files in the folder, by name, with their sizes.
QMap<QString, qint64> partialFiles(const QString& folder)
{
    QMap<QString, qint64> files;
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList({partialdownloads::nameFilter()}, QDir::Files | QDir::Hidden | QDir::System))
        files.insert(info.filePath(), info.size());
    return files;
}

// The partial file that came besides `known` once it holds some bytes;
// empty when none came in time.
QString newPartialFile(const QString& folder, const QMap<QString, qint64>& known)
{
    QString found;
    QTest::qWaitFor(
        [&] {
            const QMap<QString, qint64> files = partialFiles(folder);
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (!known.contains(it.key()) && it.value() > 0)
                    found = it.key();
            }
            return !found.isEmpty();
        },
        20000);
    return found;
}

} // namespace

// Another instance's download into TEST_FOLDER, which runs until it is
// killed.
VELQUOR_CHILD_CASE(downloadUntilKilled)
{
    QNetworkAccessManager network;
    GetConversionOutputRequest request(&network, qEnvironmentVariable("TEST_TOKEN"));
    request.setFolder(qEnvironmentVariable("TEST_FOLDER"));
    QEventLoop loop;
    QObject::connect(&request, &Request::finished, &loop, &QEventLoop::quit);
    request.exec(kEndless);
    loop.exec();
    return 1; // it ended before it was killed
}

class TestPartialDownloads : public QObject
{
    Q_OBJECT

private:
    Standin standin;
    QTemporaryDir folder;

    void startDownloader(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TEST_FOLDER", folder.path());
        environment.insert("TEST_TOKEN", standin.token);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        ChildProcess::start(process, "downloadUntilKilled", environment);
    }

private slots:
    void initTestCase()
    {
        addStreamRoute(standin.service);
        QVERIFY(standin.start());
        QVERIFY(folder.isValid());
    }

    void init() { standin.reset(); }

    void killedDownloadGoesWithTheNextDownloadThere()
    {
        // Another instance downloads there all along.
        QProcess running;
        startDownloader(running);
        const QString ofAnotherInstance = newPartialFile(folder.path(), {});
        QVERIFY2(!ofAnotherInstance.isEmpty(), "the other instance's download never wrote");

        // A download killed mid-way leaves what had arrived.
        QProcess killed;
        QMap<QString, qint64> before = partialFiles(folder.path());
        startDownloader(killed);
        const QString leftOver = newPartialFile(folder.path(), before);
        QVERIFY2(!leftOver.isEmpty(), "the killed download never wrote");
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        QVERIFY(QFile::exists(leftOver));

        // The next download there removes it, and nothing else.
        GetConversionOutputRequest ongoing(&standin.network, standin.token);
        ongoing.setFolder(folder.path());
        before = partialFiles(folder.path());
        ongoing.exec(kEndless);
        QVERIFY(!QFile::exists(leftOver));
        QVERIFY(LogCapture::has("[PartialDownloads] Removed the partial file of a download that did not end: "
                                + leftOver));
        QVERIFY(QFile::exists(ofAnotherInstance));
        const QString ofThisInstance = newPartialFile(folder.path(), before);
        QVERIFY(!ofThisInstance.isEmpty());

        // A download that has finished and waits to be saved.
        std::shared_ptr<ConversionOutputResult> finished;
        {
            GetConversionOutputRequest request(&standin.network, standin.token);
            request.setFolder(folder.path());
            QSignalSpy spy(&request, &Request::finished);
            request.exec("/v1/stream/3");
            finished = answer<ConversionOutputResult>(spy);
        }
        QVERIFY(finished && !finished->isError() && finished->output);

        // Later downloads there leave every file that is not left over:
        // those of downloads running here and in the other instance, and
        // the finished one.
        GetConversionOutputRequest next(&standin.network, standin.token);
        next.setFolder(folder.path());
        QSignalSpy spy(&next, &Request::finished);
        next.exec("/v1/stream/2");
        const auto nextResult = answer<ConversionOutputResult>(spy);
        QVERIFY(nextResult && !nextResult->isError() && nextResult->output);
        QVERIFY(QFile::exists(ofAnotherInstance));
        QVERIFY(QFile::exists(ofThisInstance));
        QVERIFY(QFile::exists(finished->output->path()));
        QCOMPARE(finished->output->readAll(), QByteArray(4096, 'a') + QByteArray(4096, 'b') + QByteArray(4096, 'c'));

        running.kill();
        QVERIFY(running.waitForFinished(10000));
    }

    // At start every folder the program downloads to is swept, on a thread
    // of its own.
    void leftoversGoAside()
    {
        QTemporaryDir other;
        QFile stale(other.filePath(".velquor-download-AbC123.part"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("what had arrived");
        stale.close();
        QFile notOurs(other.filePath("velquor-download-AbC123.part"));
        QVERIFY(notOurs.open(QIODevice::WriteOnly));
        notOurs.close();
        partialdownloads::removeLeftoversAside({other.path(), other.path() + "/", folder.path()});
        QTRY_VERIFY(!QFile::exists(stale.fileName()));
        QVERIFY(QFile::exists(notOurs.fileName()));
    }
};

VELQUOR_TEST_MAIN(TestPartialDownloads)
#include "tst_partialdownloads.moc"
