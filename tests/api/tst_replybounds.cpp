// What an answer may hold in memory, through the program's network access
// manager: an answer that comes compressed is never unpacked into memory,
// and a plain answer that comes while the thread of its reply is busy is
// not gathered meanwhile. Both end as failures that say why.
#include "boundednetworkmanager.h"
#include "replybounds.h"
#include "standinservice.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>

namespace {

constexpr qint64 kMB = 1024 * 1024;

// What a reply held and brought, seen at every step of it.
struct Watched
{
    qint64 mostHeld = 0;
    qint64 mostReceived = 0;
};

void watch(QNetworkReply* reply, Watched* watched)
{
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, watched] {
        watched->mostHeld = qMax(watched->mostHeld, reply->bytesAvailable());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [watched](qint64 received, qint64) {
        watched->mostReceived = qMax(watched->mostReceived, received);
    });
}

} // namespace

class TestReplyBounds : public QObject
{
    Q_OBJECT

private:
    standin::StandinService service;
    BoundedNetworkManager network;
    utils::ReplyBound jsonBound;

    QNetworkReply* ask(const QString& path)
    {
        QNetworkRequest request(QUrl(service.url().toString() + path));
        return network.get(request);
    }

private slots:
    void initTestCase()
    {
        service.route("GET", "/v1/big", [](const standin::RecordedRequest&) {
            return standin::Reply::json(QJsonObject{{"small", true}});
        });
        QVERIFY(service.start());
        // A short bound, so that a few megabytes pass it.
        jsonBound = utils::setReplyBound(utils::AnswerKind::Json, {kMB, kMB});
    }

    void cleanupTestCase() { utils::setReplyBound(utils::AnswerKind::Json, jsonBound); }

    void init() { service.clearFaults(); }

    // A small answer is read as it is, and asked for uncompressed.
    void smallAnswerIsReadWhole()
    {
        QNetworkReply* reply = ask("/v1/big");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(utils::replyError(reply), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("{\"small\":true}"));
        QCOMPARE(service.requests().last().header("Accept-Encoding"), QByteArray("identity"));
        reply->deleteLater();
    }

    // 8 MB of blanks as a gzip stream of some kilobytes, sent whatever the
    // request accepts: the reply is handed the bytes as they were sent,
    // never what they unpack to (Qt would unpack them in its own buffers,
    // whole blocks at a time), and fails as an answer that came compressed.
    void compressedAnswerIsNotUnpacked()
    {
        const qint64 sentBefore = service.fillerBytesSent();
        standin::Fault bomb;
        bomb.fillerBytes = 8 * kMB;
        bomb.fillerGzip = true;
        service.setFault("GET", "/v1/big", bomb);
        QNetworkReply* reply = ask("/v1/big");
        Watched watched;
        watch(reply, &watched);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        const qint64 sent = service.fillerBytesSent() - sentBefore;
        QVERIFY2(watched.mostReceived <= sent && watched.mostHeld <= sent,
                 qPrintable(QString("%1 received, %2 held, %3 sent").arg(watched.mostReceived).arg(watched.mostHeld).arg(sent)));
        QCOMPARE(utils::replyError(reply), QNetworkReply::ProtocolFailure);
        QCOMPARE(utils::replyErrorString(reply),
                 QString("The answer came compressed (gzip) although it was asked for as it is."));
        reply->deleteLater();
    }

    // 64 MB of blanks, chunked, while the thread of the reply is busy: the
    // network thread stops taking them once the bound is reached, so the
    // service cannot send them all; when the thread is back, the answer is
    // abandoned as too large.
    void plainAnswerIsNotGatheredWhileTheThreadIsBusy()
    {
        const qint64 sentBefore = service.fillerBytesSent();
        standin::Fault big;
        big.fillerBytes = 64 * kMB;
        service.setFault("GET", "/v1/big", big);
        QNetworkReply* reply = ask("/v1/big");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Busy, without events, until the service has sent everything or
        // has been held up for a while.
        QElapsedTimer still;
        still.start();
        qint64 sent = 0;
        while (sent < big.fillerBytes && still.elapsed() < 1500) {
            QThread::msleep(20);
            const qint64 now = service.fillerBytesSent() - sentBefore;
            if (now != sent)
                still.restart();
            sent = now;
        }
        QVERIFY2(sent < 24 * kMB, QByteArray::number(sent));
        QVERIFY(finished.wait(20000));
        QCOMPARE(utils::replyError(reply), QNetworkReply::UnknownContentError);
        QCOMPARE(utils::replyErrorString(reply), QString("The answer is larger than 1 MB."));
        reply->deleteLater();
    }
};

VELQUOR_TEST_MAIN(TestReplyBounds)
#include "tst_replybounds.moc"
