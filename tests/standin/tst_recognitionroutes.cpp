// The stand-in's recognition, user and chat routes on their own: which
// answer a shape gets, how a JPEG's frame size is read, and what the routes
// refuse.
#include "recognitionanswers.h"
#include "routetestkit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using routetestkit::Answer;
using routetestkit::finish;

using standin::RecognitionKind;

// Checks recognition on two levels: by calling the functions that pick a kind, build an answer and
// read a JPEG's frame size, and by sending requests to a running service. jpeg() makes real
// pictures, and postPicture() and postJson() send them or JSON with the class's current token.
// Most slots take their cases from a table and compare the status and the first error id. The
// refusal rows mostly break one thing at a time, so that the error id can be pinned to it.
Q_DECLARE_METATYPE(standin::RecognitionKind)

namespace {

// Goes through QImageWriter because QImage::save() offers no way to ask for a progressive JPEG.
QByteArray jpeg(int width, int height, bool progressive = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

} // namespace

// The slots share one service and one account, except limits(), which makes an account for each
// row so that a used-up allowance does not reach the other slots.
class TestRecognitionRoutes : public QObject
{
    Q_OBJECT

private:
    // Must outlive the service, whose routes work on it; members are destroyed in reverse order of
    // declaration.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    // Read by request() at the time of each call, which is how limits() can act for another
    // account by exchanging it for a while.
    QString token;

    QNetworkRequest request(const QString& path, bool withToken = true) const
    {
        QNetworkRequest request(QUrl(service.url().toString() + path));
        if (withToken)
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return request;
    }

    // Without an accept argument the test sets no Accept header of its own, which is the case the
    // chat route answers with 406.
    Answer postJson(const QString& path, const QByteArray& body, const QByteArray& accept = QByteArray())
    {
        QNetworkRequest r = request(path);
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!accept.isEmpty())
            r.setRawHeader("Accept", accept);
        return finish(network.post(r, body));
    }

    // An empty content type leaves that header out of the file part. For the options null and
    // empty differ: a null QByteArray() leaves the whole part out, while an empty but non-null one
    // would still be sent as a part without content.
    Answer postPicture(const QByteArray& contentType, const QByteArray& bytes, const QByteArray& options)
    {
        auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        if (!contentType.isEmpty())
            file.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       R"(form-data; name="file"; filename="image.jpg")");
        file.setBody(bytes);
        body->append(file);
        if (!options.isNull()) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="options_json")");
            part.setBody(options);
            body->append(part);
        }
        QNetworkReply* reply = network.post(request("/v1/vuzas-multipart"), body);
        // The body has to last until the reply has read it, so it becomes the reply's child and
        // goes with it.
        body->setParent(reply);
        return finish(reply);
    }

