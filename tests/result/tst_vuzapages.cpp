// The text and edit pages on the real editor page: one render in flight,
// the newest text rendered last, Save by button and keys, and what reaches
// the stand-in service through the vuza store.

#include "../api/requesttestkit.h"

#include "testmain.h"

#include "pagescript.h"
#include "urlrecorder.h"
#include "velquorvuza.h"
#include "vuzarecords.h"
#include "vuzacontrollerswitch.h"
#include "vuzacreateframe.h"
#include "vuzaeditframe.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QDesktopServices>
#include <QLabel>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <functional>

using namespace requesttestkit;

using Breakage = std::function<void(Standin&)>;
// QTest::addColumn and QFETCH pass the function through a QVariant, which needs the type declared
// as a metatype. The macro specialises a Qt template, so it stands at global scope, before the
// first use of the type.
Q_DECLARE_METATYPE(Breakage)

namespace {

// From now on the page records the first argument of every render call.
void recordRenders(QWebEngineView* view)
{
    // The real function is saved only once, so running this again on the same page does not wrap
    // the wrapper and record renders twice; the list itself starts afresh. The wrapper passes the
    // call on, so the page still renders. The closing "true" makes the script's result a plain
    // value instead of a function.
    evaluate(view, QStringLiteral("window.renders = []; if (!window.realSetText) window.realSetText = window.setText;"
                                  "window.setText = function () { window.renders.push([arguments[0], arguments[1]]);"
                                  " return window.realSetText.apply(this, arguments); }; true"));
}

// One entry per render, itself a list of the text and the alignment, such as "\[x\]" and "center".
// The array exists only after recordRenders() has run on this page.
QVariantList renders(QWebEngineView* view)
{
    return evaluate(view, QStringLiteral("window.renders")).toList();
}

// QDesktopServices calls a URL handler through a named slot of a QObject, so a plain function or
// lambda would not do.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // The handler is registered with this slot's name as a string, so a rename compiles and fails
    // only at run time.
    void open(const QUrl& url) { urls << url; }
};

} // namespace

class VuzaPagesTest : public QObject
{
    Q_OBJECT

private:
    Standin standin;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;
    UrlCatcher catcher;

    template <class Page> static QWebEngineView* webOf(Page& page)
    {
        // The view is found by its object name in the form. The word "template" is needed because
        // the type of page depends on the parameter.
        return page.template findChild<QWebEngineView*>(QStringLiteral("web"));
    }

    // Shown, loaded and idle, with the renders from here on recorded.
    template <class Page> bool ready(Page& page)
    {
        page.resize(720, 620);
        page.show();
        // Loading the editor page in a web engine can be slow, hence the long limit. A timeout
        // gives false, which callers turn into a failure with QVERIFY.
        if (!QTest::qWaitFor([&] { return page.preview()->isLoaded() && !page.preview()->isBusy(); }, 90000))
            return false;
        // Installed only once the page has loaded, because the script function it wraps does not
        // exist earlier. Renders made before this point are not in the list, so tests load or type
        // their text after ready().
        recordRenders(webOf(page));
        return true;
    }

    VelquorVuzaPtr addVuza(const QString& id, const QString& latex, const QString& text, const QString& image)
    {
        auto vuza = std::make_shared<VelquorVuza>(id, 1700000000, 1700000000);
        vuza->latex = latex;
        vuza->text = text;
        vuza->status = QStringLiteral("completed");
        vuza->imageUrl = image;
        history->addVuza(vuza, true);
        // The service holds it too, so that its changes are taken.
        auto guard = standin.state.lock();
        standin::VuzaRecords::Entry entry;
        entry.accountId = standin.account.id;
        entry.vuza = QJsonObject{{"id", id}, {"status", "completed"}, {"latex", latex}, {"text", text}};
        // The guard taken above is held until the function returns, because the service reads the
        // same records while it answers requests.
        standin.state.area<standin::VuzaRecords>().entries.insert(id, entry);
        return vuza;
    }

    // The first change of the vuza the service was sent; an empty request
    // when none came.
    standin::RecordedRequest patchOf(const QString& id) const
    {
        // The service files requests under the route pattern, so this list holds changes of all
        // vuzas and the real path picks out the one asked for. Callers poll until the returned
        // path is no longer empty.
        for (const standin::RecordedRequest& request : standin.service.requests("PATCH", "/v1/vuzas/{id}")) {
            if (request.path == QStringLiteral("/v1/vuzas/") + id)
                return request;
        }
        return standin::RecordedRequest();
    }

    int textPosts() const { return standin.service.requests("POST", "/v1/vuzas/text").size(); }

