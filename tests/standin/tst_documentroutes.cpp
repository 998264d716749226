// The stand-in's PDF, conversion and export routes as the service's own
// rules have them: what an upload must hold, the PDF record that gathers
// its finished outputs, deleted PDFs, one conversion per PDF that collects
// formats, outputs only once converted and with their content types, the
// exported file at its address, and accounts that see only their own.
#include "documentarea.h"
#include "routetestkit.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "testmain.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using routetestkit::Answer;
using routetestkit::finish;

class TestDocumentRoutes : public QObject
{
    Q_OBJECT

private:
    // Declared before the service whose routes are registered with it: members are destroyed in
    // reverse order, so the state outlives the service.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    QString token;
    QString otherToken;

    // The path is appended to the service's address as it stands, so callers pass it with its
    // leading slash and already percent-encoded. An empty token still sends the header, just with
    // nothing after "Bearer ".
    QNetworkRequest request(const QString& pathAndQuery, const QString& as) const
    {
        QNetworkRequest r(QUrl(service.url().toString() + pathAndQuery));
        r.setRawHeader("Authorization", "Bearer " + as.toUtf8());
        return r;
    }

    // If no answer comes within the wait in finish, the status stays 0, which no comparison here
    // accepts.
    Answer get(const QString& pathAndQuery, const QString& as)
    {
        return finish(network.get(request(pathAndQuery, as)));
    }

    Answer postJson(const QString& path, const QJsonObject& body, const QString& as)
    {
        QNetworkRequest r = request(path, as);
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return finish(network.post(r, QJsonDocument(body).toJson()));
    }

    Answer upload(const QString& name, const QByteArray& data, const QByteArray& options, const QString& as)
    {
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        // Declared as a PDF whatever the bytes are, so a refusal for not being one has to come
        // from the data itself.
        file.setRawHeader("Content-Type", "application/pdf");
        file.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"");
        file.setBody(data);
        form->append(file);
        QHttpPart optionsPart;
        optionsPart.setRawHeader("Content-Disposition", "form-data; name=\"options_json\"");
        optionsPart.setBody(options);
        form->append(optionsPart);
        QNetworkReply* reply = network.post(request("/v1/pdfs", as), form);
        // The multipart body must live as long as the request is being sent. As a child of the
        // reply it is deleted together with it in finish; deleting it here would pull the data
        // away from the running upload.
        form->setParent(reply);
        return finish(reply);
    }

    // Gives the file names in the order of the answer. An answer without a "pdfs" array, such as a
    // refusal, also reads as an empty list.
    QStringList listed(const QString& query, const QString& as)
    {
        QStringList names;
        for (const QJsonValue& pdf : get("/v1/pdfs?" + query, as).json().value("pdfs").toArray())
            names.append(pdf.toObject().value("input_file").toString());
        return names;
    }