private slots:
    void initTestCase()
    {
        // Registers the enum at run time. Together with the declaration at the top it lets the
        // tables below have a column of this type.
        qRegisterMetaType<RecognitionKind>();
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
        token = state.issueToken(state.addAccount("shapes@example.org", "pw").id);
    }

    // Two rules in order: a side under 48 gives low confidence whatever the shape, and otherwise
    // width divided by height decides. From 6 up it is inline LaTeX, from 3 display LaTeX, from
    // 5/4 Markdown, from 4/5 a table, and below that chemistry. Each border belongs to the kind
    // above it, so the rows come in pairs, on the border and one pixel off it.
    void kindsAtTheirBorders_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<RecognitionKind>("kind");
        QTest::newRow("47 wide") << QSize(47, 100) << RecognitionKind::LowConfidence;
        // More than 21 times as wide as high, which would make it inline LaTeX if the shape were
        // looked at before the smallest side.
        QTest::newRow("47 high") << QSize(1000, 47) << RecognitionKind::LowConfidence;
        // A default QSize is -1 by -1, which is also what a picture whose size could not be read
        // may come with; it must get a kind and not fail.
        QTest::newRow("empty") << QSize() << RecognitionKind::LowConfidence;
        QTest::newRow("6:1") << QSize(288, 48) << RecognitionKind::InlineLatex;
        // 287 / 48 is about 5.98, just short of 6.
        QTest::newRow("just under 6:1") << QSize(287, 48) << RecognitionKind::DisplayLatex;
        QTest::newRow("3:1") << QSize(144, 48) << RecognitionKind::DisplayLatex;
        QTest::newRow("just under 3:1") << QSize(143, 48) << RecognitionKind::MarkdownText;
        QTest::newRow("5:4") << QSize(60, 48) << RecognitionKind::MarkdownText;
        // 59 / 48 is about 1.23 and the border is 1.25. Whole-number division would give 1 for
        // both this row and the one before and could not tell them apart.
        QTest::newRow("just under 5:4") << QSize(59, 48) << RecognitionKind::Table;
        QTest::newRow("4:5") << QSize(48, 60) << RecognitionKind::Table;
        // 48 / 61 is about 0.79, just under the 0.8 of the row before.
        QTest::newRow("just under 4:5") << QSize(48, 61) << RecognitionKind::Chemistry;
    }

    void kindsAtTheirBorders()
    {
        QFETCH(QSize, size);
        QFETCH(RecognitionKind, kind);
        QCOMPARE(standin::recognitionKindFor(size), kind);
        QVERIFY(!standin::recognitionAnswer(kind).text.isEmpty());
    }

    // The answers the stand-in gives while asked to vary them: each of its
    // kind, each new (a result page that remembers what it converted meets
    // it for the first time).
    void variantsAreNewContentOfTheirKind_data()
    {
        QTest::addColumn<RecognitionKind>("kind");
        QTest::addColumn<QString>("mark"); // what every answer of the kind holds
        QTest::newRow("inline") << RecognitionKind::InlineLatex << QStringLiteral("\\(");
        QTest::newRow("display") << RecognitionKind::DisplayLatex << QStringLiteral("\\[");
        QTest::newRow("markdown") << RecognitionKind::MarkdownText << QStringLiteral("## ");
        QTest::newRow("table") << RecognitionKind::Table << QStringLiteral("\\begin{tabular}{|c|c|c|}");
        QTest::newRow("chemistry") << RecognitionKind::Chemistry << QStringLiteral("```smiles\n");
        // The same mark as for inline LaTeX, so the mark does not tell these two kinds apart.
        QTest::newRow("low confidence") << RecognitionKind::LowConfidence << QStringLiteral("\\(");
    }

    void variantsAreNewContentOfTheirKind()
    {
        QFETCH(RecognitionKind, kind);
        QFETCH(QString, mark);
        QSet<QString> texts;
        for (int variant = 0; variant < 4; ++variant) {
            const standin::RecognitionAnswer answer = standin::recognitionAnswer(kind, variant);
            QVERIFY2(answer.text.contains(mark), qPrintable(answer.text));
            // The text holds the answer's LaTeX unchanged, so a variant has to change both
            // together.
            QVERIFY2(answer.text.contains(answer.latex), qPrintable(answer.text));
            // Varying touches the content only: the confidence stays that of the kind's usual
            // answer.
            QCOMPARE(answer.confidence, standin::recognitionAnswer(kind).confidence);
            texts.insert(answer.text);
        }
        // A set drops duplicates, so four entries mean that variants 0 to 3 all differ.
        QCOMPARE(texts.size(), 4);
        // Variant 0 is the usual answer, the one given when no variant is named.
        QCOMPARE(standin::recognitionAnswer(kind, 0).text, standin::recognitionAnswer(kind).text);
    }

    void jpegFrames()
    {
        // Width and height differ on purpose: a JPEG frame header stores the height first, and a
        // square picture would not show them swapped.
        QCOMPARE(standin::jpegFrameSize(jpeg(321, 123)), QSize(321, 123));
        const QByteArray progressive = jpeg(200, 90, true);
        // FF C2 marks a progressive frame. Without this check the next line could pass on an
        // ordinary JPEG and say nothing about progressive ones.
        QVERIFY(progressive.contains("\xFF\xC2"));
        QCOMPARE(standin::jpegFrameSize(progressive), QSize(200, 90));

        // Cut anywhere before the end of its frame header, a JPEG has no size.
        const QByteArray whole = jpeg(64, 64);
        // FF C0 marks the baseline frame that jpeg() writes when not asked for a progressive one.
        const int frame = whole.indexOf("\xFF\xC0");
        QVERIFY(frame > 0);
        // The marker takes 2 bytes, and the two bytes after it give the segment's length, high
        // byte first and counting themselves. For three colour components that is 00 11, so 17,
        // and the header ends at frame + 19. The casts to uchar keep bytes from 0x80 up from
        // turning negative.
        const int frameEnd = frame + 2 + (uchar(whole.at(frame + 2)) << 8 | uchar(whole.at(frame + 3)));
        // Starts at 0, so the empty array is tried too, and stops one byte short of the full
        // header.
        for (int length = 0; length < frameEnd; ++length)
            QVERIFY2(!standin::jpegFrameSize(whole.left(length)).isValid(),
                     qPrintable(QString::number(length)));
        // The header alone is enough for the size; the picture data behind it need not be there.
        QCOMPARE(standin::jpegFrameSize(whole.left(frameEnd)), QSize(64, 64));

        QVERIFY(!standin::jpegFrameSize("\x89PNG\r\n\x1a\n").isValid());
        QVERIFY(!standin::jpegFrameSize(QByteArray("\xFF\xD8garbage", 9)).isValid());
        // The length is given because the fifth of the six bytes is a zero, at which a plain C
        // string would end.
        QVERIFY(!standin::jpegFrameSize(QByteArray("\xFF\xD8\xFF\xDA\x00\x02", 6))
                     .isValid()); // scan before frame
    }

    void everyRouteWantsAToken_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("picture") << QByteArray("POST") << "/v1/vuzas-multipart";
        QTest::newRow("strokes") << QByteArray("POST") << "/v1/vuzas/strokes";
        // There is no vuza 0123, yet the answer must be 401 and not 404: the token is checked
        // before the vuza is looked up.
        QTest::newRow("vuza") << QByteArray("GET") << "/v1/vuzas/0123";
        QTest::newRow("user") << QByteArray("GET") << "/v1/user";
        QTest::newRow("chat") << QByteArray("POST") << "/v4/vuza-chat";
        QTest::newRow("clear chat") << QByteArray("DELETE") << "/v4/vuzas/0123/chat";
        QTest::newRow("solve") << QByteArray("POST") << "/v1/solve";
    }

    void everyRouteWantsAToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QNetworkRequest unsigned_ = request(path, false);
        unsigned_.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The POST routes get an empty object, which lacks what they need. A 401 therefore also
        // shows that the token is checked before the body is.
        QNetworkReply* reply = method == "GET"      ? network.get(unsigned_)
                               : method == "DELETE" ? network.deleteResource(unsigned_)
                                                    : network.post(unsigned_, QByteArray("{}"));
        const Answer answer = finish(reply);
        QCOMPARE(answer.status, 401);
    }

    void strokesRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // A config the route accepts, added to the rows that test something else, so that it is
        // not the reason for their refusal.
        const QByteArray config = R"("config": {"vmd_version": "1.2.17"})";
        QTest::newRow("not json") << QByteArray("strokes") << "invalid_json";
        QTest::newRow("no strokes") << "{" + config + "}"
                                    << "invalid_strokes";
        QTest::newRow("x without y") << R"({"strokes": {"x": [[1]], "y": []}, )" + config + "}"
                                     << "invalid_strokes";
        // There are as many strokes in x as in y, but the first has two x values and only one y.
        QTest::newRow("stroke lengths differ")
            << R"({"strokes": {"x": [[1, 2]], "y": [[1]]}, )" + config + "}"
            << "invalid_strokes";
        QTest::newRow("a point not a number") << R"({"strokes": {"x": [["1"]], "y": [[1]]}, )" + config + "}"
                                              << "invalid_strokes";
        QTest::newRow("no config") << QByteArray(R"({"strokes": {"x": [], "y": []}})") << "invalid_config";
        // A number is not taken for a boolean, so 1 does not count as true.
        QTest::newRow("flag not a boolean")
            << R"({"strokes": {"x": [], "y": []}, "include_diagrams": 1, )" + config + "}"
            << "invalid_include_diagrams";
    }

    void strokesRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const Answer answer = postJson("/v1/vuzas/strokes", body);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.firstErrorId(), error);
    }

    // An account's allowance and rate over a run of recognitions, pictures
    // and strokes alike: the statuses and error ids in order.
    void limits_data()
    {
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("pro");
        QTest::addColumn<bool>("organisation");
        QTest::addColumn<int>("perMinute");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QStringList>("answers");
        const QStringList three{"picture", "strokes", "picture"};
        // The first picture uses the one recognition left, and the strokes and the second picture
        // find none. The 0 for the rate means no limit; otherwise the later answers could have
        // been 429.
        QTest::newRow("one left") << 1 << false << false << 0 << three
                                  << QStringList{"200", "403 vuza_max_limit", "403 vuza_max_limit"};
        QTest::newRow("pro, none left") << 0 << true << false << 0 << QStringList{"strokes"}
                                        << QStringList{"403 vuza_pro_max_limit"};
        QTest::newRow("organisation, none left") << 0 << false << true << 0 << QStringList{"picture"}
                                                 << QStringList{"403 vuza_org_max_limit"};
        // The third request is refused although 48 recognitions are left. Pictures and strokes
        // count towards the same rate, since neither kind alone reaches two before it.
        QTest::newRow("two a minute") << 50 << false << false << 2 << three
                                      << QStringList{"200", "200", "429 too_many_requests_minute"};
        // After the first picture both limits are reached. The answer is 429 and not 403, so the
        // rate is looked at before the allowance.
        QTest::newRow("rate before allowance") << 1 << false << false << 1 << three
                                               << QStringList{"200", "429 too_many_requests_minute",
                                                              "429 too_many_requests_minute"};
    }

    void limits()
    {
        QFETCH(int, remaining);
        QFETCH(bool, pro);
        QFETCH(bool, organisation);
        QFETCH(int, perMinute);
        QFETCH(QStringList, routes);
        QFETCH(QStringList, answers);
        // The row's name is part of the address, which gives each row an account that has not been
        // used and a rate count that starts at nothing.
        const standin::Account account =
            state.addAccount(QStringLiteral("limits-%1@example.org").arg(QTest::currentDataTag()), "pw");
        state.updateAccount(account.id, [&](standin::Account& a) {
            a.remainingVuzas = remaining;
            a.pro = pro;
            a.organisation = organisation;
            a.recognitionsPerMinute = perMinute;
        });
        const QString ownToken = token;
        // postPicture() and postJson() take no token of their own, so the member is exchanged for
        // the run. It is put back before the lists are compared, because QCOMPARE leaves the slot
        // when it fails.
        token = state.issueToken(account.id);
        const QByteArray strokes =
            R"({"strokes": {"x": [[1, 90]], "y": [[1, 30]]}, "config": {"vmd_version": "1.2.17"}})";
        QStringList seen;
        for (const QString& route : routes) {
            const Answer answer = route == "picture" ? postPicture("image/jpeg", jpeg(100, 100), "{}")
                                                     : postJson("/v1/vuzas/strokes", strokes);
            // Collected and compared as a whole at the end, so the order of the answers is checked
            // along with the answers.
            seen << (answer.status == 200 ? QString("200")
                                          : QString("%1 %2").arg(answer.status).arg(answer.firstErrorId()));
            if (answer.status == 429) {
                const QString message =
                    answer.json().value("errors").toArray().first().toObject().value("message").toString();
                QVERIFY(message.startsWith("Too many requests in a minute"));
            }
        }
        token = ownToken;
        QCOMPARE(seen, answers);
    }

    void picturesRefused_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("error");
        const QByteArray picture = jpeg(100, 100);
        QTest::newRow("no content type") << QByteArray() << picture << QByteArray("{}") << "invalid_image";
        // The bytes are a proper JPEG and only the announced type is wrong, so the route goes by
        // the header as well as by the content.
        QTest::newRow("announced as PNG")
            << QByteArray("image/png") << picture << QByteArray("{}") << "invalid_image";
        // Only the last ten bytes are gone, so the frame header is whole and a size can still be
        // read. The refusal shows that a readable size is not enough and the end of the file
        // counts too.
        QTest::newRow("cut short") << QByteArray("image/jpeg") << picture.left(picture.size() - 10)
                                   << QByteArray("{}") << "invalid_image";
        // The null array makes postPicture() leave the part out altogether.
        QTest::newRow("no options") << QByteArray("image/jpeg") << picture << QByteArray()
                                    << "invalid_options_json";
        // Proper JSON, but an array where an object is wanted.
        QTest::newRow("options not an object")
            << QByteArray("image/jpeg") << picture << QByteArray("[1]") << "invalid_options_json";
    }

    void picturesRefused()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, options);
        QFETCH(QString, error);
        const Answer answer = postPicture(contentType, bytes, options);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.firstErrorId(), error);
    }

    void chatRefused()
    {
        const QByteArray question = R"({"query": "Why?", "vuza_id": "0123", "vuza_content": ""})";
        // Refused with 406 although the vuza does not exist either: the Accept header is looked at
        // before the vuza.
        QCOMPARE(postJson("/v4/vuza-chat", question).status, 406);
        QCOMPARE(postJson("/v4/vuza-chat", question, "text/event-stream").status, 404); // no such vuza
        // A query of blanks counts as empty. The same unknown vuza gives 400 here and not 404, so
        // the query is checked before the vuza is looked up.
        const Answer empty = postJson(
            "/v4/vuza-chat", R"({"query": " ", "vuza_id": "0123", "vuza_content": ""})", "text/event-stream");
        QCOMPARE(empty.status, 400);
        QCOMPARE(empty.firstErrorId(), QString("invalid_query"));
    }

    void solve_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("a problem") << QByteArray(R"({"latex": "x^2=4"})") << 200;
        QTest::newRow("empty latex") << QByteArray(R"({"latex": "  "})") << 400;
        QTest::newRow("no latex") << QByteArray(R"({"problem": "x"})") << 400;
        // Unlike the strokes route, which has an error id of its own for a body that is not JSON,
        // this one answers invalid_latex here too.
        QTest::newRow("not json") << QByteArray("latex") << 400;
    }

    void solve()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Answer first = postJson("/v1/solve", body);
        QCOMPARE(first.status, status);
        if (status != 200) {
            QCOMPARE(first.firstErrorId(), QString("invalid_latex"));
            return;
        }
        const QString summary = first.json()["mSummary"].toString();
        // Fits the one row that expects 200; another accepted problem in the table would need its
        // own LaTeX looked for here.
        QVERIFY(summary.contains("$x^2=4$"));
        QCOMPARE(postJson("/v1/solve", body).json()["mSummary"].toString(), summary); // the same every time
    }
};

VELQUOR_TEST_MAIN(TestRecognitionRoutes)
#include "tst_recognitionroutes.moc"
