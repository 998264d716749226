// The vuza view on a page that answers with canned formats: which vuza is
// shown (pending renders, unchanged vuzas), the rows built for the result
// format, chemistry and tables, position and confidence, copies read back
// by another process, the copy event on deactivation, the CSV export, and
// keyboard row selection with its memory.
#include "apihandler.h"
#include "clientreports.h"
#include "imagecreator.h"
#include "lastrequestinfo.h"
#include "metatypes.h"
#include "provider.h"
#include "rowmemory.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "testmain.h"
#include "timerwait.h"
#include "signedinview.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "usersetting.h"
#include "vuzachatitemframe.h"
#include "webviewwrapper.h"
#include "palette.h"
#include "pdfconverteritemframe.h"
#include "pdflistitemframe.h"

#include "pagescript.h"

#include <QClipboard>
#include <QFile>
#include <QScrollBar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// The "Could not parse stylesheet" lines logged while it lives.
class SheetWarnings
{
public:
    // Qt takes a plain function pointer as message handler, so the list and the earlier handler
    // are static and shared by all objects of the class. Keep one alive at a time: a nested one
    // would store handle as its own previous, and the first message would then call itself without
    // end.
    SheetWarnings() { previous = qInstallMessageHandler(&SheetWarnings::handle); }
    ~SheetWarnings() { qInstallMessageHandler(previous); }
    // Outlives the object, so a test can close the scope and read the lines afterwards. Nothing
    // here empties it: clear it before each use, or lines from an earlier data row are counted
    // again.
    static inline QStringList seen;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Matching lines are recorded as well as passed on, so the test log still shows them where
        // they happened.
        if (message.contains(QLatin1String("Could not parse stylesheet")))
            seen.append(message);
        // On first use previous is still null between the handler being installed and the
        // constructor's assignment. A message from another thread in that moment is looked at but
        // not forwarded.
        if (previous)
            previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
};

using WidgetMaker = std::function<QWidget*(VuzaControllerSwitch*)>;

// One row of two cells. Used as the text of a vuza without LaTeX, it gives the text row (kind 1)
// and, when the page has a table-markdown format, a row of kind 8.
const QString kTable = QStringLiteral("\\begin{tabular}{|c|c|}\\hline a & b \\\\ \\hline\\end{tabular}");
// A fenced block, again used as text with empty LaTeX. The rows for the structure come from the
// formats the fake page is given, not from this string, so both have to be set for a chemistry
// case.
const QString kSmiles = QStringLiteral("```smiles\nCCO\n```");

// Builds the JSON the fake page hands to the view. A list of pairs instead of a map keeps the
// order and lets a type occur twice, which the tests of "the first value is copied" need. One pair
// tsv, x becomes {"formats":[{"type":"tsv","value":"x"}]}.
QString formatsJson(const QList<QPair<QString, QString>>& items)
{
    QJsonArray array;
    for (const auto& item : items)
        array.append(QJsonObject{{"type", item.first}, {"value", item.second}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"formats", array}}).toJson(QJsonDocument::Compact));
}

// Keeps the order of the rows, so comparing the result with a list checks which rows there are and
// how they are sorted at once.
QList<int> kindsOf(const QList<ResultRow>& rows)
{
    QList<int> kinds;
    for (const ResultRow& row : rows)
        kinds.append(row.kind);
    return kinds;
}

// Lists the tabs now in the widget, from left to right. A tab taken out is missing here, while one
// that is merely not current is still listed.
QStringList tabTexts(QTabWidget* tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts.append(tabs->tabText(i));
    return texts;
}

} // namespace

// Lets the function type be a test data column and be fetched from it. The macro specialises a Qt
// template, so it has to stand outside every namespace and ahead of the first addColumn with this
// type.
Q_DECLARE_METATYPE(WidgetMaker)

class TestVuzaViewFrame : public QObject
{
    Q_OBJECT

private:
    // Declared before the references below, which bind to its members. They refer to the smart
    // pointers themselves, so they see the controllers and the host once kit.start has made them,
    // and follow any later change.
    SignedInView kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    QNetworkAccessManager& network = kit.network;
    QString& accountId = kit.accountId;
    std::unique_ptr<VuzasController>& history = kit.history;
    std::unique_ptr<VuzaControllerSwitch>& switcher = kit.switcher;
    std::unique_ptr<ViewTestHost>& host = kit.host;
    // Plain pointers into the host, set in initTestCase after the kit has started. Before that
    // they are null, so no helper that uses them may run earlier.
    VuzaViewFrame* view = nullptr;
    Ui_LatexResultDialog* ui = nullptr;
    // Numbers the vuzas through the whole run and is not reset between tests, so ids do not
    // repeat. The solver failure test also raises it to get a new expression, which leaves a gap
    // in the ids but no clash.
    int serial = 0;
    // Made by the first data row of rowSelection and kept for the others, so that they step
    // through the rows of a vuza already on show.
    VelquorVuzaPtr selectionVuza;

    // Puts a new vuza in the history and returns the same object that the history was given. Each
    // is one later in time than the one before it, so the order of creation is the order in the
    // history: positionAtBothEnds counts on the last one added being last.
    VelquorVuzaPtr addVuza(const QString& latex, const QString& text, double confidence = 0.9,
                           const QString& imageUrl = QString())
    {
        ++serial;
        // Three digits with leading zeros: serial 7 gives the id vuza-007 and times ending in 607.
        // Tests that need the id of a vuza they did not keep rebuild it by the same pattern.
        auto vuza = std::make_shared<VelquorVuza>(QStringLiteral("vuza-%1").arg(serial, 3, 10, QChar('0')),
                                                  1767225600 + serial, 1767225600 + serial);
        vuza->latex = latex;
        vuza->text = text;
        vuza->confidence = confidence;
        vuza->imageUrl = imageUrl;
        history->addVuza(vuza, true);
        return vuza;
    }

    // The fake page gives whatever formats it holds when asked, while the
    // real page's follow its render. A render under way may have asked for
    // its formats already: it ends first, so that they stay its own and a
    // vuza of the same text shown next does not take the earlier ones.
    void setFormats(const QString& json)
    {
        // Both waits come before the first script runs, so no page gets new formats while an old
        // render may still ask for them. A failed QVERIFY here leaves this helper only: the test
        // is marked failed but its next line still runs.
        for (WebViewWrapper* bridge : {view->resultBridge(), view->dataBridge()})
            QVERIFY(QTest::qWaitFor([bridge] { return !bridge->isBusy(); }, 10000));
        // Turns the JSON text into a quoted JavaScript string. A JSON document can't hold a bare
        // string, so the text is wrapped in an array and the brackets are cut off again:
        // ["{\"formats\":[]}"] becomes "{\"formats\":[]}". The page thus holds text, not an
        // object.
        const QString script = QStringLiteral("window.formats = %1;")
                                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
        // Each page has a window object of its own, so the formats are set in all three. Left out
        // of one, that page would go on answering with what an earlier test gave it.
        for (QWebEngineView* page : {ui->web, ui->data_result_view, ui->result_view})
            evaluate(page, script);
    }

    // Shows the vuza and waits until its formats are handled and the page
    // is idle.
    bool show(const VelquorVuzaPtr& vuza)
    {
        // The view may put the vuza off until a render in flight ends, so the call alone proves
        // nothing. Asked again for the vuza already on show, the conditions hold at once and this
        // returns without a new render.
        view->showVuza(vuza);
        // Both parts are needed: formats may still be marked received for the vuza before, and the
        // id changes before the new formats are in. A page that gives no formats runs into the
        // timeout, so tests of that case call showVuza themselves.
        if (!QTest::qWaitFor([&] { return view->currentVuzaId() == vuza->id && view->hasFormatsReceived(); }, 10000))
            return false;
        // Formats can arrive before the page is done. A test that went on while it is busy would
        // have its next vuza put off. With both waits, a failing call takes up to 20 seconds.
        return QTest::qWaitFor([&] { return !view->resultBridge()->isBusy(); }, 10000);
    }

    // Sends what the client still holds back, then picks this account's entries with the given
    // event name. The flush has to come first, or a report made a moment ago would be missed. The
    // entries are copied, so callers use them after the lock is gone.
    QList<QJsonObject> flushedEntries(const QString& event)
    {
        APIHandler::flushLogs();
        auto guard = state.lock();
        QList<QJsonObject> entries;
        for (const QJsonObject& entry : state.area<standin::ClientReports>().logEntriesOf(accountId))
            if (entry.value("event").toString() == event)
                entries.append(entry);
        return entries;
    }

    // Flushes before it clears: a report still waiting in the client would otherwise arrive after
    // the clearing and be counted by the next flushedEntries. The entries of all accounts go, not
    // just this one's.
    void clearReports()
    {
        APIHandler::flushLogs();
        auto guard = state.lock();
        state.area<standin::ClientReports>().logEntries.clear();
    }

    // Changes the index directly, without a click. A text that no tab has leaves the current tab
    // as it is and reports nothing, and choosing the tab already current gives no change signal,
    // so tests leave a tab before they enter it again.
    void selectTab(const QString& text)
    {
        for (int i = 0; i < ui->tab_scanResult->count(); ++i)
            if (ui->tab_scanResult->tabText(i) == text)
                ui->tab_scanResult->setCurrentIndex(i);
    }

private slots:
    // One host serves nearly all tests. The badge time of a minute keeps "COPIED" up while a test
    // looks at it; a test that shortens it has to set it back. An active window is required
    // because several tests check the focus.
    void initTestCase()
    {
        QVERIFY(kit.start(QStringLiteral("viewer@velquor.example")));
        view = host->view;
        ui = view->form();
        view->setCopiedTimeout(60000);
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
    }

