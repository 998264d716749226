// A captured vuza in the main window, as a person goes on with it: the
// solver's solution copied, a question in the chat answered piece by piece,
// a thumbs-down with a filled-in mistake report, and the DOCX export saved
// and handed to the desktop to open.
#include "endtoend.h"
#include "testmain.h"

#include <QFile>
#include <QJsonDocument>
#include <QUrl>

namespace {

// The answer an event stream ends with: the data of its last event.
QString lastStreamedText(const QByteArray& stream)
{
    QString text;
    for (const QByteArray& line : stream.split('\n')) {
        if (!line.startsWith("data: "))
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line.mid(6)).object();
        text = event.value(QStringLiteral("generative")).toObject().value(QStringLiteral("data")).toString();
    }
    return text;
}

// The widgets of the top-level window that holds a widget matching `role`
// and `name` (none while there is no such widget).
QList<EndToEnd::Widget> windowWith(EndToEnd& e2e, const QString& role, const QString& name)
{
    const QList<EndToEnd::Widget> all = e2e.widgets();
    int window = -1;
    for (const EndToEnd::Widget& widget : all)
        if (widget.role == role && widget.name == name)
            window = widget.window;
    QList<EndToEnd::Widget> inside;
    for (const EndToEnd::Widget& widget : all)
        if (window >= 0 && widget.window == window && !widget.rect.isEmpty())
            inside << widget;
    return inside;
}

} // namespace

class TestVuzaView : public QObject
{
    Q_OBJECT
private slots:
    void solverChatReportAndDocx()
    {
        EndToEnd e2e;
        QVERIFY(e2e.isUp());
        QVERIFY(e2e.fakeDesktopOpener());
        e2e.signIn(EndToEnd::kDemoEmail, EndToEnd::kDemoToken);
        QVERIFY(e2e.start());

        // A thin strip of the screen (400 x 60): the service reads an inline
        // equation.
        QVERIFY(e2e.key(QStringLiteral("ctrl+alt+m")));
        QVERIFY(e2e.waitForSelectionOverlay());
        QVERIFY(e2e.drag(QPoint(200, 300), QPoint(599, 359)));
        QVERIFY(!e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart"), 1, 60000).isEmpty());
        const QString mainWindow = QStringLiteral("^") + EndToEnd::kMainWindowTitle;
        QVERIFY(e2e.waitForActiveWindow(mainWindow, 30000));
        QVERIFY(!e2e.waitForSettledRows(1, 60000).isEmpty());
        e2e.screenshot(QStringLiteral("result"));

        // ---- the solver: asked once on entering its tab; its copy button
        // puts exactly the solution the service sent on the clipboard.
        QList<standin::RecordedRequest> solved;
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("page tab"), QStringLiteral("^Solver$"),
            [&] { return !(solved = e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/solve"))).isEmpty(); },
            QStringLiteral("the solver to ask")));
        QCOMPARE(solved.size(), 1);
        QCOMPARE(solved.first().json().value(QStringLiteral("latex")).toString(), QStringLiteral("e^{i \\pi}+1=0"));
        QByteArray served;
        QCOMPARE(e2e.sendAgain(solved.first(), &served), 200);
        const QString solution = QJsonDocument::fromJson(served).object().value(QStringLiteral("mSummary")).toString();
        QVERIFY(!solution.isEmpty());
        QVERIFY(e2e.setClipboard("before the solution"));
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("push button"), QStringLiteral("^Copy solution$"),
            [&] { return e2e.clipboard() != "before the solution"; }, QStringLiteral("the solution's copy")));
        QCOMPARE(QString::fromUtf8(e2e.clipboard()), solution);
        e2e.screenshot(QStringLiteral("solver"));

