// The vuza view's chat and votes against the stand-in service: a question
// typed through the X server and its streamed answer, failed answers, the
// scroll pin, clearing (also when the service refuses), a chat that belongs
// to its vuza, the thumbs buttons with the delayed feedback and the report
// dialog, and votes that come back after reopening and in a new view.
#include "apihandler.h"
#include "clientreports.h"
#include "latexresultdialog.h"
#include "metatypes.h"
#include "provider.h"
#include "repliesontheirway.h"
#include "reportdialog.h"
#include "sendmessagerequest.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "testmain.h"
#include "signedinview.h"
#include "vuzachatitemframe.h"
#include "vuzacontrollerswitch.h"
#include "vuzarecords.h"
#include "vuzaroutes.h"
#include "vuzascontroller.h"
#include "vuzalistarea.h"
#include "webviewwrapper.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>

#include <functional>

namespace {

// Runs `act` once on the next modal widget of type T, from the event loop
// of whatever waits for it.
template <typename T>
class ModalDriver : public QObject
{
public:
    explicit ModalDriver(std::function<void(T*)> act) : act(std::move(act))
    {
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!widget || !widget->isVisible())
                return;
            timer.stop();
            ++seen;
            this->act(widget);
        });
        timer.start(20);
    }

    std::function<void(T*)> act;
    QTimer timer;
    int seen = 0;
};

// Calls `adopted` for every child `parent` takes, as it takes it.
class ChildWatch : public QObject
{
public:
    ChildWatch(QObject* parent, std::function<void(QObject*)> adopted) : watched(parent), adopted(std::move(adopted))
    {
        parent->installEventFilter(this);
    }
    ~ChildWatch() override
    {
        if (watched)
            watched->removeEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            adopted(static_cast<QChildEvent*>(event)->child());
        return false;
    }

private:
    QPointer<QObject> watched;
    std::function<void(QObject*)> adopted;
};

QByteArray sseEvent(const QString& text)
{
    const QJsonObject generative{{"type", "text"}, {"data", text}};
    return "event: message\ndata: " + QJsonDocument(QJsonObject{{"generative", generative}}).toJson(QJsonDocument::Compact) +
           "\n\n";
}

QString buildDir()
{
    return QStringLiteral(VELQUOR_BUILD_DIR);
}

} // namespace

class TestVuzaViewChat : public QObject
{
    Q_OBJECT

private:
    SignedInView kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    QNetworkAccessManager& network = kit.network;
    QString& accountId = kit.accountId;
    std::unique_ptr<VuzasController>& history = kit.history;
    std::unique_ptr<VuzaControllerSwitch>& switcher = kit.switcher;
    std::unique_ptr<ViewTestHost>& host = kit.host;
    VuzaViewFrame* view = nullptr;
    Ui_LatexResultDialog* ui = nullptr;
    int serial = 0;

    // A vuza both in the view's store and on the service; with `rendered`,
    // the service has its rendered picture too, and without `captured` the
    // vuza has no picture of its own.
    VelquorVuzaPtr addVuza(const QString& latex, const QString& text, bool captured = true, bool rendered = false)
    {
        ++serial;
        const QString id = QStringLiteral("chat-vuza-%1").arg(serial, 3, 10, QChar('0'));
        auto vuza = std::make_shared<VelquorVuza>(id, 1767225600 + serial, 1767225600 + serial);
        vuza->latex = latex;
        vuza->text = text;
        vuza->confidence = 0.9;
        // A recognised picture: the votes are offered with it.
        if (captured)
            vuza->imageUrl = standin::originalPictureUrl(service.url().toString(), id);
        if (rendered)
            vuza->renderedImageUrl = standin::renderedPictureUrl(service.url().toString(), id);
        history->addVuza(vuza, true);
        auto guard = state.lock();
        standin::VuzaRecords::Entry entry;
        entry.accountId = accountId;
        entry.vuza = QJsonObject{{"id", id}, {"status", "completed"}, {"latex", latex}, {"text", text}};
        entry.completed = entry.vuza;
        state.area<standin::VuzaRecords>().entries.insert(id, entry);
        return vuza;
    }

    bool show(const VelquorVuzaPtr& vuza)
    {
        view->showVuza(vuza);
        if (!QTest::qWaitFor([&] { return view->currentVuzaId() == vuza->id && view->hasFormatsReceived(); }, 15000))
            return false;
        return QTest::qWaitFor([&] { return !view->resultBridge()->isBusy(); }, 15000);
    }

    void selectTab(const QString& text)
    {
        for (int i = 0; i < ui->tab_scanResult->count(); ++i)
            if (ui->tab_scanResult->tabText(i) == text)
                ui->tab_scanResult->setCurrentIndex(i);
    }