    void cleanupTestCase() { kit.stop(); }

    // Runs before each test and again before each of its data rows. It puts back the remembered
    // tab, auto-copy, the remembered rows, the result format and the page's formats, so a test
    // that ended early doesn't change the next one.
    void init()
    {
        // Other programs on the shared display may hold the focus for a
        // while: ask for it back, the tests that need it check it.
        if (!host->isActiveWindow()) {
            host->activateWindow();
            (void)QTest::qWaitForWindowActive(host.get());
        }
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        settings::kAutocopyVuza.setValue(false);
        utils::setLastSelectedRows(utils::ROW_MEMORY());
        // Comes ahead of setFormats on purpose: a new format may render the vuza on show again,
        // and setFormats waits for that render to end before it swaps what the page answers.
        view->setResultFormat(utils::ResultFormat());
        setFormats(formatsJson({{"mathml", "<math>x</math>"}}));
    }

    // The forms' sheets are whole before the style reads them: nothing is
    // logged, no placeholder is left, and the frames they outline are drawn.
    void sheetsAreWholeWhenRead_data()
    {
        // The column holds functions, not widgets, so that each widget is built inside the test,
        // with the message handler already in place. A widget built here would have logged its
        // warnings too early to be seen.
        QTest::addColumn<WidgetMaker>("make");
        QTest::addColumn<QString>("outlined"); // a widget whose border line is drawn in the separator colour
        QTest::newRow("vuza view") << WidgetMaker([](VuzaControllerSwitch* s) -> QWidget* {
            return new VuzaViewFrame(s, nullptr, QUrl("qrc:/fake/viewpage.html"));
        }) << QString();
        QTest::newRow("chat row") << WidgetMaker([](VuzaControllerSwitch*) -> QWidget* {
            return VuzaChatItemFrame::createResponseItem(nullptr, "an answer");
        }) << QString();
        QTest::newRow("PDF list row") << WidgetMaker([](VuzaControllerSwitch*) -> QWidget* {
            return new PdfListItemFrame;
        }) << "horizontalWidget";
        QTest::newRow("conversion row") << WidgetMaker([](VuzaControllerSwitch*) -> QWidget* {
            return new PdfConverterItemFrame;
        }) << "horizontalWidget";
    }

    // Builds and shows the widget under the handler, then looks at three things: the lines logged,
    // the sheet texts of the widget tree, and one drawn pixel of the outline where the data row
    // names a frame.
    void sheetsAreWholeWhenRead()
    {
        QFETCH(WidgetMaker, make);
        QFETCH(QString, outlined);
        // The list is static and still holds the lines of the data row before.
        SheetWarnings::seen.clear();
        std::unique_ptr<QWidget> widget;
        {
            // Covers both the making and the first showing, since Qt may parse a sheet only when
            // the widget is polished for display. The widget is held outside this block because
            // the checks after it still need it.
            const SheetWarnings warnings;
            widget.reset(make(switcher.get()));
            widget->resize(700, widget->sizeHint().height());
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        }
        QCOMPARE(SheetWarnings::seen, QStringList());
        // findChildren leaves out the widget it is called on, so that one is added by hand.
        QList<QWidget*> all = widget->findChildren<QWidget*>();
        all.append(widget.get());
        for (QWidget* w : all)
            QVERIFY2(!w->styleSheet().contains(QLatin1String("@BRAND")) && !w->styleSheet().contains(QLatin1String("%1")),
                     qPrintable(w->objectName() + ": " + w->styleSheet()));
        if (outlined.isEmpty())
            return;
        auto* frame = widget->findChild<QWidget*>(outlined);
        QVERIFY(frame);
        const QImage picture = frame->grab().toImage();
        // Reads the middle of the bottom pixel row: in a picture of 700 by 40 that is the point
        // 350, 39. The picture's own size is used, not the frame's, so the point stays right on a
        // scaled display. Comparing names leaves the alpha out.
        QCOMPARE(QColor(picture.pixel(picture.width() / 2, picture.height() - 1)).name(), styles::SEPARATOR.name());
    }

    // The constructor has to throw here, so a caller never gets a view without its controllers.
    void nullSwitchIsRefused()
    {
        QVERIFY_EXCEPTION_THROWN(VuzaViewFrame(nullptr, nullptr, QUrl("qrc:/fake/viewpage.html")),
                                 std::runtime_error);
    }

    // The rows read as a rule: kind 0 needs LaTeX, kind 1 needs text, and kinds 2, 3 and 4 need
    // LaTeX as well as their switch for display, numbered and custom. So "text only" gives kind 1
    // alone with all three switched on.
    void rowsFollowTheResultFormat_data()
    {
        QTest::addColumn<QString>("latex");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QList<int>>("kinds");
        QTest::newRow("default") << "x^2" << "$x^2$" << true << true << false << QList<int>{0, 1, 2, 3};
        QTest::newRow("all three") << "x^2" << "$x^2$" << true << true << true << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("none") << "x^2" << "$x^2$" << false << false << false << QList<int>{0, 1};
        QTest::newRow("custom only") << "x^2" << "$x^2$" << false << false << true << QList<int>{0, 1, 4};
        QTest::newRow("latex without text") << "y" << "" << true << false << false << QList<int>{0, 2};
        QTest::newRow("text only") << "" << "plain words" << true << true << true << QList<int>{1};
    }

