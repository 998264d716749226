// Recognition against the stand-in service: the picture's multipart body and
// the strokes' JSON as the service receives them, the vuza results for every
// kind of reply, the diagnostics record of the last recognition, fetching a
// vuza until it is completed, and the account's allowance counting down.
#include "createvuzafromstrokesrequest.h"
#include "createvuzarequest.h"
#include "getvuzarequest.h"
#include "lastrequestinfo.h"
#include "requesttestkit.h"
#include "settingskeys.h"
#include "testmain.h"
#include "vuzarecords.h"
#include "vuzaresult.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>

using namespace VelquorAPI;
using requesttestkit::errorsBody;
using requesttestkit::idsOf;
using requesttestkit::LogCapture;

namespace {

// A manager that keeps a copy of every request body it sends.
class RecordingManager : public QNetworkAccessManager
{
public:
    // Grows by one for each request that has a body, so a GET adds nothing. init() empties it,
    // which lets a test count its own requests.
    QList<QByteArray> sentBodies;

protected:
    // Every get and post of a QNetworkAccessManager goes through this virtual, so the requests
    // under test need no change to be recorded.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override
    {
        if (outgoingData) {
            sentBodies.append(outgoingData->readAll());
            // readAll() leaves the device at its end; without the reset the base class would find
            // nothing left to send. This needs a device that can be rewound.
            outgoingData->reset();
        }
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 83);
    return bytes;
}

// A vuza body as the service sends it, with the members a test changes.
QJsonObject vuzaBody()
{
    // The id has mixed case on purpose: the result must hold it as abc123, while lastRequestInfo
    // keeps AbC123 as it was sent. The 12 and the 7 return as the expected read time and
    // allowance.
    return QJsonObject{{"id", "AbC123"},
                       {"status", "completed"},
                       {"latex", "x^{2}"},
                       {"text", "\\( x^{2} \\)"},
                       {"confidence", 0.9},
                       {"created_at", "2024-06-06T10:00:00Z"},
                       {"modified_at", "2024-06-06T10:00:00Z"},
                       {"read_request_body", QJsonObject{{"time_ms", 12}}},
                       {"ocr_api_response", QJsonObject{{"time_ms", 345}}},
                       {"remaining_vuzas", 7}};
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The tests go through sendPicture(), sendStrokes() and fetch(), which each make one request on
// the stack, send it and wait for its result. The result is a shared pointer and outlives the
// request. init() gives every test and every data row a fresh service state, allowance and
// diagnostics record, so no row depends on the one before it.
class TestRecognitionRequests : public QObject
{
    Q_OBJECT

private:
    // Must stay the first member: the references below are bound to parts of it, and members are
    // initialised in declaration order.
    requesttestkit::Standin kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    const standin::Account& account = kit.account;
    const QString& token = kit.token;
    // Requests go through a manager that keeps what they sent.
    RecordingManager network;

    // Waits for the one answer of a request that has been sent.
    template <class R>
    std::shared_ptr<VuzaResult> answer(R& request, const std::function<void()>& send,
                                       int* emissions = nullptr)
    {
        // Sending is passed in as a function so that the spy is already listening when the request
        // goes out. A caller that wants to know how often finished was emitted passes emissions;
        // the others leave it null.
        QSignalSpy spy(&request, &Request::finished);
        send();
        return requesttestkit::answer<VuzaResult>(spy, emissions);
    }

    std::shared_ptr<VuzaResult> sendPicture(const QByteArray& image, const QByteArray& options = "{}",
                                            int* emissions = nullptr)
    {
        // The request is local, and the lambda that refers to it and to the arguments runs inside
        // answer(), while all of them still exist.
        CreateVuzaRequest request(&network, token);
        return answer(
            request, [&] { request.exec(image, options); }, emissions);
    }

    std::shared_ptr<VuzaResult> sendStrokes(const QVector<QPolygonF>& strokes, int* emissions = nullptr)
    {
        CreateVuzaFromStrokesRequest request(&network, token);
        return answer(
            request, [&] { request.exec(strokes); }, emissions);
    }

    std::shared_ptr<VuzaResult> fetch(const QString& id, int* emissions = nullptr)
    {
        GetVuzaRequest request(&network, token);
        return answer(
            request, [&] { request.exec(id); }, emissions);
    }

    // Sets the allowance in the service's own state. The next recognition counts down from it: set
    // to 50, the first answer reports 49.
    void setRemaining(int remaining)
    {
        state.updateAccount(account.id, [remaining](standin::Account& a) { a.remainingVuzas = remaining; });
    }

    static QVector<QPolygonF> someStrokes(double width, double height)
    {
        // One stroke runs along the diagonal and the other is a single point on the top edge, so
        // together they span exactly width by height. For 300 by 300 they are (0,0) to (300,300)
        // and (150,0).
        return {QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(width, height)}),
                QPolygonF(QVector<QPointF>{QPointF(width / 2, 0)})};
    }

private slots:
    void initTestCase() { QVERIFY(kit.start()); }