    QList<QJsonObject> chatOf(const QString& id)
    {
        auto guard = state.lock();
        standin::VuzaRecords::Entry* entry = state.area<standin::VuzaRecords>().find(accountId, id);
        return entry ? entry->chat : QList<QJsonObject>();
    }

    QList<QJsonObject> feedback()
    {
        auto guard = state.lock();
        QList<QJsonObject> bodies;
        for (const auto& entry : state.area<standin::ClientReports>().ocrFeedback)
            bodies.append(entry.object);
        return bodies;
    }

    QList<QJsonObject> remoteLogs(const QString& level)
    {
        APIHandler::flushLogs();
        auto guard = state.lock();
        QList<QJsonObject> entries;
        for (const QJsonObject& entry : state.area<standin::ClientReports>().logEntriesOf(accountId))
            if (entry.value("event").toString() == "log" && entry.value("level").toString() == level)
                entries.append(entry);
        return entries;
    }

    // The remote "error" lines that start with `prefix`.
    QStringList loggedTexts(const QString& prefix)
    {
        QStringList texts;
        for (const QJsonObject& entry : remoteLogs("error"))
            if (entry.value("message").toString().startsWith(prefix))
                texts.append(entry.value("message").toString());
        return texts;
    }

    // Where the first request of `method` to `path` stands among all requests.
    int arrival(const QString& method, const QString& path)
    {
        const QList<standin::RecordedRequest> all = service.requests();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).method == method && all.at(i).path == path)
                return i;
        return -1;
    }

    QStringList chatTexts()
    {
        QStringList texts;
        for (VuzaChatItemFrame* item : view->chatItems()) {
            Ui_VuzaChatItemFrame* row = item->form();
            if (!row->vuzaImageWidget->isHidden() && !row->velquorWidget->isHidden())
                texts.append("[picture]");
            else if (!row->promptWidget->isHidden())
                texts.append("> " + row->prompt->text());
            else
                texts.append(row->response->text());
        }
        return texts;
    }

    // The colour in the middle of the chat's picture row (the stand-in's
    // pictures are each of one colour); invalid while it shows none.
    QColor chatPictureColour()
    {
        const QList<VuzaChatItemFrame*> items = view->chatItems();
        if (items.isEmpty())
            return QColor();
        const QPixmap shown = items.first()->form()->vuzaImage->pixmap(Qt::ReturnByValue);
        if (shown.isNull())
            return QColor();
        const QImage image = shown.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // The "Tell us why!" button beside the votes.
    QPushButton* reportButton() const
    {
        for (QPushButton* button : ui->ocrShowOriginalFrame->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Tell us why!"))
                return button;
        return nullptr;
    }

    bool chatInputEnabled() const
    {
        return ui->vuzaChatFooter->isEnabled() && ui->vuzaChatHeader->isEnabled();
    }

    // Types into the query line through the view's widgets and sends.
    void ask(const QString& question)
    {
        ui->edit_query->setText(question);
        QTest::keyClick(ui->edit_query, Qt::Key_Return);
    }

    bool waitForIdleChat()
    {
        return QTest::qWaitFor([&] { return chatInputEnabled() && !view->findChild<VelquorAPI::Request*>(); }, 15000);
    }

    static bool runXdotool(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Streams `events` with a pause between them that leaves time to act.
    void scriptSlowStream(const QStringList& answers, int intervalMs)
    {
        service.route("POST", "/v4/vuza-chat", [answers, intervalMs](const standin::RecordedRequest&) {
            standin::Reply reply;
            reply.contentType = "text/event-stream";
            for (const QString& answer : answers)
                reply.chunks.append(sseEvent(answer));
            reply.chunkIntervalMs = intervalMs;
            return reply;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kit.start(QStringLiteral("chatter@velquor.example")));
        view = host->view;
        ui = view->form();
    }

    void cleanupTestCase() { kit.stop(); }

    // The main window is a dialog: Return in the question field, with the
    // second of three vuzas shown, sends the question and leaves that vuza
    // on show; no button of the window takes the key.
    void returnInTheMainWindowSendsTheQuestion()
    {
        addVuza("a", "$a$");
        const auto second = addVuza("b", "$b$");
        addVuza("c", "$c$");
        LatexResultDialog window(switcher.get(), &network);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showVuza(second->id);
        auto* shown = window.findChild<VuzaViewFrame*>();
        QVERIFY(shown);
        QTRY_COMPARE(shown->currentVuzaId(), second->id);
        Ui_LatexResultDialog* form = shown->form();
        QVERIFY(form->but_prev->isEnabled() && form->but_next->isEnabled());
        // A button that takes no focus never becomes the default one.
        for (QPushButton* button : window.findChildren<QPushButton*>())
            QVERIFY2(!button->isDefault() && (!button->autoDefault() || button->focusPolicy() == Qt::NoFocus),
                     qPrintable(button->objectName()));
        for (int i = 0; i < form->tab_scanResult->count(); ++i)
            if (form->tab_scanResult->tabText(i) == QLatin1String("VuzaChat"))
                form->tab_scanResult->setCurrentIndex(i);
        QTRY_VERIFY(form->edit_query->isVisible());
        const int asked = service.requests("POST", "/v4/vuza-chat").size();
        form->edit_query->setFocus();
        QTest::keyClicks(form->edit_query, QStringLiteral("Why b?"));
        QTest::keyClick(form->edit_query, Qt::Key_Return);
        QCOMPARE(shown->currentVuzaId(), second->id);
        QTRY_COMPARE(service.requests("POST", "/v4/vuza-chat").size(), asked + 1);
        QCOMPARE(form->edit_query->text(), QString());
        QTRY_VERIFY(form->vuzaChatFooter->isEnabled());
        QCOMPARE(shown->currentVuzaId(), second->id);
    }

    void init()
    {
        if (!host->isActiveWindow()) {
            host->activateWindow();
            (void)QTest::qWaitForWindowActive(host.get());
        }
        service.clearFaults();
        // Nothing left waiting from an earlier case.
        if (!view->pendingFeedbackVuzaId().isEmpty()) {
            const int before = service.requests("POST", "/v1/user/ocr_feedback").size();
            view->sendPendingFeedback();
            QTRY_COMPARE(service.requests("POST", "/v1/user/ocr_feedback").size(), before + 1);
        }
        service.clearRequests();
        standin::registerChatRoutes(service, state); // undoes a scripted stream
        settings::kShowImproveMessage.setValue(false);
        settings::kShowOCRFeedback.setValue(true);
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        view->setFeedbackDelay(30000);
        auto guard = state.lock();
        state.area<standin::ClientReports>().ocrFeedback.clear();
        state.area<standin::ClientReports>().logEntries.clear();
    }

    // ------------------------------------------------------------------
    // The chat

    // Its first row shows the vuza's own picture. The service's rendered
    // picture shows there only for a vuza without one, once it has come; a
    // vuza with both keeps its own picture when the rendered one comes.
    void chatPictureIsTheVuzasOwnOrElseTheRendered()
    {
        const QColor own(0xE8, 0xE8, 0xEE);
        const QColor rendered(0xAB, 0xD3, 0xD1);
        VuzasImageController* images = history->imageController();

        // Its own picture is there when it shows; the rendered one is asked
        // for as it shows.
        const VelquorVuzaPtr both = addVuza(QStringLiteral("x^{2}"), QStringLiteral("\\(x^{2}\\)"), true, true);
        images->requestOriginalImage(both->id);
        QTRY_VERIFY_WITH_TIMEOUT(!images->originalImage(both->id, both->imageUrl, false).isEmpty(), 15000);
        QVERIFY(show(both));
        QCOMPARE(chatPictureColour(), own);
        QTRY_VERIFY_WITH_TIMEOUT(!images->renderedImage(both->id, both->renderedImageUrl, false).isEmpty(), 15000);
        QCOMPARE(chatPictureColour(), own);

        const VelquorVuzaPtr renderedOnly =
            addVuza(QStringLiteral("y^{2}"), QStringLiteral("\\(y^{2}\\)"), false, true);
        QVERIFY(show(renderedOnly));
        QTRY_COMPARE_WITH_TIMEOUT(chatPictureColour(), rendered, 15000);
        QCOMPARE(chatTexts(), QStringList{"[picture]"});
    }

    // A new user opens the chat, types a question and presses Return: the
    // service gets the question about this vuza, the answer grows event by
    // event while the input waits, then the input is back with the focus.
    void questionTypedAndAnswered()
    {
        const VelquorVuzaPtr vuza = addVuza("x^{2}=4", "Solve $x^{2}=4$");
        QVERIFY(show(vuza));
        selectTab("VuzaChat");
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_vuzachat);
        QCOMPARE(chatTexts(), QStringList{"[picture]"});
        QVERIFY(chatInputEnabled());

        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        const QPoint centre = ui->edit_query->mapToGlobal(ui->edit_query->rect().center());
        QVERIFY(runXdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                            "click", "1"}));
        QTRY_COMPARE(QApplication::focusWidget(), ui->edit_query);

        // Every answer the view takes, with whether the input was open then:
        // connected as soon as the view has sent its request (before any
        // answer can arrive), so it runs after the view's own handler.
        QStringList answers;
        QList<bool> inputOpen;
        ChildWatch watch(view, [&](QObject* child) {
            QPointer<VelquorAPI::SendMessageRequest> request = qobject_cast<VelquorAPI::SendMessageRequest*>(child);
            if (!request)
                return;
            QTimer::singleShot(0, this, [&, request] {
                QVERIFY(request);
                connect(request, &VelquorAPI::Request::finished, this, [&] {
                    answers.append(view->chatItems().last()->form()->response->text());
                    inputOpen.append(chatInputEnabled());
                });
            });
        });
        // Events far enough apart that a busy machine still takes them one by one.
        const QStringList stream{"x is", "x is 2", "x is 2 or -2.", "x is 2 or -2. Both square to 4."};
        scriptSlowStream(stream, 300);
        QVERIFY(runXdotool({"type", "--delay", "15", "What is x?"}));
        QTRY_COMPARE(ui->edit_query->text(), QStringLiteral("What is x?"));
        QVERIFY(runXdotool({"key", "Return"}));
        QTRY_COMPARE(chatTexts().value(1), QStringLiteral("> What is x?"));
        QVERIFY(!chatInputEnabled());
        QVERIFY(ui->edit_query->text().isEmpty());
        QVERIFY(waitForIdleChat());

        const QList<standin::RecordedRequest> asked = service.requests("POST", "/v4/vuza-chat");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().json(), (QJsonObject{{"query", "What is x?"},
                                                    {"vuza_id", vuza->id},
                                                    {"vuza_content", "Solve $x^{2}=4$"}}));
        const QString whole = stream.last();
        // Several events, each a longer prefix of the answer; the input
        // opened with the last one only.
        QVERIFY2(answers.size() >= 3, qPrintable(answers.join(" | ")));
        QVERIFY(stream.contains(answers.first()));
        for (int i = 1; i < answers.size(); ++i)
            QVERIFY(answers.at(i).startsWith(answers.at(i - 1)));
        QVERIFY(inputOpen.last());
        QVERIFY(!inputOpen.mid(0, inputOpen.size() - 1).contains(true));
        QCOMPARE(chatTexts().mid(0, 2), (QStringList{"[picture]", "> What is x?"}));
        QCOMPARE(chatTexts().value(2), whole);
        QCOMPARE(answers.last(), whole);
        VuzaChatItemFrame* answerRow = view->chatItems().last();
        QVERIFY(!answerRow->form()->copyBtn->isHidden());
        QVERIFY(!answerRow->form()->response->styleSheet().contains("red"));
        QTRY_COMPARE(QApplication::focusWidget(), ui->edit_query);

        // Looked at by hand: the chat tab with a question and its answer.
        const QString shot = QDir(buildDir()).filePath("vuza-chat.png");
        QVERIFY(host->grab().save(shot));
        qInfo() << "screenshot:" << shot;
    }

    // Without text the LaTeX is the content asked about; the send button
    // sends as Return does; an empty line sends nothing.
    void latexIsTheContentWithoutText()
    {
        const VelquorVuzaPtr vuza = addVuza("\\frac{a}{b}", QString());
        QVERIFY(show(vuza));
        selectTab("VuzaChat");
        QTest::mouseClick(ui->but_send_message, Qt::LeftButton);
        QCOMPARE(chatTexts(), QStringList{"[picture]"});
        ui->edit_query->setText("Simplify?");
        QTest::mouseClick(ui->but_send_message, Qt::LeftButton);
        QVERIFY(waitForIdleChat());
        QCOMPARE(service.requests("POST", "/v4/vuza-chat").size(), 1);
        QCOMPARE(service.requests("POST", "/v4/vuza-chat").first().json().value("vuza_content").toString(),
                 QStringLiteral("\\frac{a}{b}"));
    }

    void failedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("remoteLog");
        QTest::newRow("daily limit")
            << 429
            << QByteArray(R"({"errors": [{"id": "too_many_requests_day", "message": "Too many questions today."}]})")
            << false << "Too many questions today.\n" << false;
        QTest::newRow("refused with a message")
            << 403 << QByteArray(R"({"message": "Chat needs a Pro plan."})") << false << "Chat needs a Pro plan."
            << false;
        // What failed, in words: the service's own message, else what the
        // status or the broken connection means (never Qt's error number).
        QTest::newRow("service error with its message")
            << 500 << QByteArray(R"({"errors": [{"id": "internal", "message": "The answer engine is down."}]})")
            << false << "Send message failed: The answer engine is down." << true;
        QTest::newRow("service error without a message")
            << 500 << QByteArray("oops") << false
            << "Send message failed: The service ran into an error (HTTP 500). Please try again later." << true;
        QTest::newRow("dropped connection")
            << 0 << QByteArray() << true
            << "Send message failed: The connection was cut before the service's whole answer arrived." << true;
    }

    void failedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, shown);
        QFETCH(bool, remoteLog);
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.exactBody = !body.isEmpty();
        fault.dropConnection = drop;
        service.setFault("POST", "/v4/vuza-chat", fault);

        const VelquorVuzaPtr vuza = addVuza("y", "y");
        QVERIFY(show(vuza));
        selectTab("VuzaChat");
        ask("Why?");
        QVERIFY(waitForIdleChat());
        const QLabel* answer = view->chatItems().last()->form()->response;
        QVERIFY2(answer->text().startsWith(shown), qPrintable(answer->text()));
        if (!drop)
            QCOMPARE(answer->text(), shown);
        QVERIFY2(!answer->text().contains("net error") && !answer->text().contains("Error transferring"),
                 qPrintable(answer->text()));
        QVERIFY(answer->styleSheet().contains("color:red"));
        QVERIFY(view->chatItems().last()->form()->copyBtn->isHidden());
        QTRY_COMPARE(QApplication::focusWidget(), ui->edit_query);
        if (QTest::currentDataTag() == QLatin1String("daily limit")) {
            const QString shot = QDir(buildDir()).filePath("vuza-chat-failed.png");
            QVERIFY(host->grab().save(shot));
            qInfo() << "screenshot:" << shot;
        }
        const QStringList logged = loggedTexts("Send message failed, net error: ");
        QCOMPARE(logged.size(), remoteLog ? 1 : 0);
        if (status == 500)
            QVERIFY2(logged.first().contains("InternalServerError"), qPrintable(logged.first()));
        // The next question gets its answer again.
        service.clearFaults();
        ask("Again?");
        QVERIFY(waitForIdleChat());
        QCOMPARE(chatTexts().size(), 5);
        QVERIFY(!view->chatItems().last()->form()->response->styleSheet().contains("red"));
    }

    // A stream that breaks off before its end: what arrived stays, marked
    // in red as cut short, and it cannot be copied as a whole answer.
    void answerCutShort()
    {
        standin::Fault fault;
        fault.cutHalfway = true;
        fault.times = 1;
        service.setFault("POST", "/v4/vuza-chat", fault);
        const VelquorVuzaPtr vuza = addVuza("c", "c");
        QVERIFY(show(vuza));
        selectTab("VuzaChat");
        ask("Cut?");
        QVERIFY(waitForIdleChat());
        const QLabel* answer = view->chatItems().last()->form()->response;
        QVERIFY2(answer->text().contains("The answer was cut off before its end."), qPrintable(answer->text()));
        QVERIFY2(answer->text().startsWith("You asked"), qPrintable(answer->text()));
        QVERIFY(answer->styleSheet().contains("color:red"));
        QVERIFY(view->chatItems().last()->form()->copyBtn->isHidden());
    }

    // Scrolled up, a growing chat stays where the user put it; at the end
    // it follows the answer.
    void scrollPin()
    {
        const VelquorVuzaPtr vuza = addVuza("z", "z");
        QVERIFY(show(vuza));
        selectTab("VuzaChat");
        QScrollBar* bar = ui->vuzaChatScrollArea->verticalScrollBar();
        for (int i = 0; i < 6 && bar->maximum() == 0; ++i) {
            ask(QStringLiteral("Question %1?").arg(i));
            QVERIFY(waitForIdleChat());
            QCoreApplication::processEvents();
        }
        QVERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(view->isChatFollowingEnd());

        bar->setValue(0);
        QVERIFY(!view->isChatFollowingEnd());
        int before = bar->maximum();
        ask("Up there?");
        QVERIFY(waitForIdleChat());
        QTRY_VERIFY(bar->maximum() > before);
        QCOMPARE(bar->value(), 0);

        bar->setValue(bar->maximum());
        QVERIFY(view->isChatFollowingEnd());
        before = bar->maximum();
        ask("Down here?");
        QVERIFY(waitForIdleChat());
        QTRY_VERIFY(bar->maximum() > before);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void clearing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("remoteLog");
        QTest::newRow("cleared") << 0 << false << QString() << false;
        QTest::newRow("refused") << 403 << false << "Not your chat.\n" << false;
        QTest::newRow("service error") << 500 << false << "Clear chat failed: Not your chat." << true;
        QTest::newRow("dropped connection")
            << 0 << true << "Clear chat failed: The connection was cut before the service's whole answer arrived."
            << true;
    }

    // Clear chat: the list is back to its picture at once and the input
    // waits for the service; a failed clear says so under the picture.
    void clearing()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(QString, shown);
        QFETCH(bool, remoteLog);
        const VelquorVuzaPtr vuza = addVuza("w", "w");
        QVERIFY(show(vuza));
        selectTab("VuzaChat");
        ask("Anything?");
        QVERIFY(waitForIdleChat());
        QCOMPARE(chatOf(vuza->id).size(), 1);

        standin::Fault fault;
        fault.status = status;
        if (status)
            fault.body = R"({"errors": [{"id": "forbidden", "message": "Not your chat."}]})";
        fault.dropConnection = drop;
        fault.delayMs = 200;
        service.setFault("DELETE", "/v4/vuzas/{id}/chat", fault);
        QTest::mouseClick(ui->but_clear_chat, Qt::LeftButton);
        QCOMPARE(chatTexts(), QStringList{"[picture]"});
        QVERIFY(!chatInputEnabled());
        QVERIFY(waitForIdleChat());
        const QList<standin::RecordedRequest> deletes = service.requests("DELETE", "/v4/vuzas/{id}/chat");
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().path, "/v4/vuzas/" + vuza->id + "/chat");
        if (shown.isEmpty()) {
            QCOMPARE(chatTexts(), QStringList{"[picture]"});
            QVERIFY(chatOf(vuza->id).isEmpty());
        } else {
            QCOMPARE(chatTexts().size(), 2);
            const QLabel* row = view->chatItems().last()->form()->response;
            QVERIFY2(row->text().startsWith(shown), qPrintable(row->text()));
            QVERIFY(row->styleSheet().contains("color:red"));
            QCOMPARE(chatOf(vuza->id).size(), 1); // still on the service
        }
        QCOMPARE(loggedTexts("Clear chat failed, net error: ").size(), remoteLog ? 1 : 0);
    }

    // The chat list belongs to the vuza shown: another vuza starts from its
    // own picture, and an answer still streaming for the first never shows.
    void anotherVuzaMidStream()
    {
        const VelquorVuzaPtr first = addVuza("a", "a");
        const VelquorVuzaPtr second = addVuza("b", "b");
        QVERIFY(show(first));
        selectTab("VuzaChat");
        scriptSlowStream({"One", "One two", "One two three", "One two three four"}, 300);
        ask("Count?");
        QTRY_COMPARE(chatTexts().value(2), QStringLiteral("One"));
        QPointer<VelquorAPI::Request> running = view->findChild<VelquorAPI::SendMessageRequest*>();
        QVERIFY(running);
        QVERIFY(!chatInputEnabled());

        QVERIFY(show(second));
        selectTab("VuzaChat");
        QCOMPARE(chatTexts(), QStringList{"[picture]"});
        QVERIFY(chatInputEnabled());
        QVERIFY(running.isNull()); // the stream was ended with its request
        // Nothing of the old stream can arrive: no chat request is left, nor
        // a reply of one on its way. The next question's round trip below
        // shows no stray row either.
        QVERIFY(!view->findChild<VelquorAPI::SendMessageRequest*>());
        QTRY_COMPARE(repliesOnTheirWay(VelquorAPI::Provider::instance()->networkAccessManager(), "/v4/vuza-chat")
                     + repliesOnTheirWay(&network, "/v4/vuza-chat"),
                 0);
        QCOMPARE(chatTexts(), QStringList{"[picture]"});

        // The new vuza's chat works as ever.
        standin::registerChatRoutes(service, state);
        ask("Fresh?");
        QVERIFY(waitForIdleChat());
        QCOMPARE(chatTexts().size(), 3);
        QCOMPARE(service.requests("POST", "/v4/vuza-chat").last().json().value("vuza_id").toString(), second->id);

        // Coming back shows the first vuza's picture alone, never the second's chat.
        QVERIFY(show(first));
        QCOMPARE(chatTexts(), QStringList{"[picture]"});
    }

    // ------------------------------------------------------------------
    // Votes

    void thumbsUp_data()
    {
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<int>("patchStatus");
        QTest::addColumn<bool>("patchDropped");
        QTest::addColumn<int>("patches");
        QTest::newRow("no prompt") << false << 0 << false << 0;
        QTest::newRow("images allowed") << true << 0 << false << 1;
        QTest::newRow("permission change fails") << true << 500 << false << 1;
        QTest::newRow("permission change dropped") << true << 0 << true << 1;
    }

    // One positive vote reaches the service, after the answer to a
    // permission change that the prompt started, good or bad.
    void thumbsUp()
    {
        QFETCH(bool, prompt);
        QFETCH(int, patchStatus);
        QFETCH(bool, patchDropped);
        QFETCH(int, patches);
        settings::kShowImproveMessage.setValue(prompt);
        settings::kImproveVelquorOCR.setValue(false);
        standin::Fault fault;
        fault.status = patchStatus;
        fault.dropConnection = patchDropped;
        fault.delayMs = 300;
        service.setFault("PATCH", "/v1/user/settings", fault);

        const VelquorVuzaPtr vuza = addVuza("u", "u");
        QVERIFY(show(vuza));
        ModalDriver<QMessageBox> yes([](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons())
                if (button->text().contains("Yes"))
                    button->click();
        });
        QTest::mouseClick(ui->but_thumbs_up, Qt::LeftButton);
        QVERIFY(ui->but_thumbs_up->isChecked());
        QVERIFY(!ui->but_thumbs_up->isEnabled());
        QVERIFY(!ui->but_thumbs_down->isEnabled());
        QCOMPARE(view->feedbackList().value(vuza->id), (utils::FeedBackEntry{1, true}));
        QTRY_COMPARE(feedback().size(), 1);
        QCOMPARE(feedback().first(), (QJsonObject{{"vuza_id", vuza->id}, {"ocr_feedback", 1}}));
        QCOMPARE(yes.seen, prompt ? 1 : 0);
        QCOMPARE(service.requests("PATCH", "/v1/user/settings").size(), patches);
        // The vote went after the permission change was answered.
        if (patches)
            QVERIFY(arrival("POST", "/v1/user/ocr_feedback") > arrival("PATCH", "/v1/user/settings"));
        // No second vote: none waits to be sent, none is on its way.
        QVERIFY(view->pendingFeedbackVuzaId().isEmpty());
        QTRY_COMPARE(repliesOnTheirWay(VelquorAPI::Provider::instance()->networkAccessManager(), "/v1/user/ocr_feedback")
                     + repliesOnTheirWay(&network, "/v1/user/ocr_feedback"),
                 0);
        QCOMPARE(feedback().size(), 1);
    }

    // With the report dialog switched off: the report button shows, and the
    // vote goes without details once the wait is over, or at once when
    // another vuza is voted down first.
    void thumbsDownWithoutDialog()
    {
        settings::kShowOCRFeedback.setValue(false);
        const VelquorVuzaPtr first = addVuza("d1", "d1");
        const VelquorVuzaPtr second = addVuza("d2", "d2");
        const VelquorVuzaPtr third = addVuza("d3", "d3");
        QPushButton* report = reportButton();
        QVERIFY(report);

        view->setFeedbackDelay(400);
        QVERIFY(show(first));
        QTest::mouseClick(ui->but_thumbs_down, Qt::LeftButton);
        QVERIFY(ui->but_thumbs_down->isChecked());
        QCOMPARE(view->feedbackList().value(first->id), (utils::FeedBackEntry{0, false}));
        QTRY_VERIFY(report->isVisible());
        QCOMPARE(report->text(), QStringLiteral("Tell us why!"));
        QVERIFY(feedback().isEmpty());
        QTRY_COMPARE(feedback().size(), 1);
        QCOMPARE(feedback().first(), (QJsonObject{{"vuza_id", first->id}, {"ocr_feedback", 0}}));

        // A second thumbs-down sends the first one's at once.
        view->setFeedbackDelay(600000);
        QVERIFY(show(second));
        QTest::mouseClick(ui->but_thumbs_down, Qt::LeftButton);
        QTRY_VERIFY(report->isVisible());
        QVERIFY(show(third));
        QTest::mouseClick(ui->but_thumbs_down, Qt::LeftButton);
        QTRY_COMPARE(feedback().size(), 2);
        QCOMPARE(feedback().last(), (QJsonObject{{"vuza_id", second->id}, {"ocr_feedback", 0}}));

        // The report button of the third: the dialog replaces the waiting
        // feedback, which is never sent on its own.
        ModalDriver<ReportDialog> send([](ReportDialog* dialog) {
            dialog->form()->cb_formatting->setChecked(true);
            dialog->form()->edit_report->setPlainText("Wrong brackets.");
            dialog->form()->but_send->click();
        });
        QTRY_VERIFY(report->isVisible());
        QTest::mouseClick(report, Qt::LeftButton);
        QCOMPARE(send.seen, 1);
        QTRY_COMPARE(feedback().size(), 3);
        QCOMPARE(feedback().last(),
                 (QJsonObject{{"vuza_id", third->id},
                              {"ocr_feedback", 0},
                              {"mistake_category",
                               QJsonObject{{"recognition", false}, {"formatting", true}, {"other", false}}},
                              {"comment", "Wrong brackets."}}));
        QVERIFY(report->isHidden());
        QCOMPARE(view->feedbackList().value(third->id), (utils::FeedBackEntry{0, true}));
    }

    // A report still waiting for a vuza that is no longer shown is sent when
    // another vuza's report button is used, not dropped.
    void waitingReportOfAnotherVuzaIsSent()
    {
        settings::kShowOCRFeedback.setValue(false);
        view->setFeedbackDelay(600000);
        const VelquorVuzaPtr first = addVuza("r1", "r1");
        const VelquorVuzaPtr second = addVuza("r2", "r2");
        QPushButton* report = reportButton();
        QVERIFY(show(first));
        QTest::mouseClick(ui->but_thumbs_down, Qt::LeftButton);
        QTRY_VERIFY(report->isVisible());
        QVERIFY(show(second));
        // The second vuza was voted down in an earlier session and never reported.
        QTest::mouseClick(ui->but_thumbs_down, Qt::LeftButton);
        QTRY_COMPARE(feedback().size(), 1); // the first one's, at once
        ModalDriver<ReportDialog> cancel([](ReportDialog* dialog) { dialog->form()->but_cancel->click(); });
        QTRY_VERIFY(report->isVisible());
        QTest::mouseClick(report, Qt::LeftButton);
        QTRY_COMPARE(feedback().size(), 2);
        QCOMPARE(feedback().at(0).value("vuza_id").toString(), first->id);
        QCOMPARE(feedback().at(1), (QJsonObject{{"vuza_id", second->id}, {"ocr_feedback", 0}}));
    }

    void reportDialog_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("dontShow");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("showSetting");
        QTest::newRow("sent with details")
            << true << false
            << QJsonObject{{"ocr_feedback", 0},
                           {"mistake_category", QJsonObject{{"recognition", true}, {"formatting", false}, {"other", false}}},
                           {"comment", "The 2 is a z."}}
            << true << true;
        QTest::newRow("cancelled") << false << false << QJsonObject{{"ocr_feedback", 0}} << false << true;
        QTest::newRow("cancelled, don't show again")
            << false << true << QJsonObject{{"ocr_feedback", 0}} << false << false;
    }

    // With the report dialog on, a thumbs-down opens it: Send posts the
    // report, Cancel the vote without details.
    void reportDialog()
    {
        QFETCH(bool, send);
        QFETCH(bool, dontShow);
        QFETCH(QJsonObject, body);
        QFETCH(bool, reported);
        QFETCH(bool, showSetting);
        const VelquorVuzaPtr vuza = addVuza("q", "q");
        body.insert("vuza_id", vuza->id);
        QVERIFY(show(vuza));
        const QString shot = QDir(buildDir()).filePath("report-dialog.png");
        ModalDriver<ReportDialog> driver([&](ReportDialog* dialog) {
            QCOMPARE(dialog->parentWidget(), view);
            if (send) {
                dialog->form()->cb_recognition->setChecked(true);
                QTest::keyClicks(dialog->form()->edit_report, "The 2 is a z.");
                QVERIFY(dialog->grab().save(shot));
                qInfo() << "screenshot:" << shot;
                QTest::mouseClick(dialog->form()->but_send, Qt::LeftButton);
            } else {
                if (dontShow)
                    dialog->form()->cb_dontshow->setChecked(true);
                QTest::mouseClick(dialog->form()->but_cancel, Qt::LeftButton);
            }
        });
        QTest::mouseClick(ui->but_thumbs_down, Qt::LeftButton);
        QTRY_COMPARE(driver.seen, 1);
        QTRY_COMPARE(feedback().size(), 1);
        QCOMPARE(feedback().first(), body);
        QCOMPARE(view->feedbackList().value(vuza->id), (utils::FeedBackEntry{0, reported}));
        QCOMPARE(settings::kShowOCRFeedback.value(), showSetting);
        QVERIFY(!QApplication::activeModalWidget());

        // Reopened: the vote shows and is locked; an unreported one offers
        // the report button again.
        QPushButton* report = reportButton();
        QVERIFY(show(addVuza("other", "other")));
        QVERIFY(ui->but_thumbs_down->isEnabled());
        QVERIFY(!ui->but_thumbs_down->isChecked());
        QVERIFY(show(vuza));
        QVERIFY(ui->but_thumbs_down->isChecked());
        QVERIFY(!ui->but_thumbs_down->isEnabled());
        QVERIFY(!ui->but_thumbs_up->isEnabled());
        QCOMPARE(report->isVisible(), !reported);
    }

    // The votes are saved by the shortened save timer and come back in a
    // new view.
    void votesComeBackInANewView()
    {
        const VelquorVuzaPtr up = addVuza("s1", "s1");
        QVERIFY(show(up));
        QTest::mouseClick(ui->but_thumbs_up, Qt::LeftButton);
        QTRY_COMPARE(feedback().size(), 1);
        view->setFeedbackSaveInterval(50);
        QTRY_COMPARE(utils::feedBackList().value(up->id), (utils::FeedBackEntry{1, true}));
        view->setFeedbackSaveInterval(300000);

        ViewTestHost second(switcher.get(), QUrl("qrc:/fake/viewpage.html"));
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QTRY_VERIFY_WITH_TIMEOUT(second.view->resultBridge()->isLoaded(), 20000);
        second.view->showVuza(up);
        QTRY_COMPARE(second.view->currentVuzaId(), up->id);
        QVERIFY(second.view->form()->but_thumbs_up->isChecked());
        QVERIFY(!second.view->form()->but_thumbs_up->isEnabled());
        QVERIFY(!second.view->form()->but_thumbs_down->isEnabled());
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewChat)
#include "tst_vuzaviewchat.moc"