    void rowsFollowTheResultFormat()
    {
        QFETCH(QString, latex);
        QFETCH(QString, text);
        QFETCH(bool, display);
        QFETCH(bool, numbered);
        QFETCH(bool, custom);
        QFETCH(QList<int>, kinds);
        utils::ResultFormat format;
        format.nonNumbered = display;
        format.numbered = numbered;
        format.custom = custom;
        format.customStart = "<<";
        format.customEnd = ">>";
        // With this value the display row is wrapped in \[ and \]; the default gives $$, as the
        // test of the copy report shows.
        format.blockDelim = 1;
        view->setResultFormat(format);
        const auto vuza = addVuza(latex, text);
        QVERIFY(show(vuza));
        QCOMPARE(kindsOf(view->resultRows()), kinds);
        // Three places come before the rows in the selection, so row i is remembered as i + 3.
        // Four rows make 7 places, numbered 0 to 6. Every test that sets or reads resultRow relies
        // on this offset.
        QCOMPARE(view->selectableResultRows(), kinds.size() + 3);
        for (const ResultRow& row : view->resultRows()) {
            // The flag is set on all rows but the text row.
            QCOMPARE(row.flagA, row.kind != 1);
            if (row.kind == 2)
                QCOMPARE(row.text, QStringLiteral("\\[\n%1\n\\]").arg(latex));
            if (row.kind == 4)
                QCOMPARE(row.text, QStringLiteral("<<\n%1\n>>").arg(latex));
        }
        QCOMPARE(tabTexts(ui->tab_scanResult), (QStringList{"OCR", "Data", "Solver", "VuzaChat"}));
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_result);
    }

    // Asks for three vuzas in a row while the page is busy with the first. The view keeps one
    // waiting vuza, and a later request replaces it, so the middle one is never rendered.
    void onlyTheLastAskedVuzaShows()
    {
        const auto a = addVuza("a_1", "$a_1$");
        const auto b = addVuza("b_2", "$b_2$");
        const auto c = addVuza("c_3", "$c_3$");
        QVERIFY(show(addVuza("z", "$z$")));
        // Done with the page idle after the vuza before, so the calls recorded from here on belong
        // to the three vuzas of this test.
        evaluate(ui->web, "window.calls = [];");
        view->showVuza(a);
        // A precondition of the test: on an idle page the second vuza would render at once and
        // nothing would be waiting.
        QVERIFY(view->resultBridge()->isBusy());
        view->showVuza(b);
        view->showVuza(c);
        // The two later requests have not touched what is on show: the id changes when the waiting
        // vuza's turn comes, not when it is asked for.
        QCOMPARE(view->currentVuzaId(), a->id);
        QTRY_COMPARE_WITH_TIMEOUT(view->currentVuzaId(), c->id, 10000);
        QTRY_VERIFY(view->hasFormatsReceived() && !view->resultBridge()->isBusy());
        const QString calls = evaluate(ui->web, "JSON.stringify(window.calls)").toString();
        QVERIFY(calls.contains("a_1"));
        QVERIFY(calls.contains("c_3"));
        // The step that proves the replacement: a queue would end on the same vuza but would have
        // rendered this one on the way.
        QVERIFY(!calls.contains("b_2"));
        QCOMPARE(view->resultRows().first().text, QStringLiteral("c_3"));
    }

    // The view reports a new vuza from the global record of the last request and then empties that
    // record. A second showing of the same vuza must do neither.
    void unchangedVuzaSendsNoEvent()
    {
        clearReports();
        const auto vuza = addVuza("q", "$q$");
        // Fills the record as a finished request for this vuza would. It is a function because the
        // first showing empties the record and the second needs it full again, to tell "not
        // reported" from "nothing to report".
        auto stamp = [&] {
            VelquorAPI::lastRequestInfo.requestId = "request-1";
            VelquorAPI::lastRequestInfo.vuzaId = vuza->id;
            VelquorAPI::lastRequestInfo.statusCode = 200;
            VelquorAPI::lastRequestInfo.inputType = "crop";
            VelquorAPI::lastRequestInfo.sendClock = 1;
            VelquorAPI::lastRequestInfo.replyClock = 2;
            VelquorAPI::lastRequestInfo.renderStartClock = 3;
            VelquorAPI::lastRequestInfo.serverReadRequestBodyMs = 4;
            VelquorAPI::lastRequestInfo.serverOcrApiResponseMs = 5;
        };
        stamp();
        QVERIFY(show(vuza));
        QCOMPARE(flushedEntries("create_vuza").size(), 1);
        // A status of -1 and an empty id are the emptied record, which keeps one request from
        // being reported twice.
        QCOMPARE(VelquorAPI::lastRequestInfo.statusCode, -1);
        QVERIFY(VelquorAPI::lastRequestInfo.requestId.isEmpty());
        clearReports();
        stamp();
        view->showVuza(vuza);
        QCOMPARE(flushedEntries("create_vuza").size(), 0);
        // Still 200: the record was left alone, so the unchanged vuza returned before the
        // reporting step.
        QCOMPARE(VelquorAPI::lastRequestInfo.statusCode, 200);
        // Empties the record by hand, since this time the view didn't, and the next vuza shown
        // should not find it full.
        VelquorAPI::lastRequestInfo = VelquorAPI::LastRequestInfo();
    }

    // Without further formats the Data tab would be empty and is taken out. With a MOL it stays,
    // holding the "Open DOCX" row (kind 9) alone. The InChI is given with an empty value to show
    // that an empty format makes no row.
    void chemistryDropsData_data()
    {
        QTest::addColumn<QString>("formats");
        QTest::addColumn<QList<int>>("resultKinds");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QList<int>>("dataKinds");
        QTest::newRow("smiles only") << formatsJson({{"smiles", "CCO"}}) << QList<int>{1, 5}
                                     << QStringList{"OCR", "Solver", "VuzaChat"} << QList<int>{};
        QTest::newRow("smiles and mol") << formatsJson({{"smiles", "CCO"}, {"mol", "M  END"}, {"inchi", ""}})
                                        << QList<int>{1, 5, 7} << QStringList{"OCR", "Data", "Solver", "VuzaChat"}
                                        << QList<int>{9};
    }

    // The MOL goes among the result rows, as kind 7 under the SMILES of kind 5, and not into the
    // Data tab.
    void chemistryDropsData()
    {
        QFETCH(QString, formats);
        QFETCH(QList<int>, resultKinds);
        QFETCH(QStringList, tabs);
        QFETCH(QList<int>, dataKinds);
        setFormats(formats);
        QVERIFY(show(addVuza("", kSmiles)));
        QCOMPARE(kindsOf(view->resultRows()), resultKinds);
        QCOMPARE(tabTexts(ui->tab_scanResult), tabs);
        QCOMPARE(kindsOf(view->dataRowList()), dataKinds);
        QStringList headings;
        // The copied badges of the rows are labels too and are left out, so only the headings
        // remain.
        for (QLabel* label : ui->latexresult_widget->findChildren<QLabel*>())
            if (label->text() != "COPIED")
                headings.append(label->text());
        QVERIFY(headings.contains("VMD"));
        QVERIFY(headings.contains("SMILES"));
        QCOMPARE(headings.contains("MOL"), resultKinds.contains(7));
        QVERIFY(ui->but_copy_tsv->isHidden() && ui->but_export_csv->isHidden() && ui->but_copy_mathml_word->isHidden());
        if (resultKinds.contains(7))
            QCOMPARE(view->resultRows().last().formatKey(), QStringLiteral("mol"));
    }

    // The page gives the formats in one order and the view lists them in its own: the CSV row
    // (kind 16) stands right under "Open DOCX" though the TSV came first. The Markdown of the
    // table goes to the result rows as kind 8.
    void tableResult()
    {
        setFormats(formatsJson({{"tsv", "a\tb"},
                                {"csv", "a,b"},
                                {"table-markdown", "| a | b |"},
                                {"mathmlword", "<math>w</math>"},
                                {"html", "<table></table>"}}));
        QVERIFY(show(addVuza("", kTable)));
        QCOMPARE(kindsOf(view->resultRows()), (QList<int>{1, 8}));
        QVERIFY(view->resultRows().last().noEdit);
        // A row that can't be edited has a null button, not a hidden one, so code that walks the
        // rows has to check before using it.
        QVERIFY(!view->resultRows().last().editButton);
        QCOMPARE(kindsOf(view->dataRowList()), (QList<int>{9, 16, 10, 14, 15}));
        QVERIFY(!ui->but_copy_tsv->isHidden());
        QVERIFY(!ui->but_export_csv->isHidden());
        QVERIFY(ui->but_copy_mathml_word->isHidden()); // not for tables
    }

    // A view whose page has loaded, before any result: the page has met the
    // common kinds of result (display maths with the common constructs,
    // Markdown with maths, a table) and then shows nothing; the view asked
    // for no size and built no rows.
    void pagePreparedBeforeTheFirstResult()
    {
        // Needs a host of its own: the shared one has shown vuzas already, and its page no longer
        // has only the calls made at loading.
        ViewTestHost fresh(switcher.get(), QUrl(QStringLiteral("qrc:/fake/viewpage.html")));
        fresh.show();
        QTRY_VERIFY_WITH_TIMEOUT(fresh.view->resultBridge()->isLoaded(), 30000);
        QWebEngineView* page = fresh.view->form()->web;
        // Waits for at least six calls, and the count is then compared with exactly six, so both a
        // missing call and an extra one are caught.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, QStringLiteral("window.calls.length")).toInt() >= 6, 10000);
        const QVariantList calls = evaluate(page, QStringLiteral("window.calls")).toList();
        QStringList texts;
        for (const QVariant& call : calls)
            texts << call.toMap().value(QStringLiteral("text")).toString();
        QCOMPARE(texts.size(), 6);
        for (int i = 0; i < 3; ++i)
            QVERIFY(texts.at(i).startsWith(QStringLiteral("\\[")));
        // Looked for in the three display formulas together: each construct has to occur in one of
        // them, whichever that is.
        for (const char* construct : {"\\sum_", "\\sqrt", "\\begin{array}", "\\alpha"})
            QVERIFY2(texts.mid(0, 3).join(QString()).contains(QLatin1String(construct)), construct);
        QVERIFY(texts.at(3).contains(QStringLiteral("\\(")));
        QVERIFY(texts.at(4).startsWith(QStringLiteral("\\begin{tabular}")));
        // The last call has an empty text. It wipes the table drawn before it, and that is why the
        // page ends up blank in the check that follows.
        QCOMPARE(texts.at(5), QString());
        QCOMPARE(evaluate(page, QStringLiteral("document.getElementById('preview-content').textContent")).toString(),
                 QString());
        QVERIFY(fresh.sizes.isEmpty());
        QVERIFY(fresh.view->resultRows().isEmpty());
        QVERIFY(!fresh.view->resultBridge()->isBusy());
    }

    // The picture page shares the result page's renderer. It loads once the
    // result page has been left alone a while: neither at the warm-up's end
    // nor with a result that comes right after it, which renders alone.
    void picturePageLoadsOnceTheResultPageIsLeftAlone()
    {
        ViewTestHost fresh(switcher.get(), QUrl(QStringLiteral("qrc:/fake/viewpage.html")));
        WebViewWrapper* picture = fresh.view->renderer()->bridge();
        // Set up before the host is shown, or a quick warm-up could end unseen and the wait would
        // run out.
        QSignalSpy warmedUp(fresh.view->resultBridge(), &WebViewWrapper::warmedUp);
        fresh.show();
        QVERIFY(warmedUp.wait(30000));
        QVERIFY(!picture->isLoadStarted());
        // Starts as true so that the check below can't pass unless the view asked for a size and
        // the picture page had not begun to load at that moment.
        bool loadingAtSize = true;
        // Looks at the picture page from within the signal. Looking after the wait would be too
        // late: by then the page may rightly have started.
        connect(fresh.view, &VuzaViewFrame::UpdateSize, &fresh, [&] { loadingAtSize = picture->isLoadStarted(); });
        fresh.view->showVuza(addVuza(QStringLiteral("x^2"), QStringLiteral("$$x^2$$")));
        QTRY_VERIFY(!fresh.sizes.isEmpty());
        QVERIFY(!loadingAtSize);
        QTRY_VERIFY_WITH_TIMEOUT(picture->isLoaded(), 30000);
    }

    // Each kind of result comes up whole: when the view first asks the
    // window for its size, the rows, the TSV button and the other formats
    // are there, from one render of the result view.
    void resultComesUpWhole_data()
    {
        // The equation case runs on the default format, which has display and numbered on, hence
        // four rows. The table case needs both formats: the TSV brings its button, the
        // table-markdown its second row.
        QTest::addColumn<QString>("latex");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("formats");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<bool>("tsvButton");
        const QString equation = formatsJson({{"mathml", "<math>x</math>"}, {"mathmlword", "<math>w</math>"}});
        QTest::newRow("display LaTeX") << "x^2" << "$$x^2$$" << equation << QList<int>{0, 1, 2, 3} << false;
        QTest::newRow("Markdown") << "" << "Some *text* and $x$" << equation << QList<int>{1} << false;
        QTest::newRow("table") << "" << kTable
                               << formatsJson({{"tsv", "a\tb"}, {"table-markdown", "| a | b |"}})
                               << QList<int>{1, 8} << true;
    }

    // Takes a snapshot of the view each time it asks for a size and judges the first one. A view
    // that asked too early would show fewer rows there, even if all were right by the end.
    void resultComesUpWhole()
    {
        QFETCH(QString, latex);
        QFETCH(QString, text);
        QFETCH(QString, formats);
        QFETCH(QList<int>, kinds);
        QFETCH(bool, tsvButton);
        setFormats(formats);
        // What the view still does for the vuza shown before (the result
        // format given anew between the cases renders it again) is over.
        QTRY_VERIFY(!view->resultBridge()->isBusy());
        evaluate(ui->web, QStringLiteral("window.calls = []; 0"));
        const VelquorVuzaPtr vuza = addVuza(latex, text);
        QList<QList<int>> kindsAtSize;
        QList<bool> formatsAtSize, tsvAtSize;
        // Sizes asked for another vuza are passed over, as the signal may still come for the one
        // shown before. The values are read inside the handler because the view goes on changing
        // after it.
        const QMetaObject::Connection sized = connect(view, &VuzaViewFrame::UpdateSize, this, [&] {
            if (view->currentVuzaId() != vuza->id)
                return;
            kindsAtSize << kindsOf(view->resultRows());
            formatsAtSize << view->hasFormatsReceived();
            tsvAtSize << !ui->but_copy_tsv->isHidden();
        });
        // The handler writes to local variables and its context is the test object, which outlives
        // them. It has to be cut off on every way out, including a failed check.
        const auto disconnect = qScopeGuard([&] { QObject::disconnect(sized); });
        QVERIFY(show(vuza));
        QTRY_VERIFY(!kindsAtSize.isEmpty());
        // One call in all: the vuza was not rendered a second time to get its formats.
        QCOMPARE(evaluate(ui->web, QStringLiteral("window.calls.length")).toInt(), 1);
        QCOMPARE(kindsAtSize.first(), kinds);
        QVERIFY(formatsAtSize.first());
        QCOMPARE(tsvAtSize.first(), tsvButton);
    }

    // A page still busy with the vuza shown before gives that vuza's
    // formats: the rows of the vuza on show come from its own render.
    void formatsOfAnotherVuzaAreNotTaken()
    {
        // Both vuzas have the same text on purpose, so the view can't tell a late answer from the
        // right one by comparing texts.
        setFormats(formatsJson({{"tsv", "new\tvuza"}}));
        QVERIFY(show(addVuza("", kTable)));
        const VelquorVuzaPtr next = addVuza("", kTable);
        // Starts the second vuza without waiting. The old formats are then sent by hand, as if a
        // render of the first had answered late, while the new render is still under way.
        view->showVuza(next);
        emit view->dataBridge()->getNonLatexFormats(
            QJsonDocument::fromJson(formatsJson({{"tsv", "old\tvuza"}}).toUtf8()).object());
        QVERIFY(show(next));
        // Had the early answer been taken, the button would copy the value with "old" in it.
        QTest::mouseClick(ui->but_copy_tsv, Qt::LeftButton);
        QCOMPARE(readClipboard(), QByteArray("new\tvuza"));
    }

    void csvButtonFollowsTheShownFormats()
    {
        // This choice belongs to the program, not to the view, so it is set back to shown at the
        // end.
        utils::setFormatShown("csv", false);
        setFormats(formatsJson({{"tsv", "a\tb"}, {"csv", "a,b"}}));
        QVERIFY(show(addVuza("", kTable)));
        QVERIFY(!ui->but_copy_tsv->isHidden());
        QVERIFY(ui->but_export_csv->isHidden());
        utils::setFormatShown("csv", true);
    }

    void positionAtBothEnds()
    {
        // Empties the history so that the position counts this test's three vuzas and none from
        // the tests before.
        history->clear();
        const auto first = addVuza("p_1", "");
        addVuza("p_2", "");
        const auto last = addVuza("p_3", "");
        QVERIFY(show(last));
        QCOMPARE(ui->lb_index->text(), QStringLiteral("3 / 3"));
        QVERIFY(!ui->but_next->isEnabled() && !ui->but_last->isEnabled());
        QVERIFY(ui->but_first->isEnabled() && ui->but_prev->isEnabled());
        // At the end there is nothing further: the call returns without a new render, so the id
        // can be checked at once. The same holds for prevVuza on the first one.
        view->nextVuza();
        QCOMPARE(view->currentVuzaId(), last->id);
        QTest::mouseClick(ui->but_first, Qt::LeftButton);
        QTRY_COMPARE(view->currentVuzaId(), first->id);
        // The page has to be idle before the next step, or the vuza asked for next would be put
        // off and the label would still be the old one.
        QTRY_VERIFY(!view->resultBridge()->isBusy());
        QCOMPARE(ui->lb_index->text(), QStringLiteral("1 / 3"));
        QVERIFY(!ui->but_first->isEnabled() && !ui->but_prev->isEnabled());
        view->prevVuza();
        QCOMPARE(view->currentVuzaId(), first->id);
        view->nextVuza();
        // The middle vuza was not kept, so its id is rebuilt. With the three numbered 12, 13 and
        // 14, serial is 14 and the middle one is vuza-013.
        QTRY_COMPARE(view->currentVuzaId(), QStringLiteral("vuza-%1").arg(serial - 1, 3, 10, QChar('0')));
        QTRY_VERIFY(!view->resultBridge()->isBusy());
        QCOMPARE(ui->lb_index->text(), QStringLiteral("2 / 3"));
    }

    // The bar shows whole percents, so 0.37 gives 37. A confidence of -1 is not clipped to 0: the
    // bar is full and takes a colour that neither of the other two cases has.
    void confidenceBar_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("colour");
        QTest::newRow("-1") << -1.0 << 100 << "#7d829c";
        QTest::newRow("0.37") << 0.37 << 37 << "#f1c12c";
        QTest::newRow("0.9") << 0.9 << 90 << "#66d945";
    }

    void confidenceBar()
    {
        QFETCH(double, confidence);
        QFETCH(int, value);
        QFETCH(QString, colour);
        QVERIFY(show(addVuza("c", "$c$", confidence)));
        QCOMPARE(ui->conf_stack->currentIndex(), 0);
        QCOMPARE(ui->confidence_progress->value(), value);
        QVERIFY(ui->confidence_progress->styleSheet().contains(colour));
    }

    // The longer text goes well past a thousand characters, so a copy cut at a length fit for
    // display would be noticed.
    void copiesReachOtherProgramsWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short") << 12;
        QTest::newRow("past 1000") << 1500;
    }

    void copiesReachOtherProgramsWhole()
    {
        QFETCH(int, length);
        QString text;
        // The letters run from a to z and start over, with a space at each fiftieth place: index
        // 25 is z, 26 is a again and 49 is a space. A missing or repeated stretch would therefore
        // show in the comparison.
        for (int i = 0; i < length; ++i)
            text.append(QChar(i % 50 == 49 ? ' ' : QChar('a' + i % 26)));
        // Two letters outside ASCII at the very end check the encoding and that the tail arrived.
        text.append(QStringLiteral(" \u00e9\u03b1"));
        QVERIFY(show(addVuza("x+1", text)));
        const ResultRow row = view->resultRows().at(1);
        QCOMPARE(row.kind, 1);
        QTest::mouseClick(row.copyButton, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), text);
        QVERIFY(!row.copiedLabel->isHidden());
        QCOMPARE(view->lastCopiedFormat().format, QStringLiteral("text"));
        // The report keeps kind 0 for a copy from this row; the MathML button below the result
        // gives 1.
        QCOMPARE(view->lastCopiedFormat().kind, 0);
        QCOMPARE(view->lastCopiedFormat().delimiter, QString()); // the text row's own: none
        // The text row is the second, index 1, and three places come before the rows: 1 + 3 = 4.
        QCOMPARE(utils::lastSelectedRows().resultRow, 4);
        QVERIFY(row.lineEdit->hasFocus());
    }

    // Two values of each type are given and the buttons take the first. Their format names end in
    // _ocr, which tells a copy made by a button from one made by a row of the same type.
    void tableButtonsCopyTheirFirstValue()
    {
        setFormats(formatsJson({{"tsv", "first\ttsv"}, {"tsv", "second"}, {"mathmlword", "<math>one</math>"},
                                {"mathmlword", "<math>two</math>"}}));
        QVERIFY(show(addVuza("", "$$\\begin{array}{cc} a & b \\end{array}$$")));
        QVERIFY(!ui->but_copy_tsv->isHidden());
        QVERIFY(!ui->but_copy_mathml_word->isHidden());
        QTest::mouseClick(ui->but_copy_tsv, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("first\ttsv"));
        QCOMPARE(view->lastCopiedFormat().format, QStringLiteral("tsv_ocr"));
        QVERIFY(!ui->lb_copied_data->isHidden());
        QTest::mouseClick(ui->but_copy_mathml_word, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("<math>one</math>"));
        QCOMPARE(view->lastCopiedFormat().format, QStringLiteral("mathmlword_ocr"));
        QCOMPARE(view->lastCopiedFormat().kind, 1);
        // The MathML button is one of the three places before the rows, so its number is below 3.
        QCOMPARE(utils::lastSelectedRows().resultRow, 1);
    }

    // The shorter time is set before the click. The long one is put back at the end, since later
    // tests look at the badge after slower steps.
    void badgeGoesAfterTheTimeout()
    {
        QVERIFY(show(addVuza("b", "$b$")));
        view->setCopiedTimeout(200);
        const ResultRow row = view->resultRows().first();
        QTest::mouseClick(row.copyButton, Qt::LeftButton);
        QVERIFY(!row.copiedLabel->isHidden());
        QTRY_VERIFY(row.copiedLabel->isHidden());
        view->setCopiedTimeout(60000);
    }

    // The delimiter follows the row: $ for inline LaTeX, none for text, $$ for display with the
    // default format, and the name of the environment for the numbered one.
    void deactivationReportsTheLastCopyOnce_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("latex row") << 0 << QJsonObject{{"format", "latex"}, {"delimiter", "$"}};
        QTest::newRow("text row") << 1 << QJsonObject{{"format", "text"}, {"delimiter", ""}};
        QTest::newRow("display row") << 2 << QJsonObject{{"format", "latex_block"}, {"delimiter", "$$"}};
        QTest::newRow("numbered row") << 3 << QJsonObject{{"format", "latex_block_numbered"}, {"delimiter", "equation"}};
    }

    void deactivationReportsTheLastCopyOnce()
    {
        QFETCH(int, row);
        QFETCH(QJsonObject, data);
        QVERIFY(show(addVuza("d", "$d$")));
        clearReports();
        // Copies a different row first, so that two copies precede the event and only the later
        // one may be reported. For the text row that is row 0, for the others row 1.
        QTest::mouseClick(view->resultRows().at(row == 1 ? 0 : 1).copyButton, Qt::LeftButton);
        QTest::mouseClick(view->resultRows().at(row).copyButton, Qt::LeftButton);
        // The event is sent straight to the view, so the test doesn't depend on another window
        // taking the focus.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(view, &deactivate);
        QList<QJsonObject> events = flushedEntries("copy_to_clipboard");
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().value("data").toObject(), data);
        // The record is emptied once it has been reported. That is what keeps the second
        // deactivation, with no copy in between, silent.
        QVERIFY(view->lastCopiedFormat().isEmpty());
        clearReports();
        QApplication::sendEvent(view, &deactivate);
        QCOMPARE(flushedEntries("copy_to_clipboard").size(), 0);
    }

    // The key is missing from the data here, whereas a text row reports it with an empty value. A
    // reader of the reports has to tell the two apart.
    void dataRowCopyReportsNoDelimiter()
    {
        setFormats(formatsJson({{"mathml", "<math>m</math>"}}));
        QVERIFY(show(addVuza("m", "$m$")));
        QCOMPARE(kindsOf(view->dataRowList()), (QList<int>{9, 11}));
        clearReports();
        selectTab("Data");
        QTest::mouseClick(view->dataRowList().at(1).copyButton, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("<math>m</math>"));
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(view, &deactivate);
        const QList<QJsonObject> events = flushedEntries("copy_to_clipboard");
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().value("data").toObject(), (QJsonObject{{"format", "mathml"}}));
        selectTab("OCR");
    }

    // Goes through four answers to the file question with one view: a good path, a good path from
    // the row, a path in a missing folder, and none.
    void csvExport()
    {
        QTemporaryDir dir;
        setFormats(formatsJson({{"csv", "\u00e9,b\n1,2"}, {"csv", "second"}}));
        QVERIFY(show(addVuza("", kTable)));
        QString proposed;
        QString answer = dir.filePath("table.csv");
        // The question is replaced by a function that notes what was proposed and gives back the
        // current answer. It holds references to local variables, so it has to be taken out again
        // before the test ends.
        view->setSaveFileQuestion([&](QWidget*, const QString& caption, const QString& path, const QString& filter) {
            proposed = caption + "|" + path + "|" + filter;
            return answer;
        });
        QTest::mouseClick(ui->but_export_csv, Qt::LeftButton);
        QVERIFY(proposed.startsWith("Export CSV|"));
        QVERIFY(proposed.endsWith("/Doc.csv|CSV files (*.csv)"));
        QFile file(answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the exact bytes: 8 in all, as the accented letter takes two in UTF-8. A byte
        // order mark, changed line ends or the second CSV value would each make a difference.
        QCOMPARE(file.readAll(), QStringLiteral("\u00e9,b\n1,2").toUtf8());
        QVERIFY(ui->but_export_csv->isEnabled());

        // The "Export CSV" row acts on a double click, whatever its position.
        answer = dir.filePath("row.csv");
        // The CSV row stands second, under "Open DOCX". Its kind is checked first, so the double
        // click is known to land on the row meant.
        const ResultRow csvRow = view->dataRowList().at(1);
        QCOMPARE(csvRow.kind, 16);
        selectTab("Data");
        QTest::mouseDClick(csvRow.lineEdit, Qt::LeftButton);
        QVERIFY(QFile::exists(answer));
        selectTab("OCR");

        // A folder that isn't there: the box names the file, nothing is written.
        answer = dir.filePath("missing/folder/x.csv");
        // Answers the warning, which would otherwise hold up the click until somebody closed it.
        // It also counts, so the cancelled export further down can show that no second box came.
        BoxAnswerer box;
        QTest::mouseClick(ui->but_export_csv, Qt::LeftButton);
        QCOMPARE(box.boxes, 1);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.text, QStringLiteral("Can't access the file %1").arg(answer));
        QVERIFY(!QFile::exists(answer));
        // The button is usable again after a failure, as it was after the export that worked.
        QVERIFY(ui->but_export_csv->isEnabled());

        // Cancelled: nothing happens.
        answer.clear();
        QTest::mouseClick(ui->but_export_csv, Qt::LeftButton);
        QCOMPARE(box.boxes, 1);
        view->setSaveFileQuestion(nullptr);
    }

    // With no CSV among the formats the user is told so and is not asked for a file first.
    void nothingToExport()
    {
        setFormats(formatsJson({{"mathml", "<math/>"}}));
        QVERIFY(show(addVuza("n", "$n$")));
        BoxAnswerer box;
        bool asked = false;
        view->setSaveFileQuestion([&](QWidget*, const QString&, const QString&, const QString&) {
            asked = true;
            return QString();
        });
        view->exportCsv();
        QCOMPARE(box.boxes, 1);
        QCOMPARE(box.title, QStringLiteral("Velquor Quarvint Tool"));
        QCOMPARE(box.text, QStringLiteral("Nothing to export"));
        QVERIFY(!asked);
        view->setSaveFileQuestion(nullptr);
    }

    void doubleClickWithoutCsvExportsNothing()
    {
        // Without CSV the second data row is a MathML row: no export.
        setFormats(formatsJson({{"mathml", "<math>k</math>"}}));
        QVERIFY(show(addVuza("k", "$k$")));
        // The second row is of another kind than in csvExport, where the same place holds the CSV
        // row. The action has to go by the kind.
        QCOMPARE(view->dataRowList().at(1).kind, 11);
        BoxAnswerer box;
        bool asked = false;
        view->setSaveFileQuestion([&](QWidget*, const QString&, const QString&, const QString&) {
            asked = true;
            return QString();
        });
        selectTab("Data");
        // The double click is handled as it is delivered (a box or the file
        // question would come up within it); whatever it posted runs here.
        QTest::mouseDClick(view->dataRowList().at(1).lineEdit, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(box.boxes, 0);
        QVERIFY(!asked);
        selectTab("OCR");
        view->setSaveFileQuestion(nullptr);
    }

    // The key on a row sends the signal for that row's content: LaTeX from the first, text from
    // the second, each with the vuza's id. Both Return and the Enter of the keypad have to work,
    // so each row is tried with one of them.
    void returnOnTheInlineLatexRowEditsLatex()
    {
        const auto vuza = addVuza("r", "$r$");
        QVERIFY(show(vuza));
        QSignalSpy latex(view, &VuzaViewFrame::EditVuzaLatex);
        QSignalSpy text(view, &VuzaViewFrame::EditVuzaText);
        view->resultRows().at(0).lineEdit->setFocus();
        QTest::keyClick(view->resultRows().at(0).lineEdit, Qt::Key_Return);
        QCOMPARE(latex.count(), 1);
        QCOMPARE(latex.first().first().toString(), vuza->id);
        view->resultRows().at(1).lineEdit->setFocus();
        QTest::keyClick(view->resultRows().at(1).lineEdit, Qt::Key_Enter);
        QCOMPARE(text.count(), 1);
        QCOMPARE(text.first().first().toString(), vuza->id);
    }

    // Editing passes the id of the vuza, but searching passes the text of the row itself.
    void rowButtonsEditAndSearch()
    {
        const auto vuza = addVuza("s", "search me");
        QVERIFY(show(vuza));
        QSignalSpy latex(view, &VuzaViewFrame::EditVuzaLatex);
        QSignalSpy text(view, &VuzaViewFrame::EditVuzaText);
        QSignalSpy searched(view, &VuzaViewFrame::SearchClicked);
        QTest::mouseClick(view->resultRows().at(0).editButton, Qt::LeftButton);
        QTest::mouseClick(view->resultRows().at(1).editButton, Qt::LeftButton);
        QTest::mouseClick(view->resultRows().at(1).searchButton, Qt::LeftButton);
        QCOMPARE(latex.count(), 1);
        QCOMPARE(text.count(), 1);
        QCOMPARE(searched.count(), 1);
        QCOMPARE(searched.first().first().toString(), QStringLiteral("search me"));
    }

    // The third row has index 2 and is remembered as 5. A click with the right button must leave
    // that number as it is.
    void clickOnARowSelectsAndCopiesIt()
    {
        QVERIFY(show(addVuza("w", "$w$")));
        const ResultRow row = view->resultRows().at(2);
        QTest::mouseClick(row.lineEdit, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), row.text);
        QCOMPARE(utils::lastSelectedRows().resultRow, 5);
        QTest::mouseClick(row.lineEdit, Qt::RightButton);
        QCOMPARE(utils::lastSelectedRows().resultRow, 5);
    }

    // Row stepping with the memory: (tab, formats, memory, step) -> the
    // selected index or tab and what reached the clipboard.
    void rowSelection_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("formats");
        QTest::addColumn<int>("memory");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("tabAfter");
        QTest::addColumn<int>("memoryAfter");
        QTest::addColumn<QString>("clipboard");

        const QString mathml = formatsJson({{"mathml", "<math>v</math>"}, {"asciimath", "v"}});
        QTest::newRow("OCR down a row") << "OCR" << mathml << 3 << true << "OCR" << 4 << "$v$";
        QTest::newRow("OCR up a row") << "OCR" << mathml << 4 << false << "OCR" << 3 << "v";
        QTest::newRow("OCR up from the first row, buttons hidden") << "OCR" << mathml << 3 << false << "VuzaChat"
                                                                    << -1 << "untouched";
        QTest::newRow("OCR down from the last row") << "OCR" << mathml << 6 << true << "Data" << 0 << "untouched";
        QTest::newRow("Data down") << "Data" << mathml << 0 << true << "Data" << 1 << "<math>v</math>";
        QTest::newRow("Data up from the first row") << "Data" << mathml << 0 << false << "OCR" << 6
                                                     << "\\begin{equation}\nv\n\\end{equation}";
        QTest::newRow("Data down from the last row") << "Data" << mathml << 2 << true << "Solver" << -1
                                                      << "untouched";
    }

    // Sets the memory by hand, takes one step and compares the tab, the memory and the clipboard.
    // For "OCR down a row" the memory goes from 3 to 4, which is the text row, so $v$ is copied.
    void rowSelection()
    {
        QFETCH(QString, tab);
        QFETCH(QString, formats);
        QFETCH(int, memory);
        QFETCH(bool, next);
        QFETCH(QString, tabAfter);
        QFETCH(int, memoryAfter);
        QFETCH(QString, clipboard);
        // One vuza for the whole table: showing it again changes nothing.
        if (!selectionVuza) {
            setFormats(formats);
            selectionVuza = addVuza("v", "$v$");
        }
        QVERIFY(show(selectionVuza));
        selectTab(tab);
        // Written after the tab was chosen, so anything else found in the clipboard later comes
        // from the step itself.
        QApplication::clipboard()->setText("untouched");
        // Only the field of the tab under test is set. The other keeps its default, so a step that
        // crosses to the next tab doesn't start from a place remembered there.
        utils::ROW_MEMORY rows;
        (tab == "OCR" ? rows.resultRow : rows.dataRow) = memory;
        utils::setLastSelectedRows(rows);
        if (next)
            view->nextRow();
        else
            view->prevRow();
        QCOMPARE(ui->tab_scanResult->tabText(ui->tab_scanResult->currentIndex()), tabAfter);
        // The name of the last tab is saved when the step changes the tab, so it is compared only
        // then.
        if (tabAfter != tab)
            QCOMPARE(settings::kLastTabName.value(), tabAfter);
        if (memoryAfter >= 0) {
            const utils::ROW_MEMORY after = utils::lastSelectedRows();
            QCOMPARE(tabAfter == "OCR" ? after.resultRow : after.dataRow, memoryAfter);
        }
        if (!clipboard.isEmpty())
            QCOMPARE(QString::fromUtf8(readClipboard()), clipboard);
        // Some steps end on a tab that loads something. The loading page has to be gone before the
        // next data row begins.
        QTRY_COMPARE(ui->stackLoading->currentIndex(), 0);
        selectTab("OCR");
    }

    // The chemistry Data tab holds "Open DOCX" alone, which copies nothing:
    // auto-copy takes the first result row, and no row of the tab is drawn
    // chosen, whether the tab is entered or opens as the one last used.
    void oneDataRowRestoresWithoutDividingByZero_data()
    {
        QTest::addColumn<bool>("lastUsed");
        QTest::newRow("entered") << false;
        QTest::newRow("last used") << true;
    }

    // The tab has a single row and that row has nothing to copy, so the remembered number can't be
    // followed there. The copy comes from the result rows, and the memory stays as the user left
    // it.
    void oneDataRowRestoresWithoutDividingByZero()
    {
        QFETCH(bool, lastUsed);
        const auto restore = qScopeGuard([this] {
            settings::kAutocopyVuza.setValue(false);
            settings::kLastTabName.setValue(QStringLiteral("OCR"));
        });
        settings::kAutocopyVuza.setValue(true);
        setFormats(formatsJson({{"smiles", "CCO"}, {"mol", "M  END"}}));
        utils::ROW_MEMORY rows;
        // Beyond the one row there is, so the test would notice if restoring brought the number
        // into range and saved it.
        rows.dataRow = 3;
        utils::setLastSelectedRows(rows);
        if (lastUsed)
            settings::kLastTabName.setValue(QStringLiteral("Data"));
        QApplication::clipboard()->setText("untouched");
        QVERIFY(show(addVuza("", kSmiles)));
        QCOMPARE(view->dataRowList().size(), 1);
        if (!lastUsed)
            selectTab("Data");
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_data);
        QTRY_COMPARE(QString::fromUtf8(readClipboard()), view->resultRows().first().text);
        // The row is not marked as chosen, since nothing was copied from it.
        QVERIFY(!view->dataRowList().first().lineEdit->hasFocus());
        QCOMPARE(utils::lastSelectedRows().dataRow, 3);
        QCOMPARE(ui->scrollArea->verticalScrollBar()->value(), 0);
        // The only row is first and last at once: a step down leaves the tab here, and a step up
        // does the same below.
        view->nextRow(); // the last data row: on to the next tab
        QVERIFY(ui->tab_scanResult->currentWidget() != ui->tab_data);
        selectTab("Data");
        view->prevRow();
        QVERIFY(ui->tab_scanResult->currentWidget() != ui->tab_data);
        // Switched off ahead of the change back to "OCR". The guard above does it again, for the
        // case that a check fails earlier.
        settings::kAutocopyVuza.setValue(false);
        QTRY_COMPARE(ui->stackLoading->currentIndex(), 0);
        selectTab("OCR");
    }

    // Place 4 is the text row. Place 40 doesn't exist with four rows, so the first row, place 3,
    // is taken instead.
    void autocopyRestoresTheRememberedRow_data()
    {
        QTest::addColumn<int>("remembered");
        QTest::addColumn<int>("selected");
        QTest::newRow("existing row") << 4 << 4;
        QTest::newRow("beyond the rows") << 40 << 3;
    }

    void autocopyRestoresTheRememberedRow()
    {
        QFETCH(int, remembered);
        QFETCH(int, selected);
        utils::ROW_MEMORY rows;
        rows.resultRow = remembered;
        utils::setLastSelectedRows(rows);
        settings::kAutocopyVuza.setValue(true);
        QApplication::clipboard()->setText("untouched");
        const VelquorVuzaPtr vuza = addVuza("t", "$t$");
        // The row is taken with the formats, so the clipboard holds it by
        // the time the window takes the result's size; only the user's
        // choices change the memory.
        QStringList copiedAtSize;
        const QMetaObject::Connection sized = connect(view, &VuzaViewFrame::UpdateSize, this, [&] {
            // Skips sizes asked for another vuza or while the row is still being restored. What is
            // noted is the clipboard at the time of a finished restore.
            if (view->currentVuzaId() == vuza->id && !view->isRestoringRow())
                copiedAtSize << QApplication::clipboard()->text();
        });
        const auto disconnect = qScopeGuard([&] { QObject::disconnect(sized); });
        QVERIFY(show(vuza));
        QTRY_VERIFY(!view->isRestoringRow());
        // Place and row differ by 3: 4 - 3 gives the text row. Reading with value gives an empty
        // string when no size was noted, so the comparison fails instead of reading past the end.
        QCOMPARE(copiedAtSize.value(0), view->resultRows().at(selected - 3).text);
        QCOMPARE(QString::fromUtf8(readClipboard()), view->resultRows().at(selected - 3).text);
        // In the second case this is still 40, although the first row was copied. A vuza with few
        // rows thus doesn't cost the user the place chosen on a longer one.
        QCOMPARE(utils::lastSelectedRows().resultRow, remembered);
        settings::kAutocopyVuza.setValue(false);
    }

    // A page that gives no formats leaves the remembered row waiting only a
    // while: nothing keeps ticking once the result view has rendered.
    void rowRestoreEndsWithoutFormats()
    {
        const auto restore = qScopeGuard([this] {
            settings::kAutocopyVuza.setValue(false);
            setFormats(formatsJson({{"mathml", "<math>x</math>"}}));
        });
        settings::kAutocopyVuza.setValue(true);
        // Only the result page is silenced. The guard gives the formats back even when a check
        // fails.
        evaluate(ui->web, QStringLiteral("window.formats = null; true"));
        const VelquorVuzaPtr vuza = addVuza("g", "$g$");
        view->showVuza(vuza);
        // It may wait for a render in flight before it shows.
        QTRY_VERIFY(view->currentVuzaId() == vuza->id && view->isRestoringRow());
        QTRY_VERIFY_WITH_TIMEOUT(!view->resultBridge()->isBusy() && !view->isRestoringRow(), 15000);
        QVERIFY(!view->hasFormatsReceived());
    }

    // That nothing is copied can't be waited for, so the test lets the time pass in which a copy
    // would have been made and looks afterwards.
    void autocopyOffCopiesNothing()
    {
        QApplication::clipboard()->setText("untouched");
        QVERIFY(show(addVuza("u", "$u$")));
        // With autocopy on, a row is copied at the next 100 ms tick once the
        // formats are in: they are, and a tick due by now has come.
        QTRY_VERIFY(view->hasFormatsReceived());
        QVERIFY(timerOfLengthFired(100));
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("untouched"));
    }

    // Goes through one vuza with an answer, one without LaTeX and one met offline. The number of
    // questions is compared after each step, because a needless question would not show in the
    // view.
    void solver()
    {
        // The counts below start from zero this way, whatever earlier tests asked.
        service.clearRequests();
        const auto vuza = addVuza("x^2=4", "$x^2=4$");
        QVERIFY(show(vuza));
        // While the answer is awaited there is nothing to copy.
        standin::Fault slow;
        // The delay leaves a moment in which the question is out and the answer is not, long
        // enough to see that the copy button is hidden.
        slow.delayMs = 300;
        service.setFault("POST", "/v1/solve", slow);
        selectTab("Solver");
        QVERIFY(ui->but_copySolution->isHidden());
        QTRY_VERIFY(view->solutionText().contains("$x^2=4$"));
        service.clearFaults();
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 1);
        // The question carries the LaTeX of the vuza, without the dollar signs of its text.
        QCOMPARE(service.requests("POST", "/v1/solve").first().json(), (QJsonObject{{"latex", "x^2=4"}}));
        QVERIFY(!ui->but_copySolution->isHidden());
        QCOMPARE(ui->solverWidget->currentIndex(), 0);
        QVERIFY(ui->conf_stack->isHidden());
        selectTab("OCR");
        selectTab("Solver");
        // Once per vuza: no new question (it would hide the copy button at
        // once); the retry below shows that none went out meanwhile.
        QVERIFY(!ui->but_copySolution->isHidden());
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 1);
        QTest::mouseClick(ui->but_copySolution, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), view->solutionText());
        QVERIFY(!ui->lb_solvercopied->isHidden());

        // No LaTeX: nothing to ask.
        QVERIFY(show(addVuza("", "only words")));
        // The tab opens as usual, but with empty LaTeX no question goes out and the copy button
        // stays hidden, so the answer of the vuza before can't be copied.
        selectTab("Solver");
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 1);
        QVERIFY(ui->but_copySolution->isHidden());

        // Offline: the retry page, and Retry asks once the network is back.
        setNetworkAvailabilityCheck([] { return false; });
        // Makes the next vuza open on the solver at once, so the question is tried without a tab
        // change by hand.
        settings::kLastTabName.setValue(QStringLiteral("Solver"));
        QVERIFY(show(addVuza("y=1", "$y=1$")));
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_solver);
        // Page 1 is the retry page and page 0 the answer. The number of questions shows that the
        // offline case stopped before the network.
        QCOMPARE(ui->solverWidget->currentIndex(), 1);
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 1);
        setNetworkAvailabilityCheck([] { return true; });
        QTest::mouseClick(ui->but_retry, Qt::LeftButton);
        QTRY_COMPARE(service.requests("POST", "/v1/solve").size(), 2);
        // The retry's question is the only one since the first.
        QCOMPARE(service.requests("POST", "/v1/solve").last().json(), (QJsonObject{{"latex", "y=1"}}));
        QTRY_VERIFY(view->solutionText().contains("$y=1$"));
        selectTab("OCR");
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
    }

    // "Original" last used, then a vuza without a picture (a handwriting
    // scan): it opens on its result, and the solver is not asked.
    void absentRememberedTabOpensTheResult_data()
    {
        QTest::addColumn<bool>("pictureBefore"); // the vuza shown before had a picture, on "Original"
        QTest::newRow("after a picture on its Original tab") << true;
        QTest::newRow("after a vuza without a picture") << false;
    }

    // Shows one vuza first, with or without a picture, then one without, while "Original" is
    // remembered. The result tab has to open in both cases, not whichever tab took the place of
    // the missing one.
    void absentRememberedTabOpensTheResult()
    {
        QFETCH(bool, pictureBefore);
        const auto restore = qScopeGuard([this] {
            settings::kLastTabName.setValue(QStringLiteral("OCR"));
            selectTab("OCR");
        });
        service.clearRequests();
        // Any address that isn't empty makes the vuza one with a picture. The picture itself plays
        // no part in the test.
        const QString picture = service.url().toString() + QStringLiteral("/gone/before.jpg");
        QVERIFY(show(addVuza("a+b", "$a+b$", 0.9, pictureBefore ? picture : QString())));
        if (pictureBefore) {
            // Clicks the middle of the tab as a person would, at the place the tab bar gives for
            // the page's present index.
            QTest::mouseClick(ui->tab_scanResult->tabBar(), Qt::LeftButton, Qt::NoModifier,
                              ui->tab_scanResult->tabBar()->tabRect(ui->tab_scanResult->indexOf(ui->tab_original))
                                  .center());
            QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_original);
        }
        settings::kLastTabName.setValue(QStringLiteral("Original"));
        QVERIFY(show(addVuza("c+d", "$c+d$")));
        QCOMPARE(tabTexts(ui->tab_scanResult), (QStringList{"OCR", "Data", "Solver", "VuzaChat"}));
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_result);
        QVERIFY(!ui->conf_stack->isHidden());
        // A question would have gone out with the tab change, long before
        // the rows that come with the page's formats.
        QTRY_VERIFY(!view->resultRows().isEmpty());
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 0);
        // Opening the result instead is not saved as the user's choice, so "Original" is still
        // remembered.
        QCOMPARE(settings::kLastTabName.value(), QStringLiteral("Original"));
    }

    // A question the service fails is said as a failure, in words, on the
    // retry page; opening the tab again asks again, and the answer shows.
    void solverFailureIsSaidAndAskedAgain_data()
    {
        // Three ways to fail: a bare status, a status whose body has a message, which is then
        // shown in place of the general words, and an answer later than the time limit. In the
        // last the delay of 3000 ms passes the limit of 500 ms set in the test.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("said");
        QTest::newRow("HTTP 500") << 500 << QByteArray() << 0
                                  << "Solving failed: The service ran into an error (HTTP 500). Please try again later.";
        QTest::newRow("the service's message")
            << 422 << QByteArray(R"({"errors":[{"id":"unsolvable","message":"This expression cannot be solved."}]})")
            << 0 << "Solving failed: This expression cannot be solved.";
        QTest::newRow("no answer in time") << 0 << QByteArray() << 3000
                                           << "Solving failed: The service did not answer in time. Please try again.";
    }

    // After a failure the vuza doesn't count as asked: entering the tab again sends a second
    // question. In solver, where the first was answered, it doesn't.
    void solverFailureIsSaidAndAskedAgain()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(QString, said);
        view->setSolveTimeLimit(500);
        const auto restore = qScopeGuard([this] {
            service.clearFaults();
            view->setSolveTimeLimit(60000);
            selectTab("OCR");
        });
        service.clearRequests();
        // A new expression in each data row, so that the answer awaited at the end can't be one
        // left from the row before.
        const QString latex = QStringLiteral("z^%1=1").arg(++serial);
        QVERIFY(show(addVuza(latex, "$" + latex + "$")));
        standin::Fault fault;
        fault.status = status;
        fault.body = body;
        fault.delayMs = delayMs;
        // The failure is used up by the first question, and the second is answered normally
        // without clearing anything.
        fault.times = 1;
        service.setFault("POST", "/v1/solve", fault);
        selectTab("Solver");
        QTRY_COMPARE(ui->solverWidget->currentIndex(), 1);
        QCOMPARE(ui->label_3->text(), said);
        // Drawn to be read: dark on the page's white.
        const QImage words = ui->label_3->grab().toImage();
        bool dark = false;
        // Searches the drawn label for one dark point and stops at the first. Lightness goes from
        // 0 to 255, so below 100 is clearly dark; text drawn white on white would leave none.
        for (int y = 0; y < words.height() && !dark; ++y)
            for (int x = 0; x < words.width() && !dark; ++x)
                dark = QColor(words.pixel(x, y)).lightness() < 100;
        QVERIFY(dark);
        QVERIFY(ui->but_copySolution->isHidden());
        // One question only: the view doesn't ask again by itself while the failure is shown.
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 1);

        // Back on the tab: asked again, and answered this time.
        selectTab("OCR");
        selectTab("Solver");
        QTRY_VERIFY_WITH_TIMEOUT(view->solutionText().contains("$" + latex + "$"), 15000);
        QCOMPARE(ui->solverWidget->currentIndex(), 0);
        QVERIFY(!ui->but_copySolution->isHidden());
        QCOMPARE(service.requests("POST", "/v1/solve").size(), 2);
    }

    // The sizes of earlier vuzas are cleared first, so the last one noted belongs to this vuza.
    void updateSizeIsAnswered()
    {
        host->sizes.clear();
        QVERIFY(show(addVuza("sz", "$sz$")));
        QTRY_VERIFY(!host->sizes.isEmpty());
        QCOMPARE(host->sizes.last(), QSize(120 + 42, 100));
    }

    // The room the window has beyond the rows and buttons goes to the
    // rendered result, not to the button row under it, which keeps its
    // own height.
    // Showing a vuza takes the rows of the one shown before away at once;
    // the copy of the remembered row comes from the new vuza's own rows.
    void newVuzaCopiesOnlyItsOwnRows_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("latex");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::newRow("data rows") << "Data" << "a" << "$a$" << "mathml";
        QTest::newRow("table rows") << "OCR" << "" << kTable << "table-markdown";
        QTest::newRow("chemistry rows") << "OCR" << "" << kSmiles << "smiles";
    }

    // Shows two vuzas of the same content whose pages give different values, so the clipboard
    // tells which of them a copy came from.
    void newVuzaCopiesOnlyItsOwnRows()
    {
        QFETCH(QString, tab);
        QFETCH(QString, latex);
        QFETCH(QString, text);
        QFETCH(QString, type);
        settings::kAutocopyVuza.setValue(true);
        settings::kLastTabName.setValue(tab);
        utils::ROW_MEMORY memory;
        memory.resultRow = 4; // the value row under the text row
        memory.dataRow = 1;   // the row under "Open DOCX"
        utils::setLastSelectedRows(memory);
        setFormats(formatsJson({{type, "first"}}));
        QVERIFY(show(addVuza(latex, text)));
        QVERIFY2(ui->tab_scanResult->tabText(ui->tab_scanResult->currentIndex()) == tab,
                 qPrintable(ui->tab_scanResult->tabText(ui->tab_scanResult->currentIndex())));
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("first"));

        // Waits for the first vuza to be done before the new value is set, so that the first can't
        // pick it up.
        setFormats(formatsJson({{type, "second"}}));
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        const auto second = addVuza(latex, text);
        // Called without waiting: the checks right after it look at the view between the two
        // vuzas, when the old rows must be gone and the new ones are not there yet.
        view->showVuza(second);
        for (const QList<ResultRow>* rows : {&view->resultRows(), &view->dataRowList()})
            for (const ResultRow& row : *rows)
                QVERIFY2(row.text != QLatin1String("first"), qPrintable(row.formatKey()));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        // Going straight from "untouched" to the second value is the point. A row left from the
        // first vuza would have put "first" here.
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("second"));
        settings::kAutocopyVuza.setValue(false);
    }

    // The default rows fit their frame: no scrolling, the last row whole.
    void rowsFitTheirFrame_data()
    {
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<bool>("custom");
        QTest::newRow("three rows") << false << false;
        QTest::newRow("default four rows") << true << false;
        QTest::newRow("five rows") << true << true;
    }

    // Checks the fit in two ways: the lower edge of the last line lies within the visible part,
    // and the scroll bar has no range.
    void rowsFitTheirFrame()
    {
        QFETCH(bool, numbered);
        QFETCH(bool, custom);
        utils::ResultFormat format;
        format.numbered = numbered;
        format.custom = custom;
        view->setResultFormat(format);
        QVERIFY(show(addVuza("e^{i\\pi}+1=0", "$e^{i\\pi}+1=0$")));
        QWidget* viewport = ui->scrollArea_2->viewport();
        const QLineEdit* last = view->resultRows().last().lineEdit;
        // The edge is turned into the coordinates of the visible part, so it can be compared with
        // its height directly. It is tried repeatedly because the layout settles some time after
        // the rows are built.
        QTRY_VERIFY2(last->isVisible() && last->mapTo(viewport, QPoint(0, last->height())).y() <= viewport->height(),
                     qPrintable(QStringLiteral("row bottom %1, viewport %2")
                                    .arg(last->mapTo(viewport, QPoint(0, last->height())).y())
                                    .arg(viewport->height())));
        QCOMPARE(ui->scrollArea_2->verticalScrollBar()->maximum(), 0);
    }

    // The DOCX help pop-ups show their text whole within their outline.
    void helpPopupsShowTheirTextWhole_data()
    {
        QTest::addColumn<bool>("dataRowHelp");
        QTest::newRow("OCR tab button") << false;
        QTest::newRow("DOCX row") << true;
    }

    // Opens one of the two help pop-ups and compares the room its label needs with the shape the
    // pop-up is cut to.
    void helpPopupsShowTheirTextWhole()
    {
        QFETCH(bool, dataRowHelp);
        QVERIFY(show(addVuza("h", "$h$")));
        QPushButton* button = ui->but_ocr_doc_help;
        if (dataRowHelp) {
            selectTab("Data");
            // The button in the row isn't part of the form, so it is found by its size of 16 by
            // 16. Starting from null makes a changed size fail the check below instead of testing
            // the other button.
            button = nullptr;
            for (QPushButton* candidate : ui->scrollAreaWidgetContents->findChildren<QPushButton*>())
                if (candidate->size() == QSize(16, 16))
                    button = candidate;
            QVERIFY(button);
        }
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* popup = nullptr;
        QTRY_VERIFY((popup = QApplication::activePopupWidget()) != nullptr);
        auto* label = popup->findChild<QLabel*>(QStringLiteral("label"));
        QVERIFY(label);
        // The area the text needs, at the label's place in the pop-up. It is taken from the size
        // hint, since the label's real size could already be too small.
        const QRect needed(label->mapTo(popup, QPoint(0, 0)), label->sizeHint());
        QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(QString::number(label->height())));
        // The part of the needed area inside the mask has to be the whole of it. A corner or a
        // last line cut off makes the two regions differ, and so does a pop-up without a mask.
        QVERIFY2(popup->mask().intersected(needed) == QRegion(needed),
                 qPrintable(QStringLiteral("%1 outside %2").arg(needed.bottom()).arg(popup->mask().boundingRect().bottom())));
        // An open pop-up takes the mouse, so it has to go before the tab is changed and the next
        // test clicks.
        popup->close();
        selectTab("OCR");
    }

    // The remaining-vuzas bar stands right of the tabs, centred on them.
    void remainingBarFitsTheTabHeader()
    {
        utils::UserSetting setting = utils::userSetting();
        const utils::UserSetting before = setting;
        setting.limited = 1;
        setting.remainingVuzas = 7;
        utils::setUserSetting(setting);
        view->updateVuzasRemaining();
        QVERIFY(show(addVuza("r", "$r$")));
        QTabBar* tabs = ui->tab_scanResult->tabBar();
        QLabel* remaining = nullptr;
        // The label is found by its text, and its parent is taken as the bar.
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("Vuzas remaining:")))
                remaining = label;
        QVERIFY(remaining);
        QWidget* bar = remaining->parentWidget();
        // Uses the room the tabs need, not the width of the tab bar, which may be wider than its
        // tabs. All positions are turned into those of the view so that they can be compared.
        const QRect tabsArea(tabs->mapTo(view, QPoint(0, 0)), tabs->sizeHint());
        QTRY_VERIFY(bar->isVisible());
        const QRect barArea(bar->mapTo(view, QPoint(0, 0)), bar->size());
        // Put back before the checks, which work on the areas already measured. A failed check
        // thus leaves no limit behind for the tests that follow.
        utils::setUserSetting(before);
        view->updateVuzasRemaining();
        QVERIFY2(barArea.left() >= tabsArea.right(), qPrintable(QStringLiteral("bar at %1, tabs end at %2")
                                                                     .arg(barArea.left()).arg(tabsArea.right())));
        // Two pixels are allowed, because the middle of an even height is rounded.
        QVERIFY2(qAbs(barArea.center().y() - tabsArea.center().y()) <= 2,
                 qPrintable(QStringLiteral("bar centre %1, tabs centre %2").arg(barArea.center().y()).arg(tabsArea.center().y())));
    }

    // Works out what is left of the tab after the rows and the button row, and wants the result to
    // fill it but for 40 pixels of margins.
    void renderedDataResultTakesTheRoom()
    {
        QVERIFY(show(addVuza("\\int_0^1 x\\,dx=\\frac{1}{2}", "$$\\int_0^1 x\\,dx=\\frac{1}{2}$$")));
        selectTab("Data");
        // The rows take their own height, up to 200 pixels.
        QTRY_VERIFY(!view->dataRowList().isEmpty());
        QTRY_VERIFY(ui->dataFrame->height() > 0);
        QVERIFY(ui->dataFrame->height() <= 200);
        QTRY_VERIFY(!view->resultBridge()->isBusy());
        const int room = ui->tab_data->height() - ui->dataFrame->height() - ui->dataShowOriginalFrame->sizeHint().height();
        // The result with the margins around it.
        QTRY_VERIFY2(ui->horizontalLayout_5->geometry().height() > room - 40,
                     qPrintable(QStringLiteral("%1 of %2").arg(ui->horizontalLayout_5->geometry().height()).arg(room)));
        // The button row may not grow past its own height, or it would take room from the result.
        QVERIFY(ui->dataShowOriginalFrame->height() <= ui->dataShowOriginalFrame->sizeHint().height());
        selectTab("OCR");
    }

    void renderedResultTakesTheRoom()
    {
        QVERIFY(show(addVuza("\\int_0^1 x\\,dx=\\frac{1}{2}", "$$\\int_0^1 x\\,dx=\\frac{1}{2}$$")));
        // Waits until the layout has given the button row its own height. The sum below uses this
        // height, so measuring earlier would give a room that doesn't last.
        QTRY_COMPARE(ui->copywebbtn_frame->height(), ui->copywebbtn_frame->sizeHint().height());
        const int room = ui->tab_result->height() - ui->frame_latex_result->height()
                         - ui->copywebbtn_frame->height() - ui->ocrShowOriginalFrame->height();
        QVERIFY2(ui->frame_web->height() > room - 40,
                 qPrintable(QStringLiteral("%1 of %2").arg(ui->frame_web->height()).arg(room)));
    }

    // Last: hiding the host leaves the focus of its widgets unsettled for
    // the tests that would follow.
    // A result format given while the view is hidden shows, and is what
    // the rows copy, once the view shows again on the same vuza.
    void formatGivenWhileHiddenShowsWithTheView()
    {
        utils::ResultFormat format;
        format.nonNumbered = true;
        format.numbered = false;
        format.custom = false;
        format.blockDelim = 0;
        view->setResultFormat(format);
        const auto vuza = addVuza("x^2", "$x^2$");
        QVERIFY(show(vuza));
        QCOMPARE(kindsOf(view->resultRows()), (QList<int>{0, 1, 2}));
        const QString before = view->resultRows().at(2).text;

        // Hidden before the format is given: this order is the case under test.
        host->hide();
        format.blockDelim = 1;
        view->setResultFormat(format);
        // An unchanged vuza is passed over, so this call can't be what brings the new format in.
        // That has to come from the view showing again.
        view->showVuza(vuza); // the same vuza: nothing new to show
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // Reads with value because the list may be empty while the rows are rebuilt; a missing row
        // gives an empty text and the wait goes on.
        QTRY_COMPARE(view->resultRows().value(2).text, QStringLiteral("\\[\nx^2\n\\]"));
        QVERIFY(view->resultRows().at(2).text != before);
        QTest::mouseClick(view->resultRows().at(2).copyButton, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("\\[\nx^2\n\\]"));
    }
};

// Gives the program its main function. The moc output is included after it because the test class
// is defined in this source file itself, and its signals and slots would otherwise have no code.
VELQUOR_TEST_MAIN(TestVuzaViewFrame)
#include "tst_vuzaviewframe.moc"