    // Qt Test calls this before every test function and before every row of a data-driven one.
    void init()
    {
        kit.reset();
        network.sentBodies.clear();
        // The record is global and would carry values over from the test before. fetchReplies()
        // depends on this reset, since it expects the status code still at -1.
        lastRequestInfo = LastRequestInfo();
        setRemaining(50);
        auto guard = state.lock();
        // Sets how many fetches of a vuza made from strokes still find it processing;
        // fetchUntilCompleted() loops exactly this often. The lock is held until init() returns.
        state.area<standin::VuzaRecords>().strokesFetchesUntilCompleted = 2;
    }

    void pictureBodyAsTheServiceReceivesIt()
    {
        const QByteArray image = jpeg(640, 80);
        // The raw string needs its own delimiter: the text contains a closing parenthesis followed
        // by a quote, which would end a plain raw string in the middle.
        const QByteArray options = R"json({"math_inline_delimiters": ["\\(", "\\)"], "rm_spaces": true})json";
        int emissions = 0;
        const auto result = sendPicture(image, options, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);

        const standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/v1/vuzas-multipart"));
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        // The complete value is compared, here and in strokesBody() and fetchUntilCompleted(), so
        // a new application version has to be entered in all three.
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
        QVERIFY(sent.header("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(sent.parts.size(), 2);
        QCOMPARE(sent.parts[0].name, QString("file"));
        QCOMPARE(sent.parts[0].fileName, QString("image.jpg"));
        QCOMPARE(sent.parts[0].contentType, QByteArray("image/jpeg"));
        // Byte for byte the given picture: the request must not encode it again on the way.
        QCOMPARE(sent.parts[0].data, image);
        QCOMPARE(sent.parts[1].name, QString("options_json"));
        // The options are a plain form field. A file name or a content type on this part would
        // make it look like a second file.
        QVERIFY(sent.parts[1].fileName.isEmpty());
        QVERIFY(sent.parts[1].contentType.isEmpty());
        QCOMPARE(sent.parts[1].data, options);

        // The part headers exactly as written on the wire.
        QCOMPARE(network.sentBodies.size(), 1);
        const QByteArray wire = network.sentBodies.first();
        // The parsed parts above no longer show the order and spelling of the headers, so the raw
        // body is searched. A missing text gives -1, and a match at 0 would mean that no boundary
        // line stands before the headers; both fail the check below.
        const int fileHeader =
            wire.indexOf("Content-Type: image/jpeg\r\n"
                         "Content-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n\r\n");
        // The search text starts with the line break that ends the previous line, so everything
        // before the match must end in the boundary line.
        const int optionsHeader =
            wire.indexOf("\r\nContent-Disposition: form-data; name=\"options_json\"\r\n\r\n" + options);
        QVERIFY(fileHeader > 0);
        QVERIFY(optionsHeader > fileHeader);
        // No Content-Type of its own: the line before is the boundary.
        QVERIFY(wire.mid(0, optionsHeader).endsWith(wire.left(wire.indexOf("\r\n"))));

        QVERIFY(result->vuza);
        QVERIFY(!result->isError());
        QVERIFY(result->isCompleted());
        // init() allowed 50, and this recognition used one.
        QCOMPARE(result->remainingVuzas, 49);
        // Comparing the id with its own lower-case form checks the case without knowing the id,
        // which the service chooses.
        QCOMPARE(result->vuza->id, result->vuza->id.toLower());
    }

    void lastRequestInfoOfAPicture()
    {
        // Taken before sending, so the three clock values must come in the order before, send,
        // reply. Equal values pass, because a fast step can fall within one tick.
        const int before = clockMs();
        const auto result = sendPicture(jpeg(600, 150));
        QVERIFY(result && result->vuza);
        QCOMPARE(lastRequestInfo.vuzaId, result->vuza->id);
        QCOMPARE(lastRequestInfo.requestId.size(), 32);
        QCOMPARE(lastRequestInfo.statusCode, 200);
        QCOMPARE(lastRequestInfo.inputType, QString("crop"));
        QVERIFY(lastRequestInfo.sendClock >= before);
        QVERIFY(lastRequestInfo.replyClock >= lastRequestInfo.sendClock);
        QVERIFY(lastRequestInfo.serverReadRequestBodyMs >= 1);
        QCOMPARE(lastRequestInfo.serverOcrApiResponseMs, 240);
        // Nothing is rendered here, so a recognition alone must leave both render clocks at -1.
        QCOMPARE(lastRequestInfo.renderStartClock, -1);
        QCOMPARE(lastRequestInfo.renderDoneClock, -1);
    }

    // The clocks measure elapsed time: a reply that the service holds back
    // for 300 ms shows at least that much between sending and the reply,
    // although the process is idle meanwhile.
    void clocksMeasureElapsedTime()
    {
        standin::Fault slow;
        slow.delayMs = 300;
        service.setFault("POST", "/v1/vuzas-multipart", slow);
        QVERIFY(sendPicture(jpeg(300, 300)));
        // A clock that counted processor time would hardly move while the event loop waits for the
        // reply, and the difference would stay far below 300.
        QVERIFY(lastRequestInfo.replyClock - lastRequestInfo.sendClock >= 300);
        int previous = clockMs();
        for (int i = 0; i < 1000; ++i) {
            const int now = clockMs();
            // Neighbouring readings may be equal, but a clock that goes back would give negative
            // durations in the record.
            QVERIFY(now >= previous);
            previous = now;
        }
    }

    // The stand-in's answer follows the picture's shape, so that every kind
    // of result can be asked for.
    void answerKinds_data()
    {
        // Width divided by height falls from row to row: 640/80 is 8, 600/150 is 4, 400/200 is 2,
        // 300/300 is 1 and 150/400 is 0.375. The last row is a square like "table" but only 40
        // pixels wide, so there the size decides and not the shape.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("kind");
        QTest::newRow("thin strip") << QSize(640, 80) << "inline";
        QTest::newRow("wide band") << QSize(600, 150) << "display";
        QTest::newRow("landscape") << QSize(400, 200) << "markdown";
        QTest::newRow("square") << QSize(300, 300) << "table";
        QTest::newRow("portrait") << QSize(150, 400) << "chemistry";
        QTest::newRow("tiny") << QSize(40, 40) << "low";
    }

    void answerKinds()
    {
        QFETCH(QSize, size);
        QFETCH(QString, kind);
        const auto result = sendPicture(jpeg(size.width(), size.height()));
        QVERIFY(result && result->vuza);
        // Only a reference; it stays valid because result is kept until the end of the test.
        const VelquorVuza& vuza = *result->vuza;
        QVERIFY(vuza.hasContent());
        // Comparing two truth values checks both directions: the table row must contain a tabular
        // environment and every other row must not. The next two lines work the same way.
        QCOMPARE(hasTabularEnvironment(vuza.text), kind == "table");
        QCOMPARE(isChemistryText(vuza.text), kind == "chemistry");
        QCOMPARE(vuza.confidence < 0.2, kind == "low");
        if (kind == "inline")
            QVERIFY(vuza.hasLatex() && vuza.text.startsWith("\\(") && !vuza.text.contains('\n'));
        if (kind == "display")
            QVERIFY(vuza.hasLatex() && vuza.text.startsWith("\\[\n"));
        // Text mixed with formulas has no single LaTeX form, so hasLatex() must be false although
        // both inline and display formulas occur in the text.
        if (kind == "markdown")
            QVERIFY(!vuza.hasLatex() && vuza.text.contains("\\(") && vuza.text.contains("\\[") &&
                    vuza.text.contains("**"));
        QVERIFY(!vuza.imageUrl.isEmpty());

        // The same input gives the same answer.
        const auto again = sendPicture(jpeg(size.width(), size.height()));
        QVERIFY(again && again->vuza);
        QCOMPARE(again->vuza->text, vuza.text);
        QVERIFY(again->vuza->id != vuza.id);
    }

    void pictureRefusedWhenNotAJpeg()
    {
        QImage image(50, 50, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const auto result = sendPicture(png);
        QVERIFY(result);
        // A refusal with 400 shows up as a network error; its status can still be read in the
        // diagnostics record.
        QVERIFY(result->netError.isError());
        QCOMPARE(lastRequestInfo.statusCode, 400);
        QVERIFY(LogCapture::has("[CreateVuzaRequest] Net error:"));

        // Here the picture is good and only the options are not JSON, so the refusal must come
        // from the options alone.
        const auto badOptions = sendPicture(jpeg(100, 100), "not json");
        QVERIFY(badOptions && badOptions->netError.isError());
        QCOMPARE(lastRequestInfo.statusCode, 400);
    }

    // Every recognition uses one of the account's vuzas; at zero the
    // service refuses with the max-limit error, which the request keeps.
    void allowanceCountsDown()
    {
        // Both kinds of recognition draw on the same allowance: the picture takes it from 2 to 1,
        // the strokes from 1 to 0. After that, both must be refused.
        setRemaining(2);
        auto first = sendPicture(jpeg(300, 300));
        QVERIFY(first && first->vuza);
        QCOMPARE(first->remainingVuzas, 1);
        auto second = sendStrokes(someStrokes(300, 300));
        QVERIFY(second && second->vuza);
        QCOMPARE(second->remainingVuzas, 0);

        for (bool strokes : {false, true}) {
            LogCapture::clear();
            const auto refused = strokes ? sendStrokes(someStrokes(300, 300)) : sendPicture(jpeg(300, 300));
            QVERIFY(refused);
            QVERIFY(!refused->vuza);
            QVERIFY(refused->isError());
            // A refusal at the limit sets both kinds of error: the 403 as network error and the id
            // from its body as API error. Code that looks only at the network error would miss the
            // reason.
            QVERIFY(refused->netError.isError());
            QCOMPARE(idsOf(refused->apiErrors), QStringList{ERROR_VUZA_MAX_LIMIT});
            QVERIFY(refused->apiErrors.first().isMaxLimitError());
            QCOMPARE(lastRequestInfo.statusCode, 403);
            const QString name = strokes ? "CreateVuzaFromStrokesRequest" : "CreateVuzaRequest";
            QVERIFY(LogCapture::has(QString("[%1] Found 403.").arg(name)));
        }
        // The two refused requests must not have counted; the allowance stays at 0 and does not go
        // negative.
        QCOMPARE(state.account(account.id)->remainingVuzas, 0);
    }

    // The two create requests over the replies that matter, the diagnostics
    // record included.
    void createReplies_data()
    {
        QTest::addColumn<bool>("strokes");
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasVuza");
        QTest::addColumn<QStringList>("apiErrors");
        QTest::addColumn<bool>("netError");
        // -1 stands for an allowance that the result does not know, which is different from 0,
        // none left. The rows "no allowance, no timings" and "none left" keep the two apart.
        QTest::addColumn<int>("remaining");
        // What the body gave lastRequestInfo; -1 for readBodyMs: the body was
        // not read, and the earlier recognition's values stay.
        QTest::addColumn<QString>("vuzaId");
        QTest::addColumn<int>("readBodyMs");
        QTest::addColumn<QString>("log");

        QJsonObject withErrors = vuzaBody();
        withErrors.insert("errors",
                          QJsonArray{QJsonObject{{"id", "ocr_warning"}, {"message", "Low quality"}}});
        QJsonObject withoutId = vuzaBody();
        withoutId.remove("id");
        // Built from withErrors, so this body has both an error and an id of the wrong type. With
        // a numeric id there is no vuza to keep, and the picture request must stop at the errors
        // just as the strokes request does.
        QJsonObject numericId = withErrors;
        numericId.insert("id", 17);
        QJsonObject withoutTimes = vuzaBody();
        withoutTimes.remove("created_at");
        withoutTimes.remove("modified_at");
        QJsonObject withoutExtras = vuzaBody();
        withoutExtras.remove("remaining_vuzas");
        withoutExtras.remove("read_request_body");
        withoutExtras.remove("ocr_api_response");
        QJsonObject noneLeft = vuzaBody();
        noneLeft.insert("remaining_vuzas", 0);

        for (bool strokes : {false, true}) {
            const QString tag = strokes ? "strokes: " : "picture: ";
            const QString name = strokes ? "[CreateVuzaFromStrokesRequest]" : "[CreateVuzaRequest]";
            // qPrintable() points into a temporary string that lives until the end of the
            // statement; newRow() makes its own copy of the name.
            QTest::newRow(qPrintable(tag + "good"))
                << strokes << 200 << compact(vuzaBody()) << true << QStringList() << false << 7 << "AbC123"
                << 12 << QString();
            // A vuza made despite errors: the picture keeps both, the
            // strokes request stops at the errors.
            QTest::newRow(qPrintable(tag + "errors and a string id"))
                << strokes << 200 << compact(withErrors) << !strokes << QStringList{"ocr_warning"} << false
                << (strokes ? -1 : 7) << (strokes ? "" : "AbC123") << (strokes ? -1 : 12)
                << name + " Received error:";
            QTest::newRow(qPrintable(tag + "errors and a numeric id"))
                << strokes << 200 << compact(numericId) << false << QStringList{"ocr_warning"} << false << -1
                << "" << -1 << name + " Received error:";
            // The body is read for the record before the vuza is checked: the read time of 12
            // arrives although no vuza comes out of it, and the missing id is noted as an empty
            // string.
            QTest::newRow(qPrintable(tag + "no id"))
                << strokes << 200 << compact(withoutId) << false << QStringList() << false << -1 << "" << 12
                << name + " Received invalid results:";
            // Id and read time reach the record, but without the times the vuza is invalid. The
            // result then has no allowance either, although the body says 7.
            QTest::newRow(qPrintable(tag + "no times"))
                << strokes << 200 << compact(withoutTimes) << false << QStringList() << false << -1
                << "AbC123" << 12 << name + " Received invalid results:";
            // Missing timings are recorded as 0, while a missing allowance leaves the result at
            // -1.
            QTest::newRow(qPrintable(tag + "no allowance, no timings"))
                << strokes << 200 << compact(withoutExtras) << true << QStringList() << false << -1
                << "AbC123" << 0 << QString();
            QTest::newRow(qPrintable(tag + "none left"))
                << strokes << 200 << compact(noneLeft) << true << QStringList() << false << 0 << "AbC123"
                << 12 << QString();
            QTest::newRow(qPrintable(tag + "403 delinquent"))
                << strokes << 403 << errorsBody({"delinquent_user"}) << false
                << QStringList{"delinquent_user"} << true << -1 << "" << -1 << name + " Found 403.";
            // Together with the row before, this shows that the id decides: a 403 with
            // delinquent_user is kept as an API error, while one with too_many_requests_day
            // remains a mere network error.
            QTest::newRow(qPrintable(tag + "403 rate id"))
                << strokes << 403 << errorsBody({"too_many_requests_day"}) << false << QStringList() << true
                << -1 << "" << -1 << name + " Net error:";
            // For a 429 the rate id is kept, but only as the first entry; the vuza_max_limit after
            // it must not appear in the result.
            QTest::newRow(qPrintable(tag + "429 first only"))
                << strokes << 429 << errorsBody({"too_many_requests_day", "vuza_max_limit"}) << false
                << QStringList{"too_many_requests_day"} << true << -1 << "" << -1 << name + " Found 429.";
            // The body carries an id that matters elsewhere, but with status 500 it must not be
            // turned into an API error.
            QTest::newRow(qPrintable(tag + "500"))
                << strokes << 500 << errorsBody({"vuza_max_limit"}) << false << QStringList() << true << -1
                << "" << -1 << name + " Net error:";
            // Neither a network nor an API error is set here; the result counts as an error only
            // because it has no vuza.
            QTest::newRow(qPrintable(tag + "empty 200"))
                << strokes << 200 << QByteArray() << false << QStringList() << false << -1 << "" << -1
                << name + " Failed to parse json:";
            QTest::newRow(qPrintable(tag + "dropped"))
                << strokes << 0 << QByteArray() << false << QStringList() << true << -1 << "" << -1
                << name + " Net error:";
        }
    }

    void createReplies()
    {
        QFETCH(bool, strokes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hasVuza);
        QFETCH(QStringList, apiErrors);
        QFETCH(bool, netError);
        QFETCH(int, remaining);
        QFETCH(QString, vuzaId);
        QFETCH(int, readBodyMs);
        QFETCH(QString, log);

        // A record from an earlier recognition: the status and request id
        // always describe the newest reply, the rest only a read body.
        QVERIFY(sendPicture(jpeg(100, 100)));
        // Without an id here, the later check that the new reply has emptied it would prove
        // nothing.
        QVERIFY(!lastRequestInfo.requestId.isEmpty());
        // A copy, because the next recognition overwrites the global record.
        const LastRequestInfo earlier = lastRequestInfo;
        LogCapture::clear();

        standin::Fault fault;
        if (status == 0) {
            fault.dropConnection = true;
        } else {
            fault.status = status;
            fault.body = body;
            fault.exactBody = true;
        }
        const QString path = strokes ? "/v1/vuzas/strokes" : "/v1/vuzas-multipart";
        // Set only now, since the first picture uses the same path and would otherwise have taken
        // the fault itself.
        service.setFault("POST", path, fault);
        int emissions = 0;
        const auto result = strokes ? sendStrokes(someStrokes(10, 10), &emissions)
                                    : sendPicture(jpeg(100, 100), "{}", &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QCOMPARE(bool(result->vuza), hasVuza);
        QCOMPARE(idsOf(result->apiErrors), apiErrors);
        QCOMPARE(result->netError.isError(), netError);
        QCOMPARE(result->remainingVuzas, remaining);
        // Any one of the three makes the result an error. For the picture with "errors and a
        // string id" there is a vuza and no network error, yet isError() must be true because of
        // ocr_warning.
        QCOMPARE(result->isError(), !hasVuza || !apiErrors.isEmpty() || netError);
        if (hasVuza)
            QCOMPARE(result->vuza->id, QString("abc123"));

        // The record describes this reply, whatever it was.
        QVERIFY(lastRequestInfo.requestId.isEmpty()); // the reply had no request-id header
        QCOMPARE(lastRequestInfo.statusCode, status == 0 ? 200 : status); // a dropped reply had begun
        if (readBodyMs >= 0) {
            QCOMPARE(lastRequestInfo.vuzaId, vuzaId);
            QCOMPARE(lastRequestInfo.serverReadRequestBodyMs, readBodyMs);
            QCOMPARE(lastRequestInfo.inputType, QString(strokes ? "strokes" : "crop"));
        } else {
            // The body was not read, so these three still hold the earlier picture's values. For a
            // strokes row the input type therefore remains "crop".
            QCOMPARE(lastRequestInfo.vuzaId, earlier.vuzaId);
            QCOMPARE(lastRequestInfo.serverReadRequestBodyMs, earlier.serverReadRequestBodyMs);
            QCOMPARE(lastRequestInfo.inputType, earlier.inputType);
        }
        // Rows with an empty text make no claim about the log. On a failure the captured lines are
        // printed, to show what was logged instead.
        if (!log.isEmpty())
            QVERIFY2(LogCapture::has(log), qPrintable(LogCapture::lines().join('\n')));
    }

    // The two settings are independent of each other, which the row "itemize off" shows by
    // changing just one of them.
    void strokesBody_data()
    {
        QTest::addColumn<bool>("diagrams");
        QTest::addColumn<bool>("itemize");
        QTest::newRow("defaults") << true << true;
        QTest::newRow("both off") << false << false;
        QTest::newRow("itemize off") << true << false;
    }

    void strokesBody()
    {
        QFETCH(bool, diagrams);
        QFETCH(bool, itemize);
        // The settings are global, so they are set before sending and removed at the end; a value
        // left behind would change the bodies of later recognitions.
        settings::kEnhancedDiagramData.setValue(diagrams);
        settings::kItemizeLists.setValue(itemize);
        // Strokes of different length and a negative coordinate. The body groups by axis first and
        // by stroke second, so x becomes [[1.5, 3, 5.75], [-1]] and y becomes [[2.25, 4, 6],
        // [0.5]].
        const QVector<QPolygonF> strokes{
            QPolygonF(QVector<QPointF>{QPointF(1.5, 2.25), QPointF(3, 4), QPointF(5.75, 6)}),
            QPolygonF(QVector<QPointF>{QPointF(-1, 0.5)})};
        const auto result = sendStrokes(strokes);
        QVERIFY(result);

        const standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.path, QString("/v1/vuzas/strokes"));
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
        QVERIFY(sent.body.contains("\n    ")); // the indented form
        // One setting drives both diagram members, and the list setting is inverted: itemize true
        // is sent as disable_itemize false. The whole object is compared, so an additional member
        // fails the test too.
        const QJsonObject expected{
            {"strokes", QJsonObject{{"x", QJsonArray{QJsonArray{1.5, 3, 5.75}, QJsonArray{-1}}},
                                    {"y", QJsonArray{QJsonArray{2.25, 4, 6}, QJsonArray{0.5}}}}},
            {"config", QJsonObject{{"vmd_version", "1.2.17"}}},
            {"include_diagrams", diagrams},
            {"include_diagram_text", diagrams},
            {"disable_itemize", !itemize}};
        QCOMPARE(sent.json(), expected);

        // The service is still working on it.
        QVERIFY(result->vuza);
        QCOMPARE(result->vuza->status, QString("processing"));
        QVERIFY(!result->isError());
        // A result can be neither an error nor completed; whoever receives it has to fetch the
        // vuza again, as fetchUntilCompleted() does.
        QVERIFY(!result->isCompleted());
        QCOMPARE(lastRequestInfo.inputType, QString("strokes"));
        QCOMPARE(lastRequestInfo.statusCode, 200);
        QCOMPARE(lastRequestInfo.vuzaId, result->vuza->id);
        QVERIFY(!lastRequestInfo.requestId.isEmpty());
        settings::kEnhancedDiagramData.remove();
        settings::kItemizeLists.remove();
    }

    void noStrokesGiveEmptyArrays()
    {
        QVERIFY(sendStrokes({}));
        const QJsonObject strokes = service.requests().last().json().value("strokes").toObject();
        // Both members must be there even when empty. The extra parentheses keep the commas inside
        // the braces from being taken as separate macro arguments.
        QCOMPARE(strokes, (QJsonObject{{"x", QJsonArray()}, {"y", QJsonArray()}}));
    }

    // A vuza made from strokes is "processing" for the set number of
    // fetches, then completed with its content.
    void fetchUntilCompleted()
    {
        const auto created = sendStrokes(someStrokes(300, 300));
        QVERIFY(created && created->vuza);
        const QString id = created->vuza->id;
        // With the count of 2 from init(), the first and the second fetch find the vuza processing
        // and the third finds it completed. A pending vuza is not an error.
        for (int i = 0; i < 2; ++i) {
            const auto pending = fetch(id);
            QVERIFY(pending && pending->vuza);
            QCOMPARE(pending->vuza->status, QString("processing"));
            QVERIFY(!pending->isCompleted());
            QVERIFY(!pending->isError());
        }
        const auto done = fetch(id);
        QVERIFY(done && done->vuza);
        QVERIFY(done->isCompleted());
        QCOMPARE(done->vuza->id, id);
        // Strokes that span 300 by 300 are answered like the square picture in answerKinds(), with
        // a table.
        QVERIFY(hasTabularEnvironment(done->vuza->text));
        QCOMPARE(done->remainingVuzas, -1);

        const standin::RecordedRequest sent = service.requests().last();
        QCOMPARE(sent.method, QString("GET"));
        QCOMPARE(sent.path, "/v1/vuzas/" + id);
        QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(sent.header("user-agent"), QByteArray("Velquor Quillon Windows App v03.00.0160"));
        // A GET has no body, so it must not announce the type of one.
        QVERIFY(!sent.hasHeader("content-type"));
    }

    // Fetching has no limit handling and leaves the diagnostics record alone.
    void fetchReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasVuza");
        QTest::addColumn<QStringList>("apiErrors");
        QTest::addColumn<QString>("log");
        QJsonObject withErrors = vuzaBody();
        withErrors.insert("errors",
                          QJsonArray{QJsonObject{{"id", "ocr_warning"}, {"message", "Low quality"}}});
        QTest::newRow("good") << 200 << compact(vuzaBody()) << true << QStringList() << QString();
        // Unlike the picture request, a fetch drops the vuza as soon as the body lists errors,
        // even though the id is valid.
        QTest::newRow("errors end it") << 200 << compact(withErrors) << false << QStringList{"ocr_warning"}
                                       << "[GetVuzaRequest] Received error:";
        // The id in the body is not taken over: the limit stays a network error here, with no API
        // error to tell the reason.
        QTest::newRow("403 limit is a net error") << 403 << errorsBody({"vuza_max_limit"}) << false
                                                  << QStringList() << "[GetVuzaRequest] Net error:";
        QTest::newRow("429 is a net error") << 429 << errorsBody({"too_many_requests_day"}) << false
                                            << QStringList() << "[GetVuzaRequest] Net error:";
        // An empty array is valid JSON, but anything other than an object is reported as a parse
        // failure.
        QTest::newRow("not an object")
            << 200 << QByteArray("[]") << false << QStringList() << "[GetVuzaRequest] Failed to parse json:";
    }

    void fetchReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hasVuza);
        QFETCH(QStringList, apiErrors);
        QFETCH(QString, log);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.exactBody = true;
        // The fault answers for every id under this path, so abc123 need not exist at the service.
        service.setFault("GET", "/v1/vuzas/{id}", fault);
        int emissions = 0;
        const auto result = fetch("abc123", &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QCOMPARE(bool(result->vuza), hasVuza);
        QCOMPARE(idsOf(result->apiErrors), apiErrors);
        QCOMPARE(result->remainingVuzas, hasVuza ? 7 : -1);
        // Still the untouched record from init(), whatever the reply was.
        QCOMPARE(lastRequestInfo.statusCode, -1);
        QVERIFY(lastRequestInfo.vuzaId.isEmpty());
        if (!log.isEmpty())
            QVERIFY2(LogCapture::has(log), qPrintable(LogCapture::lines().join('\n')));
    }

    void unknownOrForeignVuza()
    {
        const auto created = sendPicture(jpeg(300, 300));
        QVERIFY(created && created->vuza);
        const standin::Account other = state.addAccount("other@example.org", "pw");
        // Made by hand because fetch() uses the first account's token. The vuza exists, so the
        // failure can only come from asking with another account's token.
        GetVuzaRequest foreign(&network, state.issueToken(other.id));
        const auto notTheirs = answer(foreign, [&] { foreign.exec(created->vuza->id); });
        QVERIFY(notTheirs && notTheirs->netError.isError() && !notTheirs->vuza);
        const auto unknown = fetch("0123456789abcdef");
        QVERIFY(unknown && unknown->netError.isError() && !unknown->vuza);
        QVERIFY(LogCapture::has("[GetVuzaRequest] Net error:"));
    }

    // The status is compared exactly, including its case: "Completed" does not count as completed.
    void vuzaResultTests_data()
    {
        QTest::addColumn<bool>("hasVuza");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("completed");
        QTest::newRow("no vuza") << false << "" << false;
        QTest::newRow("empty status") << true << "" << false;
        QTest::newRow("processing") << true << "processing" << false;
        QTest::newRow("capitalised") << true << "Completed" << false;
        QTest::newRow("completed") << true << "completed" << true;
    }

    void vuzaResultTests()
    {
        QFETCH(bool, hasVuza);
        QFETCH(QString, status);
        QFETCH(bool, completed);
        VuzaResult result;
        QCOMPARE(result.remainingVuzas, -1);
        if (hasVuza) {
            result.vuza = std::make_shared<VelquorVuza>("id");
            result.vuza->status = status;
        }
        QCOMPARE(result.isCompleted(), completed);
        // With no errors set, only the presence of a vuza decides; an empty or unfinished status
        // does not make the result an error.
        QCOMPARE(result.isError(), !hasVuza);
    }

    void invalidSenderStillAnswersOnce()
    {
        for (Request* request : std::initializer_list<Request*>{
                 new CreateVuzaRequest(&network, token), new CreateVuzaFromStrokesRequest(&network, token),
                 new GetVuzaRequest(&network, token)}) {
            LogCapture::clear();
            // Reset for each request, or the reply clock set by a create request would still be
            // there when the fetch is checked.
            lastRequestInfo = LastRequestInfo();
            QSignalSpy spy(request, &Request::finished);
            // Called by name and not through a reply's signal, the handler finds no sender. The
            // call is direct within this thread, so the signal can be counted at once. Renaming
            // the handler would not break the build; this check would fail instead.
            QVERIFY(QMetaObject::invokeMethod(request, "responseHandler"));
            QCOMPARE(spy.count(), 1);
            const auto result = std::dynamic_pointer_cast<VuzaResult>(spy.first().first().value<ResultPtr>());
            QVERIFY(result && !result->vuza && result->isError());
            // The whole list is compared, so the handler must log this one line and nothing more.
            QCOMPARE(LogCapture::lines(),
                     QStringList{QString("[%1] Invalid sender").arg(request->className())});
            // The create requests note the reply's arrival before anything else.
            QCOMPARE(lastRequestInfo.replyClock >= 0, !qobject_cast<GetVuzaRequest*>(request));
            delete request;
        }
    }

    // These names are the prefixes of the log lines that the tests above search for, so changing
    // one also breaks those checks.
    void classNames()
    {
        QCOMPARE(CreateVuzaRequest(&network, token).className(), QString("CreateVuzaRequest"));
        QCOMPARE(CreateVuzaFromStrokesRequest(&network, token).className(),
                 QString("CreateVuzaFromStrokesRequest"));
        QCOMPARE(GetVuzaRequest(&network, token).className(), QString("GetVuzaRequest"));
    }
};

VELQUOR_TEST_MAIN(TestRecognitionRequests)
#include "tst_recognitionrequests.moc"