    // Types the text into the page's editor one key at a time, each key's
    // text rendered before the next; the "Invalid latex" lines logged
    // meanwhile.
    template <class Page> int invalidLatexLinesTyping(Page& page, const QString& text)
    {
        auto* editor = page.template findChild<QPlainTextEdit*>("editor");
        LogCapture::install();
        // Restores logging on both ways out, including the early return when a render does not
        // come.
        const auto restore = qScopeGuard([] { LogCapture::uninstall(); });
        // Drops lines logged before the typing starts, so that only those caused by these keys are
        // counted.
        LogCapture::clear();
        for (const QChar key : text) {
            QTest::keyClicks(editor, QString(key));
            const QString typed = editor->toPlainText();
            // The emptiness test comes first because last() on an empty list is not allowed. The
            // comparison uses contains() since LaTeX is sent inside delimiters: typed "\frac"
            // arrives as "\[\frac\]".
            if (!QTest::qWaitFor([&] { return !page.preview()->isBusy() && !renders(webOf(page)).isEmpty()
                                              && renders(webOf(page)).last().toList().first().toString().contains(typed); },
                                 30000)) {
                qWarning().noquote() << "no render of" << typed;
                // Not 0, because callers compare with 0 and would take a preview that never
                // rendered for one that logged nothing.
                return -1;
            }
        }
        int lines = 0;
        for (const QString& line : LogCapture::lines())
            lines += line.contains(QLatin1String("[WebViewWrapper] Invalid latex"));
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        history = std::make_unique<VuzasController>(nullptr, &standin.network);
        search = std::make_unique<VuzasController>(nullptr, &standin.network);
        // The two intervals pull apart: the periodic sync is put far off so that it does not mix
        // with a test's own requests, while local changes are sent with hardly any delay.
        history->setSyncInterval(3600000);
        history->setChangeInterval(1);
        history->setUser(standin.account.email, standin.token);
        switcher = std::make_unique<VuzaControllerSwitch>(history.get(), search.get());
        // From here on an https address opened through QDesktopServices lands in catcher and
        // starts no browser. The handler covers this one scheme only.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }

    void cleanupTestCase()
    {
        // Taken down while catcher still exists. The switch is then released before the
        // controllers it was built on.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        switcher.reset();
        search.reset();
        history.reset();
    }

    // Qt Test calls this before each test function and again for each row of its table. Search
    // mode is put back because saveKeys() turns it on and may fail before it is off again.
    void init()
    {
        standin.reset();
        catcher.urls.clear();
        switcher->setSearchMode(false);
    }

    // -- the text page --

    void textPageForm()
    {
        // The null parent makes the page a window of its own, destroyed at the end of the test.
        // Buttons are looked up by object name, as the form's fields are not reachable from here.
        VuzaCreateFrame page(switcher.get(), nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("VuzaCreateFrame"));
        const QList<QPair<const char*, const char*>> tips{{"but_take_vuza", "Create Dize from screenshot"},
                                                          {"but_upload_vuza", "Upload vuza"},
                                                          {"but_handwrite_vuza", "Create Dize from drawing"},
                                                          {"but_create_vuza", "Create Dize from text"},
                                                          {"but_show_list", "Vuzas Gallery"},
                                                          {"but_show_pdf_converter", "Convert PDF"},
                                                          {"but_delete_vuza", "Clear"},
                                                          {"but_settings", "Settings"}};
        for (const auto& tip : tips) {
            auto* button = page.findChild<QPushButton*>(tip.first);
            QVERIFY2(button, tip.first);
            QCOMPARE(button->toolTip(), QString::fromLatin1(tip.second));
            QVERIFY2(!button->icon().isNull(), tip.first);
        }
        QCOMPARE(page.findChild<QRadioButton*>("cb_markdown")->text(), QStringLiteral("MARKDOWN"));
        QCOMPARE(page.findChild<QRadioButton*>("cb_latex")->text(), QStringLiteral("LaTeX"));

        // The page buttons become the page's signals.
        QSignalSpy screenshot(&page, &VuzaCreateFrame::makeScreenshot);
        QSignalSpy upload(&page, &VuzaCreateFrame::uploadVuza);
        QSignalSpy handwrite(&page, &VuzaCreateFrame::handwriteVuza);
        QSignalSpy list(&page, &VuzaCreateFrame::showVuzaList);
        QSignalSpy pdf(&page, &VuzaCreateFrame::convertPDF);
        QSignalSpy menu(&page, &VuzaCreateFrame::showContextMenu);
        page.show();
        // Seven clicks, but only six signals are expected below. but_create_vuza is included to
        // show that on its own page it raises none of the five counted together.
        for (const char* name : {"but_take_vuza", "but_upload_vuza", "but_handwrite_vuza", "but_show_list",
                                 "but_show_pdf_converter", "but_settings", "but_create_vuza"})
            QTest::mouseClick(page.findChild<QPushButton*>(name), Qt::LeftButton);
        QCOMPARE(screenshot.count() + upload.count() + handwrite.count() + list.count() + pdf.count(), 5);
        QCOMPARE(menu.count(), 1);
        auto* settings = page.findChild<QPushButton*>("but_settings");
        // The menu position is in global coordinates, at the button's left edge and two pixels
        // under it. For a button 30 high that is the local point (0, 32).
        QCOMPARE(menu.first().first().toPoint(),
                 settings->mapToGlobal(QPoint(0, settings->height() + 2)));
    }

    void typingDuringARenderGivesOneFollowUp()
    {
        VuzaCreateFrame page(switcher.get(), nullptr);
        // LaTeX mode is chosen before ready(), so the render of the empty page is over before the
        // recording starts.
        page.reset(false);
        QVERIFY(ready(page));
        QSignalSpy applied(page.preview(), &WebViewWrapper::resultApplied);
        auto* editor = page.findChild<QPlainTextEdit*>("editor");
        QTest::keyClicks(editor, QStringLiteral("x^2+1"));
        // Five keys, two renders: the first starts with "x", and the four keys that arrive while
        // it runs are gathered into one follow-up with the newest text.
        QTRY_COMPARE(applied.count(), 2);
        QVERIFY(!page.preview()->isBusy());
        // LaTeX is wrapped in display delimiters and centred. Markdown, further down, goes to the
        // page as typed and stands at the left.
        QCOMPARE(renders(webOf(page)),
                 (QVariantList{QVariantList{"\\[x\\]", "center"}, QVariantList{"\\[x^2+1\\]", "center"}}));
        QVERIFY(page.findChild<QPushButton*>("but_save")->isEnabled());

        // A mode switch renders the same text again, as Markdown.
        QTest::mouseClick(page.findChild<QRadioButton*>("cb_markdown"), Qt::LeftButton);
        QVERIFY(page.isMarkdown());
        QTRY_COMPARE(applied.count(), 3);
        QCOMPARE(renders(webOf(page)).last(), QVariant(QVariantList{"x^2+1", "left"}));

        // Clear empties the editor; the preview follows and Save goes grey.
        QTest::mouseClick(page.findChild<QPushButton*>("but_delete_vuza"), Qt::LeftButton);
        QVERIFY(editor->toPlainText().isEmpty());
        QTRY_COMPARE(applied.count(), 4);
        QCOMPARE(renders(webOf(page)).last(), QVariant(QVariantList{"", "left"}));
        QVERIFY(!page.findChild<QPushButton*>("but_save")->isEnabled());

        // The text page for a person to look at.
        QTest::keyClicks(editor, QStringLiteral("The area is $\\pi r^2$."));
        // How many renders this long text takes depends on timing, so the test waits for the last
        // one to hold the whole text instead of counting.
        QTRY_VERIFY(renders(webOf(page)).last().toList().first() == QStringLiteral("The area is $\\pi r^2$."));
        QTRY_VERIFY(!page.preview()->isBusy());
        QVERIFY(page.grab().save(QStringLiteral(VELQUOR_BUILD_DIR "/text-page-preview.png")));
    }

    // A formula on its way is LaTeX that does not render yet at most keys:
    // the draft's, logged at none of them.
    void typingLogsNoInvalidLatex_data()
    {
        QTest::addColumn<bool>("editPage");
        QTest::newRow("text page") << false;
        QTest::newRow("edit page") << true;
    }

    void typingLogsNoInvalidLatex()
    {
        QFETCH(bool, editPage);
        // Typed key by key this passes through many unfinished stages, such as "\frac{1}{", which
        // are not valid LaTeX.
        const QString formula = QStringLiteral("\\frac{1}{\\sqrt{x}}");
        if (editPage) {
            addVuza("typed", "y", "why", QString());
            VuzaEditFrame page(switcher.get(), nullptr);
            QVERIFY(ready(page));
            page.editLatex("typed");
            // The stored formula must be rendered first. Otherwise its render could still be
            // running when the typing starts and be mixed up with those of the typed text.
            QTRY_VERIFY(!renders(webOf(page)).isEmpty() && !page.preview()->isBusy());
            // Leaves the editor empty, so that what is typed is the whole text, as on the text
            // page.
            page.findChild<QPlainTextEdit*>("editor")->clear();
            QCOMPARE(invalidLatexLinesTyping(page, formula), 0);
        } else {
            VuzaCreateFrame page(switcher.get(), nullptr);
            page.reset(false);
            QVERIFY(ready(page));
            QCOMPARE(invalidLatexLinesTyping(page, formula), 0);
        }
    }

    void resetSelectsModeAndEmpties()
    {
        VuzaCreateFrame page(switcher.get(), nullptr);
        page.show();
        auto* editor = page.findChild<QPlainTextEdit*>("editor");
        editor->setPlainText(QStringLiteral("old"));
        page.reset(true);
        QVERIFY(page.isMarkdown());
        QVERIFY(editor->toPlainText().isEmpty());
        // reset() holds the editor's frame at 100 or more, and it stays so until
        // releaseMinimumHeight() lets it shrink to 1.
        QCOMPARE(page.findChild<QFrame*>("edit_border")->minimumHeight(), 100);
        page.reset(false);
        QVERIFY(!page.isMarkdown());
        QVERIFY(page.findChild<QRadioButton*>("cb_latex")->isChecked());
        page.releaseMinimumHeight();
        QCOMPARE(page.findChild<QFrame*>("edit_border")->minimumHeight(), 1);
    }

    // Only the main Return key with exactly one of Ctrl and Shift saves. With both, or from the
    // keypad, it does not, and Ctrl with keypad Enter neither saves nor breaks the line. Key and
    // modifiers are stored as int and cast back in saveKeys().
    void saveKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<bool>("newline"); // the editor took the key as a line break
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << false;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << false;
        QTest::newRow("Ctrl+Shift+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                           << false << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true;
        QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier)
                                           << false << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
    }