private slots:
    void initTestCase()
    {
        standin::registerServiceRoutes(service, state);
        QVERIFY(service.start());
        token = state.issueToken(state.addAccount("docs@example.org", "pw").id);
        otherToken = state.issueToken(state.addAccount("other@example.org", "pw").id);
        // Held until the slot returns, so both settings are written under the lock.
        auto guard = state.lock();
        auto& area = state.area<standin::DocumentArea>();
        // With 0 polls an upload's own answer already says "completed". With 1, a new conversion
        // is still processing when created, and the first GET of it finishes it, which lets the
        // tests look at both stages.
        area.pollsUntilPdfCompleted = 0;
        area.pollsUntilConversionCompleted = 1;
    }

    void uploadsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("id");
        QTest::newRow("not a PDF") << QByteArray("PK\x03\x04") << QByteArray("{}") << "invalid_pdf";
        // Valid JSON, but an array: being parseable is not enough for the options.
        QTest::newRow("options not an object") << QByteArray("%PDF-1.7") << QByteArray("[1]")
                                               << "invalid_options_json";
    }

    void uploadsThatAreRefused()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, options);
        QFETCH(QString, id);
        const Answer answer = upload("bad.pdf", data, options, token);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.firstErrorId(), id);
    }

    void pdfConversionsAndOutputs()
    {
        const Answer uploaded = upload("thesis.pdf", "%PDF-1.7 thesis", "{\"rm_spaces\": true}", token);
        QCOMPARE(uploaded.status, 200);
        const QJsonObject pdf = uploaded.json().value("pdf").toObject();
        const QString id = pdf.value("id").toString();
        QCOMPARE(pdf.value("status").toString(), QString("completed"));
        // Before any conversion the uploaded file is itself the one output listed.
        QCOMPARE(pdf.value("output_formats").toObject().keys(), QStringList{"pdf"});
        {
            // The inner block releases the lock before the next request; a route handler that
            // needs it could otherwise never answer while this slot waits.
            auto guard = state.lock();
            QCOMPARE(state.area<standin::DocumentArea>().pdfs.value(id).options,
                     (QJsonObject{{"rm_spaces", true}}));
        }
        const Answer file = get(pdf.value("output_formats").toObject().value("pdf").toString(), token);
        QCOMPARE(file.body, QByteArray("%PDF-1.7 thesis"));
        QCOMPARE(file.contentType, QByteArray("application/pdf"));

        // No conversion yet.
        QCOMPARE(get("/v1/conversions/" + id, token).firstErrorId(), QString("unknown_conversion_id"));

        const QJsonObject docx{{"pdf_uuid", id}, {"filename", "thesis"}, {"formats", QJsonObject{{"docx", true}}}};
        Answer created = postJson("/v1/conversions", docx, token);
        QCOMPARE(created.status, 200);
        // A conversion made from a PDF carries the PDF's id, which is why the addresses below are
        // built from the same id.
        QCOMPARE(created.json().value("conversion").toObject().value("id").toString(), id);
        // Not converted yet: no output.
        const QString docxPath = "/v1/conversions/" + id + "/outputs/docx";
        QCOMPARE(get(docxPath, token).firstErrorId(), QString("output_not_ready"));

        // This GET is the one poll that moves docx from processing to completed, so the output
        // asked for just before was refused and the next one is served.
        const QJsonObject polled = get("/v1/conversions/" + id, token).json().value("conversion").toObject();
        QCOMPARE(polled.value("conversion_status").toObject().value("docx").toObject().value("status").toString(),
                 QString("completed"));
        QCOMPARE(polled.value("output_formats").toObject().value("docx").toString(), docxPath);
        const Answer output = get(docxPath, token);
        QCOMPARE(output.status, 200);
        QCOMPARE(output.contentType,
                 QByteArray("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));

        // A second format joins the same conversion; the first stays done.
        const QJsonObject tex{{"pdf_uuid", id}, {"filename", "thesis"}, {"formats", QJsonObject{{"tex.zip", true}}}};
        created = postJson("/v1/conversions", tex, token);
        const QJsonObject statuses = created.json().value("conversion").toObject().value("conversion_status").toObject();
        // QJsonObject returns its keys sorted, so the comparison does not depend on the order in
        // which the formats were added.
        QCOMPARE(statuses.keys(), (QStringList{"docx", "tex.zip"}));
        QCOMPARE(statuses.value("tex.zip").toObject().value("status").toString(), QString("processing"));
        get("/v1/conversions/" + id, token);
        QCOMPARE(get("/v1/conversions/" + id + "/outputs/tex.zip", token).contentType, QByteArray("application/zip"));

        // The PDF record names its finished outputs.
        const QJsonObject outputs = get("/v1/pdfs/" + id, token).json().value("pdf").toObject().value("output_formats").toObject();
        QCOMPARE(outputs.keys(), (QStringList{"docx", "pdf", "tex.zip"}));

        // Someone else sees none of it.
        QCOMPARE(get("/v1/pdfs/" + id, otherToken).status, 404);
        // Another account gets 404, the same status as for a deleted PDF, so the answer does not
        // reveal that the id exists.
        QCOMPARE(get("/v1/conversions/" + id, otherToken).status, 404);
        QCOMPARE(get(docxPath, otherToken).status, 404);
        QCOMPARE(postJson("/v1/conversions", docx, otherToken).firstErrorId(), QString("unknown_pdf_id"));
    }

    // Each row breaks one rule and keeps the rest valid, so the error id shows which check refused
    // it. A body needs exactly one source, "vmd" or "pdf_uuid", and at least one known format set
    // to true.
    void conversionBodiesThatAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("id");
        QTest::newRow("unknown format") << QJsonObject{{"vmd", "x"}, {"formats", QJsonObject{{"rtf", true}}}}
                                        << "invalid_formats";
        QTest::newRow("format not true") << QJsonObject{{"vmd", "x"}, {"formats", QJsonObject{{"md", false}}}}
                                         << "invalid_formats";
        QTest::newRow("no formats") << QJsonObject{{"vmd", "x"}} << "invalid_formats";
        QTest::newRow("both sources") << QJsonObject{{"vmd", "x"}, {"pdf_uuid", "p"}, {"formats", QJsonObject{{"md", true}}}}
                                      << "invalid_source";
        QTest::newRow("no source") << QJsonObject{{"formats", QJsonObject{{"md", true}}}} << "invalid_source";
        // Answered with 400, not 404: here the missing PDF is a fault in the body, not in the
        // address.
        QTest::newRow("unknown pdf") << QJsonObject{{"pdf_uuid", "nope"}, {"formats", QJsonObject{{"md", true}}}}
                                     << "unknown_pdf_id";
    }

    void conversionBodiesThatAreRefused()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, id);
        const Answer answer = postJson("/v1/conversions", body, token);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.firstErrorId(), id);
    }

    // Without a PDF there is no id known beforehand, so it is taken from the creation answer. One
    // GET then finishes the conversion before its output is fetched.
    void textConversion()
    {
        const QJsonObject body{{"vmd", "# Notes"}, {"filename", "notes"}, {"formats", QJsonObject{{"html", true}}},
                               {"originalFileType", "vuza"}};
        const QString id = postJson("/v1/conversions", body, token).json().value("conversion").toObject().value("id").toString();
        QVERIFY(!id.isEmpty());
        get("/v1/conversions/" + id, token);
        const Answer output = get("/v1/conversions/" + id + "/outputs/html", token);
        QCOMPARE(output.contentType, QByteArray("text/html; charset=utf-8"));
        QVERIFY(output.body.contains("# Notes"));
    }

    void textConversionEndingInError()
    {
        {
            auto guard = state.lock();
            state.area<standin::DocumentArea>().textConversionEnd = "error";
        }
        const QJsonObject body{{"vmd", "x"}, {"filename", "Doc1.docx"}, {"formats", QJsonObject{{"docx", true}}}};
        const QString id = postJson("/v1/conversions", body, token).json().value("conversion").toObject().value("id").toString();
        QJsonObject status;
        // One poll is enough to end the conversion; the further two show that the error remains
        // when asked again.
        for (int i = 0; i < 3; ++i)
            status = get("/v1/conversions/" + id, token).json().value("conversion").toObject().value("conversion_status").toObject();
        QCOMPARE(status.value("docx").toObject().value("status").toString(), QString("error"));
        QCOMPARE(get("/v1/conversions/" + id + "/outputs/docx", token).status, 404);
        auto guard = state.lock();
        // The state is shared, so the setting goes back for the slots that run after this one.
        state.area<standin::DocumentArea>().textConversionEnd = "completed";
    }

    void deletedPdfs()
    {
        const QString id = upload("old.pdf", "%PDF-1.4", "{}", token).json().value("pdf").toObject().value("id").toString();
        // The name filter matters: other uploads of this account, such as thesis.pdf, are still
        // listed, and the empty list expected after the deletion would not be empty without it.
        QVERIFY(listed("deleted=0&input_file=old.pdf", token).contains("old.pdf"));
        QNetworkRequest r = request("/v1/pdfs/" + id, token);
        QCOMPARE(finish(network.deleteResource(r)).json().value("message").toString(), QString("PDF deleted."));
        // The same request a second time finds nothing to delete, yet the PDF still shows up in
        // the list with deleted=1.
        QCOMPARE(finish(network.deleteResource(r)).status, 404);
        QVERIFY(listed("deleted=0&input_file=old.pdf", token).isEmpty());
        QCOMPARE(listed("deleted=1&input_file=old.pdf", token), QStringList{"old.pdf"});
        QCOMPARE(get("/v1/pdfs/" + id, token).status, 404);
        QVERIFY(listed("deleted=0", otherToken).isEmpty());
    }

    // Each row spoils one value and leaves "deleted" valid: a number must parse, and a limit of -2
    // is refused although it does.
    void listQueriesThatAreRefused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("negative limit") << "deleted=0&limit=-2";
        QTest::newRow("limit not a number") << "deleted=0&limit=ten";
        QTest::newRow("cursor not a number") << "deleted=0&before=x";
    }

    void listQueriesThatAreRefused()
    {
        QFETCH(QString, query);
        const Answer answer = get("/v1/pdfs?" + query, token);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.firstErrorId(), QString("invalid_query"));
    }

    void exportedFileAtItsAddress()
    {
        // Twelve bytes: the four of a ZIP signature, a space and "archive". The space also ends
        // the \x04 escape, which would otherwise take in the "a" as a hex digit.
        const QByteArray data("PK\x03\x04 archive", 12);
        const Answer stored = postJson("/v1/export/upload", QJsonObject{{"data", QString::fromLatin1(data.toBase64())}}, token);
        QCOMPARE(stored.status, 200);
        const QString address = stored.json().value("url").toString();
        // Strict parsing makes an address with wrongly encoded characters invalid, and its host
        // would then be empty and fail the next check.
        const QUrl url(address, QUrl::StrictMode);
        QCOMPARE(url.host(), QString("127.0.0.1"));
        // A signed address: its own query must come back exactly as given.
        const QString query = url.query(QUrl::FullyEncoded);
        const QUrlQuery items(url);
        QVERIFY(items.hasQueryItem("expires"));
        QVERIFY(items.hasQueryItem("signature"));
        // Makes sure the query holds an encoded +, / or =, since only then does the decoded
        // variant further down differ from it.
        QVERIFY2(query.contains("%2B") || query.contains("%2F") || query.contains("%3D"), qPrintable(query));
        // Fetched with an empty token: the query alone grants access.
        const Answer served = get(url.path() + "?" + query, QString());
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, data);
        QCOMPARE(get(url.path(), QString()).status, 403);
        // Keeps only what stands before the first &, so one of the two parameters is missing.
        QCOMPARE(get(url.path() + "?" + query.section('&', 0, 0), QString()).status, 403);
        QCOMPARE(get(url.path() + "?" + query + "0", QString()).status, 403);
        // Turns %2B back into +, for example. The same values spelled differently must be refused,
        // so the query counts as text, not just by its meaning.
        const QString decoded = QUrl::fromPercentEncoding(query.toLatin1());
        if (decoded != query)
            QCOMPARE(get(url.path() + "?" + decoded, QString()).status, 403);
        // An unknown file is 404 even with a query that was issued for another one, not 403.
        QCOMPARE(get("/v1/export/files/unknown?" + query, QString()).status, 404);
        QCOMPARE(postJson("/v1/export/upload", QJsonObject{{"data", "not base64 !"}}, token).firstErrorId(),
                 QString("invalid_data"));
        // A number instead of a string gets the same error id as text that is not base64.
        QCOMPARE(postJson("/v1/export/upload", QJsonObject{{"data", 3}}, token).firstErrorId(), QString("invalid_data"));
    }
};

// Because the class with Q_OBJECT is declared in a .cpp, its moc output has to be included below;
// without it the meta-object would be undefined at link time.
VELQUOR_TEST_MAIN(TestDocumentRoutes)
#include "tst_documentroutes.moc"