        // ---- the chat: a question typed and sent with Return; the answer
        // row ends with the whole answer the service streamed.
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("page tab"), QStringLiteral("^VuzaChat$"),
            [&] {
                for (const EndToEnd::Widget& widget : e2e.widgets())
                    if (widget.role == QLatin1String("text") && widget.description == QLatin1String("Ask anything..."))
                        return true;
                return false;
            },
            QStringLiteral("the chat tab")));
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("text"), QStringLiteral("^Ask anything\\.\\.\\.$"),
            [&] {
                for (const EndToEnd::Widget& widget : e2e.widgets())
                    if (widget.role == QLatin1String("text") && widget.description == QLatin1String("Ask anything..."))
                        return widget.focused;
                return false;
            },
            QStringLiteral("the question field's focus")));
        const QString question = QStringLiteral("What does this identity say?");
        QVERIFY(e2e.type(question));
        QVERIFY(e2e.key(QStringLiteral("Return")));
        const QList<standin::RecordedRequest> asked =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v4/vuza-chat"), 1, 60000);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().json().value(QStringLiteral("query")).toString(), question);
        QVERIFY(asked.first().header("accept").contains("text/event-stream"));
        QCOMPARE(e2e.sendAgain(asked.first(), &served), 200);
        const QString answer = lastStreamedText(served);
        QVERIFY(answer.startsWith(QStringLiteral("You asked: \"%1\".").arg(question)));
        // The question's row, then the answer's row with the whole answer;
        // once it is whole the question field takes input again.
        QVERIFY(e2e.waitFor(
            [&] {
                bool questionShown = false;
                bool answerShown = false;
                bool fieldReady = false;
                for (const EndToEnd::Widget& widget : e2e.widgets()) {
                    if (widget.role == QLatin1String("label") && widget.name == question)
                        questionShown = true;
                    else if (widget.role == QLatin1String("label") && widget.name == answer)
                        answerShown = questionShown;
                    else if (widget.role == QLatin1String("text") && widget.description == QLatin1String("Ask anything..."))
                        fieldReady = widget.enabled && widget.text.isEmpty();
                }
                return answerShown && fieldReady;
            },
            60000, QStringLiteral("the question and its whole answer")));
        e2e.screenshot(QStringLiteral("chat"));

        // ---- thumbs down on the recognition: the mistake report opens (a
        // window of the program's name, found by its widgets); a
        // category ticked and a comment typed reach the service with "Send".
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("page tab"), QStringLiteral("^OCR$"),
            [&] {
                for (const EndToEnd::Widget& widget : e2e.widgets())
                    if (widget.role == QLatin1String("check box") && widget.description == QLatin1String("Inaccurate OCR"))
                        return true;
                return false;
            },
            QStringLiteral("the OCR tab")));
        const QString vuzaId = asked.first().json().value(QStringLiteral("vuza_id")).toString();
        QVERIFY(!vuzaId.isEmpty());
        // A toggle: a check box to a screen reader.
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("check box"), QStringLiteral("^Inaccurate OCR$"),
            [&] { return !windowWith(e2e, QStringLiteral("check box"), QStringLiteral("Recognition")).isEmpty(); },
            QStringLiteral("the mistake report")));
        EndToEnd::Widget recognition;
        EndToEnd::Widget comment;
        EndToEnd::Widget send;
        QVERIFY(e2e.waitFor(
            [&] {
                for (const EndToEnd::Widget& widget : windowWith(e2e, QStringLiteral("check box"), QStringLiteral("Recognition"))) {
                    if (widget.role == QLatin1String("check box") && widget.name == QLatin1String("Recognition"))
                        recognition = widget;
                    else if (widget.role == QLatin1String("text"))
                        comment = widget;
                    else if (widget.role == QLatin1String("push button") && widget.name == QLatin1String("Send"))
                        send = widget;
                }
                return !recognition.isNull() && !comment.isNull() && !send.isNull();
            },
            60000, QStringLiteral("the mistake report's widgets")));
        QVERIFY(e2e.click(recognition.center()));
        QVERIFY(e2e.click(comment.center()));
        const QString remark = QStringLiteral("The exponent is read as a product.");
        QVERIFY(e2e.type(remark));
        e2e.screenshot(QStringLiteral("report"));
        QVERIFY(e2e.click(send.center()));
        const QList<standin::RecordedRequest> feedback =
            e2e.waitForRequests(QStringLiteral("POST"), QStringLiteral("/v1/user/ocr_feedback"), 1, 60000);
        QCOMPARE(feedback.size(), 1);
        const QJsonObject reported = feedback.first().json();
        QCOMPARE(reported.value(QStringLiteral("vuza_id")).toString(), vuzaId);
        QCOMPARE(reported.value(QStringLiteral("ocr_feedback")).toInt(-1), 0);
        QCOMPARE(reported.value(QStringLiteral("comment")).toString(), remark);
        const QJsonObject categories = reported.value(QStringLiteral("mistake_category")).toObject();
        QCOMPARE(categories.value(QStringLiteral("recognition")).toBool(), true);
        QCOMPARE(categories.value(QStringLiteral("formatting")).toBool(), false);
        QCOMPARE(categories.value(QStringLiteral("other")).toBool(), false);
        QCOMPARE(feedback.first().header("Authorization"), QByteArray("Bearer ") + EndToEnd::kDemoToken.toUtf8());

        // ---- the DOCX export: the service converts the vuza's text, the
        // document lands in the download folder and goes to the desktop's
        // opener, which gets the saved file holding the service's bytes.
        QList<standin::RecordedRequest> created;
        QVERIFY(e2e.clickWidgetUntil(
            QStringLiteral("push button"), QStringLiteral("Open DOCX"),
            [&] { return !(created = e2e.requests(QStringLiteral("POST"), QStringLiteral("/v1/conversions"))).isEmpty(); },
            QStringLiteral("the DOCX export to start")));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().json().value(QStringLiteral("formats")).toObject(),
                 QJsonObject({{QStringLiteral("docx"), true}}));
        const QStringList opened = e2e.waitForOpenedAddresses(1, 60000);
        QCOMPARE(opened.size(), 1);
        const QUrl document(opened.first());
        QVERIFY2(document.isLocalFile(), qPrintable(opened.first()));
        QCOMPARE(document.toLocalFile(), e2e.home() + QStringLiteral("/Downloads/Doc1.docx"));
        QList<standin::RecordedRequest> downloads;
        for (const standin::RecordedRequest& request : e2e.requests(QStringLiteral("GET")))
            if (request.path.endsWith(QLatin1String("/outputs/docx")))
                downloads << request;
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(e2e.sendAgain(downloads.first(), &served), 200);
        QVERIFY(!served.isEmpty());
        QFile saved(document.toLocalFile());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), served);
        e2e.screenshot(QStringLiteral("docx-opened"));
    }
};

VELQUOR_TEST_MAIN(TestVuzaView)
#include "tst_vuzaview.moc"