    // Each key, then the Save button: one or two texts reach the service.
    void saveKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, saves);
        QFETCH(bool, newline);
        VuzaCreateFrame page(switcher.get(), nullptr);
        page.reset(false);
        page.show();
        auto* editor = page.findChild<QPlainTextEdit*>("editor");
        QTest::keyClicks(editor, QStringLiteral("a+b"));
        // Used as a telltale: a save turns search mode off at once, so the switch shows whether
        // the key saved without waiting for the service.
        switcher->setSearchMode(true);
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(editor->toPlainText().contains(QLatin1Char('\n')), newline);
        QCOMPARE(switcher->isSearchMode(), !saves);
        QSignalSpy created(history.get(), &VuzasController::showCreatedVuza);
        // One save at a time: the button waits for the key's save to end.
        if (saves)
            QVERIFY(created.wait(15000));
        QVERIFY(!page.isSaving());
        QTest::mouseClick(page.findChild<QPushButton*>("but_save"), Qt::LeftButton);
        QVERIFY(!switcher->isSearchMode());
        // The button's save always counts, and a saving key adds one before it: two vuzas for
        // Ctrl+Return, one for a plain Return.
        QTRY_COMPARE(created.count(), saves ? 2 : 1);
        QCOMPARE(textPosts(), saves ? 2 : 1);
        // Only the first three characters are compared, because Return and keypad Enter have added
        // a line break, which makes the saved text "a+b" plus a newline.
        for (const standin::RecordedRequest& post : standin.service.requests("POST", "/v1/vuzas/text"))
            QCOMPARE(post.json().value("latex").toString().left(3), QStringLiteral("a+b"));
    }

    void saveReachesTheService_data()
    {
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("inputType");
        QTest::newRow("Markdown") << true << "text_markdown";
        QTest::newRow("LaTeX") << false << "text_latex";
    }

    void saveReachesTheService()
    {
        QFETCH(bool, markdown);
        QFETCH(QString, inputType);
        VuzaCreateFrame page(switcher.get(), nullptr);
        page.reset(markdown);
        page.show();
        QTest::keyClicks(page.findChild<QPlainTextEdit*>("editor"), QStringLiteral("E=mc^2"));
        QSignalSpy created(history.get(), &VuzasController::showCreatedVuza);
        QTest::keyClick(page.findChild<QPlainTextEdit*>("editor"), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(created.wait(15000));
        // The mode decides two things in the request: the input_type in the metadata and the field
        // that carries the text, "text" for Markdown and "latex" otherwise.
        const QJsonObject body = standin.lastRequest().json();
        QCOMPARE(body.value("metadata").toObject().value("input_type").toString(), inputType);
        QCOMPARE(body.value(markdown ? "text" : "latex").toString(), QStringLiteral("E=mc^2"));
        // The signal's first argument is the new id. The history must already hold the vuza when
        // the signal comes, since receivers look it up by that id.
        QVERIFY(history->findVuza(created.first().first().toString()));
        // The editor keeps its text.
        QCOMPARE(page.findChild<QPlainTextEdit*>("editor")->toPlainText(), QStringLiteral("E=mc^2"));
    }

    // The table stores functions because Qt Test builds all rows before the first one runs;
    // breaking the service here would break it for the other rows too.
    void failedSaveIsShown_data()
    {
        QTest::addColumn<Breakage>("breakage");
        QTest::addColumn<QString>("reason");
        // The explicit Breakage(...) is needed: the row stores the type it is given, and a bare
        // lambda would not match the column's type.
        QTest::newRow("service error") << Breakage([](Standin& standin) {
            standin.answerErrors("POST", "/v1/vuzas/text", 500, {"internal_error"});
        }) << "the service answered with error 500";
        QTest::newRow("dropped connection") << Breakage([](Standin& standin) {
            standin::Fault fault;
            fault.dropConnection = true;
            standin.service.setFault("POST", "/v1/vuzas/text", fault);
        }) << "the connection to the service was lost";
        QTest::newRow("service unreachable") << Breakage([](Standin& standin) {
            // Through a proxy on a port nobody listens on.
            QTcpServer closed;
            // Listening for a moment gets a port that is free. Once closed, nothing answers there
            // and the connection is refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            // Connections kept open from earlier requests would go on working past the new proxy,
            // so they are dropped first.
            standin.network.clearConnectionCache();
            standin.network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port));
        }) << "the service could not be reached";
        QTest::newRow("no network") << Breakage([](Standin&) {
            setNetworkAvailabilityCheck([] { return false; });
        }) << "there is no network connection";
        QTest::newRow("unreadable answer") << Breakage([](Standin& standin) {
            standin.answerExactly("POST", "/v1/vuzas/text", "not an answer");
        }) << "the service's answer could not be read";
        QTest::newRow("answer past its bound") << Breakage([](Standin& standin) {
            // The body is well-formed JSON with 12 * 1024 * 1024 = 12582912 bytes of padding, so
            // it is turned down for its size and not, as in the row above, because it cannot be
            // parsed.
            standin.answerExactly("POST", "/v1/vuzas/text",
                                  "{\"id\": \"big\", \"padding\": \"" + QByteArray(12 * 1024 * 1024, 'x') + "\"}");
        }) << "the service's answer was larger than the program accepts";
    }

    // A save that did not make a vuza says why on the page and keeps the
    // text; while the service works on it, Save says so and takes no
    // second text. Once the service is back, Save makes the vuza.
    void failedSaveIsShown()
    {
        QFETCH(Breakage, breakage);
        QFETCH(QString, reason);
        VuzaCreateFrame page(switcher.get(), nullptr);
        page.reset(false);
        page.show();
        auto* editor = page.findChild<QPlainTextEdit*>("editor");
        auto* save = page.findChild<QPushButton*>("but_save");
        auto* status = page.findChild<QLabel*>("lb_save_status");
        QVERIFY(status);
        QTest::keyClicks(editor, QStringLiteral("E=mc^2"));
        QVERIFY(status->isHidden());

        // Undoes all the breakages without asking which one was used. It is called midway to try
        // the save again, and by the guard on leaving, so a check that fails early does not leave
        // the fault to the next row.
        const auto mend = [this] {
            standin.service.clearFaults();
            standin.network.setProxy(QNetworkProxy());
            standin.network.clearConnectionCache();
            setNetworkAvailabilityCheck([] { return true; });
        };
        const auto mendOnExit = qScopeGuard(mend);
        breakage(standin);
        QSignalSpy failed(history.get(), &VuzasController::failedToCreateTextVuza);
        QTest::mouseClick(save, Qt::LeftButton);
        // With some breakages, such as no network, the failure can be reported during the click
        // itself. Then there is no saving state left to look at, and waiting for another signal
        // would time out.
        if (failed.isEmpty()) {
            QVERIFY(page.isSaving());
            QVERIFY(!save->isEnabled());
            QCOMPARE(save->text(), QStringLiteral("Saving..."));
            // A second save while the first is under way. It must be ignored, which the single
            // failure and the limit of one post below confirm.
            QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
            QVERIFY(failed.wait(15000));
        }
        QCOMPARE(failed.count(), 1);
        QTRY_VERIFY(status->isVisible());
        QVERIFY2(status->text().contains(reason), qPrintable(status->text()));
        QCOMPARE(editor->toPlainText(), QStringLiteral("E=mc^2"));
        QVERIFY(!page.isSaving());
        QCOMPARE(save->text(), QStringLiteral("Save"));
        QVERIFY(save->isEnabled());
        // Not exactly one, because a save without a network or through the dead proxy never
        // reaches the service and leaves 0.
        QVERIFY(textPosts() <= 1);

        mend();
        QSignalSpy created(history.get(), &VuzasController::showCreatedVuza);
        QTest::mouseClick(save, Qt::LeftButton);
        // The old message goes as soon as the new save starts, before the service has answered, so
        // it cannot be taken for the new result.
        QVERIFY(status->isHidden());
        QVERIFY(created.wait(15000));
        QVERIFY(!page.isSaving());
        QCOMPARE(editor->toPlainText(), QStringLiteral("E=mc^2"));
    }

    // -- the edit page --

    void editPageForm()
    {
        VuzaEditFrame page(switcher.get(), nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("VuzaEditFrame"));
        QCOMPARE(page.findChild<QPushButton*>("but_back")->toolTip(), QStringLiteral("Back"));
        QCOMPARE(page.findChild<QPushButton*>("but_settings")->toolTip(), QStringLiteral("Settings"));
        QCOMPARE(page.findChild<QPushButton*>("but_openoriginal")->text(), QStringLiteral("Open Original Image"));
        // The page does not leave or open a menu by itself; it only emits these signals, and its
        // owner acts on them.
        QSignalSpy back(&page, &VuzaEditFrame::WantBack);
        QSignalSpy menu(&page, &VuzaEditFrame::ShowContextMenu);
        page.show();
        QTest::mouseClick(page.findChild<QPushButton*>("but_back"), Qt::LeftButton);
        QTest::mouseClick(page.findChild<QPushButton*>("but_settings"), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
        QCOMPARE(menu.count(), 1);
    }

    // Tables and chemistry are centred, but only chemistry also asks for the maximum height. The
    // capitals in the second row show that the match ignores case, and the last two rows that
    // other text, even none, gets neither.
    void textLayouts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("center");
        QTest::addColumn<bool>("maxHeight");
        QTest::newRow("tabular") << "\\begin{tabular}{cc} a & b \\end{tabular}" << true << false;
        QTest::newRow("tabular, any case") << "\\BEGIN{TABULAR}{c} a \\end{tabular}" << true << false;
        QTest::newRow("chemistry") << "<smiles>CCO</smiles>" << true << true;
        QTest::newRow("chemistry block") << "```smiles\nC1=CC=CC=C1\n```" << true << true;
        QTest::newRow("plain") << "Some text with $x$." << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void textLayouts()
    {
        QFETCH(QString, text);
        QFETCH(bool, center);
        QFETCH(bool, maxHeight);
        // The function is static and depends on the text alone, so no page has to be loaded.
        const VuzaEditFrame::TextLayout layout = VuzaEditFrame::textLayout(text);
        QCOMPARE(layout.center, center);
        QCOMPARE(layout.maxHeight, maxHeight);
    }

    void loadingIsOneRenderNotAnEdit()
    {
        addVuza("e1", "x+1", "\\begin{tabular}{c} t \\end{tabular}", "https://images.example/e1.jpg");
        VuzaEditFrame page(switcher.get(), nullptr);
        QVERIFY(ready(page));
        // Made after ready(), so the count starts at 0 and the renders of loading the page itself
        // are left out.
        QSignalSpy applied(page.preview(), &WebViewWrapper::resultApplied);
        page.editText("e1");
        QCOMPARE(page.vuzaId(), QStringLiteral("e1"));
        QVERIFY(page.isTextMode());
        QCOMPARE(page.findChild<QPlainTextEdit*>("editor")->toPlainText(),
                 QStringLiteral("\\begin{tabular}{c} t \\end{tabular}"));
        QCOMPARE(page.findChild<QFrame*>("edit_border")->minimumHeight(), 100);
        // Filling the editor changes its text just as typing does. The page must not take that for
        // an edit, or there would be a second render here and a local change in the count below.
        QTRY_COMPARE(applied.count(), 1);
        QVERIFY(!page.preview()->isBusy());
        // Tabular text stands in the middle.
        QCOMPARE(renders(webOf(page)),
                 QVariantList{QVariant(QVariantList{"\\begin{tabular}{c} t \\end{tabular}", "center"})});
        QCOMPARE(history->localChangeCount(), 0);
        QVERIFY(page.findChild<QPushButton*>("but_openoriginal")->isVisibleTo(&page));

        // "Open Original Image" opens the picture in the browser.
        QTest::mouseClick(page.findChild<QPushButton*>("but_openoriginal"), Qt::LeftButton);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl("https://images.example/e1.jpg")});

        // An address of another kind is never opened.
        addVuza("e3", "z", "zed", "file:///etc/passwd");
        page.editText("e3");
        QTRY_COMPARE(applied.count(), 2);
        // catcher hears https only, so a file address would pass it unnoticed. The recorder takes
        // over the file scheme for this one click and must be uninstalled afterwards.
        UrlRecorder recorder;
        recorder.install({"file"});
        QTest::mouseClick(page.findChild<QPushButton*>("but_openoriginal"), Qt::LeftButton);
        recorder.uninstall();
        QVERIFY(recorder.opened.isEmpty());
        // Still the one address from the first click, so nothing was added by the second.
        QCOMPARE(catcher.urls.size(), 1);

        // A vuza without a picture hides it.
        addVuza("e2", "y", "why", QString());
        page.editLatex("e2");
        // isVisibleTo() asks whether the button would show if the page did, so the answer does not
        // depend on the window's own state.
        QVERIFY(!page.findChild<QPushButton*>("but_openoriginal")->isVisibleTo(&page));
        QTRY_COMPARE(applied.count(), 3);
        QCOMPARE(renders(webOf(page)).last(), QVariant(QVariantList{"\\[y\\]", "center"}));
    }

    void backAndSaveWaitForTheRender()
    {
        addVuza("e3", "a", "text", QString());
        VuzaEditFrame page(switcher.get(), nullptr);
        QVERIFY(ready(page));
        auto* back = page.findChild<QPushButton*>("but_back");
        auto* save = page.findChild<QPushButton*>("but_save");
        QSignalSpy applied(page.preview(), &WebViewWrapper::resultApplied);
        page.editLatex("e3");
        // The render starts within editLatex(), so the page is busy at once and both buttons must
        // already be grey below.
        QVERIFY(page.preview()->isBusy());
        // A freshly filled editor has its cursor at the start, where the typing would give "bca"
        // instead of "abc".
        page.findChild<QPlainTextEdit*>("editor")->moveCursor(QTextCursor::End);
        QVERIFY(!back->isEnabled());
        QVERIFY(!save->isEnabled());
        QTest::keyClicks(page.findChild<QPlainTextEdit*>("editor"), QStringLiteral("bc"));
        // The render of "a" and one follow-up. "\[ab\]" never reaches the page, because both keys
        // came while the first render was running.
        QTRY_COMPARE(applied.count(), 2);
        QVERIFY(!page.preview()->isBusy());
        QVERIFY(back->isEnabled());
        QVERIFY(save->isEnabled());
        QCOMPARE(renders(webOf(page)), (QVariantList{QVariantList{"\\[a\\]", "center"},
                                                      QVariantList{"\\[abc\\]", "center"}}));
    }

    void saveKeysOfTheEditPage_data()
    {
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("saves");
        QTest::newRow("LaTeX, Shift+Return") << false << int(Qt::ShiftModifier) << true;
        QTest::newRow("text, Ctrl+Return") << true << int(Qt::ControlModifier) << true;
        // Both modifiers together do not save, as on the text page: the page stays open and the
        // vuza keeps its old LaTeX.
        QTest::newRow("LaTeX, Shift+Ctrl+Return") << false << int(Qt::ShiftModifier | Qt::ControlModifier) << false;
    }

    void saveKeysOfTheEditPage()
    {
        QFETCH(bool, textMode);
        QFETCH(int, modifiers);
        QFETCH(bool, saves);
        // The history outlives the single rows, so each needs an id of its own. LaTeX with Shift
        // gives "k0" followed by 33554432, the number of Qt::ShiftModifier.
        const QString id = QStringLiteral("k%1%2").arg(textMode).arg(modifiers);
        addVuza(id, "q", "q text", QString());
        VuzaEditFrame page(switcher.get(), nullptr);
        page.show();
        QSignalSpy back(&page, &VuzaEditFrame::WantBack);
        textMode ? page.editText(id) : page.editLatex(id);
        auto* editor = page.findChild<QPlainTextEdit*>("editor");
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("+1"));
        QTest::keyClick(editor, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        // Checked without waiting: the page asks to go back during the key press and does not hold
        // the user until the service has taken the change.
        QCOMPARE(back.count(), saves ? 1 : 0);
        const VelquorVuzaPtr vuza = history->findVuza(id);
        if (!saves) {
            // The typed "+1" is only in the editor. Without a save the history is untouched, so
            // there is no request to look for either.
            QCOMPARE(history->vuzaLatex(vuza), QStringLiteral("q"));
            return;
        }
        // The edit shows at once and reaches the service.
        if (textMode) {
            QCOMPARE(history->vuzaText(vuza), QStringLiteral("q text+1"));
            // Saving in text mode leaves the vuza without LaTeX, so the former "q" does not stay
            // beside a text that has moved on.
            QCOMPARE(history->vuzaLatex(vuza), QString());
        } else {
            QCOMPARE(history->vuzaLatex(vuza), QStringLiteral("q+1"));
        }
        // The controller sends the change later, from the event loop, so the request has to be
        // waited for.
        QTRY_VERIFY(!patchOf(id).path.isEmpty());
        const standin::RecordedRequest patch = patchOf(id);
        QCOMPARE(patch.json().value(textMode ? "text" : "latex").toString(),
                 textMode ? QStringLiteral("q text+1") : QStringLiteral("q+1"));
    }

    // An edited formula keeps the delimiters its text had, on the page and
    // in the change the service is sent; a text without them takes the
    // inline delimiters of the setting.
    void editedLatexKeepsItsDelimiters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("edited");
        QTest::newRow("display, brackets") << "\\[q\\]" << "\\[q+1\\]";
        // White space between delimiters and formula is kept as well, here the two line breaks and
        // in the next row the two spaces.
        QTest::newRow("display, brackets on lines of their own") << "\\[\nq\n\\]" << "\\[\nq+1\n\\]";
        QTest::newRow("display, dollars") << "$$ q $$" << "$$ q+1 $$";
        QTest::newRow("inline, parentheses") << "\\(q\\)" << "\\(q+1\\)";
        QTest::newRow("inline, dollars") << "$q$" << "$q+1$";
        QTest::newRow("no delimiters") << "q" << "$q+1$";
        // Two formulas leave no single pair to keep, so this counts as a text without delimiters.
        // The whole text is replaced, including "and $r$".
        QTest::newRow("two formulas") << "$q$ and $r$" << "$q+1$";
    }

    void editedLatexKeepsItsDelimiters()
    {
        QFETCH(QString, text);
        QFETCH(QString, edited);
        // The id becomes part of the request path, so the row's name loses its spaces and commas:
        // "display, brackets" turns into "delim-display-brackets".
        const QString id = QStringLiteral("delim-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
        addVuza(id, "q", text, QString());
        VuzaEditFrame page(switcher.get(), nullptr);
        page.show();
        page.editLatex(id);
        auto* editor = page.findChild<QPlainTextEdit*>("editor");
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("+1"));
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(history->vuzaText(history->findVuza(id)), edited);
        QTRY_VERIFY(!patchOf(id).path.isEmpty());
        QCOMPARE(patchOf(id).json().value("text").toString(), edited);
        // One change carries both fields, the bare formula in "latex" and the same formula with
        // its delimiters in "text".
        QCOMPARE(patchOf(id).json().value("latex").toString(), QStringLiteral("q+1"));
    }

    // An id the store does not know: Save only goes back.
    void unknownVuzaSavesNothing()
    {
        addVuza("known", "k", "k", QString());
        VuzaEditFrame page(switcher.get(), nullptr);
        page.show();
        // A known vuza is opened first on purpose. If the failed editText() left its id in place,
        // the saves below would write to the wrong vuza.
        page.editLatex("known");
        page.editText("no-such-vuza");
        QVERIFY(page.vuzaId().isEmpty());
        const int changes = history->localChangeCount();
        QSignalSpy back(&page, &VuzaEditFrame::WantBack);
        QTest::mouseClick(page.findChild<QPushButton*>("but_save"), Qt::LeftButton);
        QTest::keyClick(page.findChild<QPlainTextEdit*>("editor"), Qt::Key_Return, Qt::ShiftModifier);
        // Once for the button and once for Shift+Return.
        QCOMPARE(back.count(), 2);
        QCOMPARE(history->localChangeCount(), changes);
        // Looks for a change filed under the empty id, which is what a save without this check of
        // the id would leave behind.
        QVERIFY(history->findLocalChange(QString()).id.isEmpty());

        // A real save afterwards is the only change the service sees.
        page.editLatex("known");
        QTest::keyClicks(page.findChild<QPlainTextEdit*>("editor"), QStringLiteral("2"));
        QTest::mouseClick(page.findChild<QPushButton*>("but_save"), Qt::LeftButton);
        QTRY_VERIFY(!patchOf(QStringLiteral("known")).path.isEmpty());
        // A change with an empty id would be sent to this path, with nothing after the last slash.
        for (const standin::RecordedRequest& request : standin.service.requests())
            QVERIFY2(request.path != QLatin1String("/v1/vuzas/"), qPrintable(request.method));
    }

    void clearForgetsTheVuza()
    {
        addVuza("c1", "c", "c", QString());
        VuzaEditFrame page(switcher.get(), nullptr);
        page.editLatex("c1");
        // Undoes both things that opening a vuza sets: the id, so that a later save has no target,
        // and the minimum height of 100, which goes back to 1.
        page.clear();
        QVERIFY(page.vuzaId().isEmpty());
        QCOMPARE(page.findChild<QFrame*>("edit_border")->minimumHeight(), 1);
    }
};

VELQUOR_TEST_MAIN(VuzaPagesTest)
#include "tst_vuzapages.moc"
