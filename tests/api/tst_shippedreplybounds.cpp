// The bounds the program ships with, for each kind of answer: an answer
// just past its kind's bound is abandoned, one at the bound is not. (The
// other tests of bounds set short bounds of their own.) The answers come
// chunked, with no announced length: only what arrives tells their size.
#include "boundednetworkmanager.h"
#include "replybounds.h"
#include "standinservice.h"
#include "testmain.h"

#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

namespace {

constexpr qint64 kMB = 1024 * 1024;

} // namespace

class TestShippedReplyBounds : public QObject
{
    Q_OBJECT

private:
    standin::StandinService service;
    BoundedNetworkManager network;

private slots:
    void initTestCase()
    {
        service.route("GET", "/v1/answer", [](const standin::RecordedRequest&) {
            return standin::Reply::json(QJsonObject{{"small", true}});
        });
        service.route("GET", "/v1/refusal", [](const standin::RecordedRequest&) {
            return standin::Reply::json(QJsonObject{{"small", true}}, 500);
        });
        QVERIFY(service.start());
    }

    void init() { service.clearFaults(); }

    void answerPastItsKindsBound_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("abandonedAt"); // empty: taken

        const int json = int(utils::AnswerKind::Json);
        const int picture = int(utils::AnswerKind::Picture);
        const int file = int(utils::AnswerKind::File);
        QTest::newRow("json, 8 MB") << json << "/v1/answer" << 8 * kMB << QString();
        QTest::newRow("json, past 8 MB") << json << "/v1/answer" << 8 * kMB + 1 << "8 MB";
        QTest::newRow("picture, 16 MB") << picture << "/v1/answer" << 16 * kMB << QString();
        QTest::newRow("picture, past 16 MB") << picture << "/v1/answer" << 16 * kMB + 1 << "16 MB";
        // A kept download holds only an error answer of the service.
        QTest::newRow("file's refusal, 4 MB") << file << "/v1/refusal" << 4 * kMB << QString();
        QTest::newRow("file's refusal, past 4 MB") << file << "/v1/refusal" << 4 * kMB + 1 << "4 MB";
        // What a kept download brings in all, read as it arrives.
        QTest::newRow("kept download, past 1 GB") << file << "/v1/answer" << 1024 * kMB + 1 << "1024 MB";
    }

    void answerPastItsKindsBound()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(qint64, bytes);
        QFETCH(QString, abandonedAt);

        standin::Fault filler;
        filler.fillerBytes = bytes;
        service.setFault("GET", path, filler);
        QNetworkRequest request(QUrl(service.url().toString() + path));
        if (utils::AnswerKind(kind) != utils::AnswerKind::Json)
            utils::askForWholeAnswer(request, utils::AnswerKind(kind));
        QPointer<QNetworkReply> reply = network.get(request);
        const auto dropReply = qScopeGuard([reply] {
            if (reply)
                reply->deleteLater();
        });
        // A kept download is read as it arrives, as its writer to disk does.
        qint64 drained = 0;
        if (path == QLatin1String("/v1/answer") && utils::AnswerKind(kind) == utils::AnswerKind::File)
            connect(reply, &QNetworkReply::readyRead, reply, [&drained, reply] { drained += reply->readAll().size(); });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(300000));

        if (abandonedAt.isEmpty()) {
            QVERIFY(!utils::answerTooLarge(reply));
            QCOMPARE(reply->bytesAvailable(), bytes);
        } else {
            QVERIFY(utils::answerTooLarge(reply));
            QCOMPARE(utils::replyError(reply), QNetworkReply::UnknownContentError);
            QCOMPARE(utils::replyErrorString(reply),
                     QStringLiteral("The answer is larger than %1.").arg(abandonedAt));
            QVERIFY(drained <= bytes);
        }
    }
};

VELQUOR_TEST_MAIN(TestShippedReplyBounds)
#include "tst_shippedreplybounds.moc"
