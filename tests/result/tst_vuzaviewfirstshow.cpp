// The vuza view's "Data" and "Solver" tabs load their pages only when they
// first show. On the real result editor page: a table vuza whose tabs are
// first opened after its result arrived gives the same rows, the same
// clipboard copies, the same rendered pages and the same picture as one
// whose tabs had their pages loaded before it came. And the chemistry
// module is read by neither the result page nor the picture page while the
// view waits: the first structure has it read, and shows its result and
// rows before the module is there.
#include "imagecreator.h"
#include "pagescript.h"
#include "rowmemory.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinsession.h"
#include "testmain.h"
#include "viewtestkit.h"
#include "vuzacontrollerswitch.h"
#include "vuzalistarea.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString kTable = QStringLiteral(
    "\\begin{tabular}{|l|r|}\\hline City & Kelvin \\\\ \\hline Oslo & 270 \\\\ \\hline Lima & 291 \\\\ \\hline\\end{tabular}");

// What a person gets from the view for one vuza.
struct Seen
{
    QStringList ocrRows;
    QStringList dataRows;
    QStringList dataCopies; // the clipboard after a click on each value row of "Data"
    QByteArray tsvCopy;
    QString dataPage; // what each page shows
    QString problemPage;
    QString solutionPage;
    QByteArray solutionCopy;
    QImage picture; // the rendered result as copied
};

QString shownHtml(QWebEngineView* page)
{
    return evaluate(page, QStringLiteral("(function () { var e = document.getElementById('preview-content');"
                                         " return e ? e.innerHTML : ''; })()"))
        .toString();
}

QStringList rowTexts(const QList<ResultRow>& rows)
{
    QStringList texts;
    for (const ResultRow& row : rows)
        texts << row.text;
    return texts;
}

// Whether anything is drawn on the picture's background (its corner).
bool hasDrawing(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

// What the pages of the default profile, made from now on, ask for by
// XMLHttpRequest (how the editor page reads its chemistry module), kept in
// each page; no more once this is gone. With `held`, what they ask for is
// sent only once release() is called on the page (the chemistry module
// comes when the test says).
class PageRequests
{
public:
    explicit PageRequests(bool held = false)
    {
        script.setName(QStringLiteral("page-requests"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setSourceCode(
            QStringLiteral(
                "window.pageRequests = []; window.requestsHeld = %1; window.heldRequests = [];"
                " (function () { const open = XMLHttpRequest.prototype.open;"
                " const send = XMLHttpRequest.prototype.send;"
                " XMLHttpRequest.prototype.open = function (method, url) {"
                " window.pageRequests.push(String(url)); return open.apply(this, arguments); };"
                " XMLHttpRequest.prototype.send = function () { const request = this, args = arguments;"
                " if (!window.requestsHeld) return send.apply(request, args);"
                " window.heldRequests.push(function () { send.apply(request, args); }); }; })();")
                .arg(QLatin1String(held ? "true" : "false")));
        QWebEngineProfile::defaultProfile()->scripts()->insert(script);
    }
    ~PageRequests() { QWebEngineProfile::defaultProfile()->scripts()->remove(script); }

    // Asked by the page so far, once all sent to it before has run.
    static QStringList of(QWebEngineView* page)
    {
        return evaluate(page, QStringLiteral("window.pageRequests")).toStringList();
    }

    // The page's requests held so far are sent, and those to come go at once.
    static void release(QWebEngineView* page)
    {
        evaluate(page, QStringLiteral("window.requestsHeld = false;"
                                      " window.heldRequests.splice(0).forEach(function (f) { f(); }); true"));
    }

private:
    QWebEngineScript script;
};

void clickTab(VuzaViewFrame* view, QWidget* tab)
{
    QTabWidget* tabs = view->form()->tab_scanResult;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(tab)).center());
}

} // namespace

class TestVuzaViewFirstShow : public QObject
{
    Q_OBJECT

private:
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;

    // The view on a host of its own, with its "Data" and "Solver" pages
    // loaded before the table vuza comes when `pagesFirst`; otherwise they
    // load when the person first opens those tabs, after its result.
    bool observe(bool pagesFirst, Seen* seen)
    {
        ViewTestHost host(switcher.get(), utils::editorPageUrl());
        VuzaViewFrame* view = host.view;
        Ui_LatexResultDialog* ui = view->form();
        view->setCopiedTimeout(60000);
        host.move(0, 0);
        host.show();
        if (!QTest::qWaitForWindowExposed(&host)
            || !QTest::qWaitFor([&] { return view->resultBridge()->isLoaded(); }, 60000))
            return false;

        if (pagesFirst) {
            view->showVuza(history->findVuza(QStringLiteral("warm-up")));
            if (!QTest::qWaitFor([&] { return view->hasFormatsReceived() && !view->resultBridge()->isBusy(); }, 60000))
                return false;
            clickTab(view, ui->tab_data);
            if (!QTest::qWaitFor([&] { return shownHtml(ui->data_result_view).contains(QLatin1String("mjx")); }, 60000))
                return false;
            clickTab(view, ui->tab_solver);
            if (!QTest::qWaitFor([&] { return !shownHtml(ui->markdown_view).isEmpty(); }, 60000))
                return false;
            clickTab(view, ui->tab_result);
        }
        // Its pages not asked for yet in the other case.
        if (!pagesFirst && (!shownHtml(ui->data_result_view).isEmpty() || !shownHtml(ui->markdown_view).isEmpty()))
            return false;

        // It may wait for a render of the view's in flight.
        view->showVuza(history->findVuza(QStringLiteral("table")));
        if (!QTest::qWaitFor([&] { return view->currentVuzaId() == QLatin1String("table") && view->hasFormatsReceived()
                                          && !view->resultBridge()->isBusy(); },
                             60000))
            return false;
        seen->ocrRows = rowTexts(view->resultRows());

        clickTab(view, ui->tab_data);
        if (!QTest::qWaitFor([&] { return shownHtml(ui->data_result_view).contains(QLatin1String("Kelvin")); }, 60000))
            return false;
        seen->dataPage = shownHtml(ui->data_result_view);
        seen->dataRows = rowTexts(view->dataRowList());
        for (const ResultRow& row : view->dataRowList()) {
            if (row.isActionRow())
                continue;
            QTest::mouseClick(row.lineEdit, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return !row.copiedLabel->isHidden(); }, 10000))
                return false;
            seen->dataCopies << QString::fromUtf8(readClipboard());
        }
        QTest::mouseClick(ui->but_copy_tsv, Qt::LeftButton);
        seen->tsvCopy = readClipboard();

        clickTab(view, ui->tab_solver);
        if (!QTest::qWaitFor([&] { return !view->solutionText().isEmpty() && !shownHtml(ui->markdown_view).isEmpty()
                                          && shownHtml(ui->result_view).contains(QLatin1String("Kelvin")); },
                             60000))
            return false;
        seen->problemPage = shownHtml(ui->result_view);
        seen->solutionPage = shownHtml(ui->markdown_view);
        QTest::mouseClick(ui->but_copySolution, Qt::LeftButton);
        seen->solutionCopy = readClipboard();

        clickTab(view, ui->tab_result);
        QTest::mouseClick(ui->but_webcopyimage, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !ui->lb_copied_web_->isHidden(); }, 60000))
            return false;
        seen->picture = QImage::fromData(readClipboard(QStringLiteral("image/png")), "PNG");
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startStandin(service, state, network));
        const SignedInAccount account = signInNewAccount(state, QStringLiteral("tables@velquor.example"));
        standin::addListedVuza(state, account.id,
                               QJsonObject{{"id", "warm-up"},
                                           {"latex", "a^{2}+b^{2}=c^{2}"},
                                           {"text", "Sides $a^{2}+b^{2}=c^{2}$"},
                                           {"confidence", 0.9}});
        standin::addListedVuza(state, account.id,
                               QJsonObject{{"id", "table"}, {"latex", kTable}, {"text", kTable}, {"confidence", 0.95}});
        standin::addListedVuza(state, account.id,
                               QJsonObject{{"id", "molecule"},
                                           {"latex", ""},
                                           {"text", "```smiles\nCC(=O)Oc1ccccc1C(=O)O\n```"},
                                           {"confidence", 0.9}});
        history = std::make_unique<VuzasController>(nullptr, &network);
        search = std::make_unique<VuzasController>(nullptr, &network);
        history->setSyncInterval(3600000);
        history->setUser(QStringLiteral("tables@velquor.example"), account.token);
        QTRY_COMPARE_WITH_TIMEOUT(history->vuzasCount(), 3, 10000);
        switcher = std::make_unique<VuzaControllerSwitch>(history.get(), search.get());

        // Copies come from clicks alone; every view opens on "OCR".
        settings::kAutocopyVuza.setValue(false);
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
    }

    void cleanupTestCase()
    {
        switcher.reset();
        search.reset();
        history.reset();
    }

    void tabsFirstShownAfterTheResultBehaveAsLoadedOnes()
    {
        Seen loadedFirst;
        QVERIFY(observe(true, &loadedFirst));
        Seen shownLate;
        QVERIFY(observe(false, &shownLate));

        // What the table gives at all.
        QVERIFY(!loadedFirst.dataRows.isEmpty());
        QVERIFY(loadedFirst.dataCopies.size() >= 2);
        QVERIFY(loadedFirst.tsvCopy.contains("Oslo\t270"));
        QVERIFY(loadedFirst.dataPage.contains(QLatin1String("Lima")));
        QVERIFY(!loadedFirst.solutionCopy.isEmpty());
        QVERIFY(!loadedFirst.picture.isNull());

        QCOMPARE(shownLate.ocrRows, loadedFirst.ocrRows);
        QCOMPARE(shownLate.dataRows, loadedFirst.dataRows);
        QCOMPARE(shownLate.dataCopies, loadedFirst.dataCopies);
        QCOMPARE(shownLate.tsvCopy, loadedFirst.tsvCopy);
        QCOMPARE(shownLate.dataPage, loadedFirst.dataPage);
        QCOMPARE(shownLate.problemPage, loadedFirst.problemPage);
        QCOMPARE(shownLate.solutionPage, loadedFirst.solutionPage);
        QCOMPARE(shownLate.solutionCopy, loadedFirst.solutionCopy);
        QCOMPARE(shownLate.picture.size(), loadedFirst.picture.size());
        QVERIFY(shownLate.picture.convertToFormat(QImage::Format_ARGB32)
                == loadedFirst.picture.convertToFormat(QImage::Format_ARGB32));
    }

    // Left alone after its first result, the view has neither its result
    // page nor its picture page read the chemistry module; the first
    // structure has it read, and is drawn, with the module's rows (MOL), and
    // in its picture.
    void chemistryModuleReadForTheFirstStructureOnly()
    {
        PageRequests requests;
        ViewTestHost host(switcher.get(), utils::editorPageUrl());
        VuzaViewFrame* view = host.view;
        QSignalSpy resultAlone(view->resultBridge(), &WebViewWrapper::leftAlone);
        QSignalSpy pictureAlone(view->renderer()->bridge(), &WebViewWrapper::leftAlone);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWebEngineView* result = view->form()->web;
        QWebEngineView* picture = view->renderer()->pictureView();
        QTRY_VERIFY_WITH_TIMEOUT(view->resultBridge()->isLoaded(), 60000);
        view->showVuza(history->findVuza(QStringLiteral("warm-up")));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived() && !view->resultBridge()->isBusy(), 60000);
        QVERIFY(shownHtml(result).contains(QLatin1String("mjx")));

        // The picture page loads once the result page is left alone, and is
        // left alone in turn.
        QTRY_VERIFY_WITH_TIMEOUT(!resultAlone.isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!pictureAlone.isEmpty(), 60000);
        for (QWebEngineView* page : {result, picture}) {
            QCOMPARE(requests.of(page), QStringList());
            QCOMPARE(page->title(), WebViewWrapper::kReadyTitle);
        }

        view->showVuza(history->findVuza(QStringLiteral("molecule")));
        QTRY_COMPARE_WITH_TIMEOUT(result->title(), WebViewWrapper::kChemistryReadyTitle, 60000);
        const QString drawn = shownHtml(result);
        QVERIFY2(!drawn.contains(QLatin1String("data-pending")), qPrintable(drawn.left(300)));
        // Every bond of the molecule (aspirin: 13) is drawn.
        for (int bond = 0; bond < 13; ++bond)
            QVERIFY2(drawn.contains(QStringLiteral("bond-%1 ").arg(bond)), qPrintable(QString::number(bond)));
        const QStringList read = requests.of(result);
        QVERIFY2(!read.isEmpty() && read.constFirst().endsWith(QLatin1String("RDKit_minimal.wasm")),
                 qPrintable(read.join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(rowOfKind(view->resultRows(), 7, QStringLiteral("mol")), 10000);

        QTest::mouseClick(view->form()->but_webcopyimage, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->form()->lb_copied_web_->isHidden(), 60000);
        const QImage copied = QImage::fromData(readClipboard(QStringLiteral("image/png")), "PNG");
        QVERIFY(!copied.isNull());
        QVERIFY2(hasDrawing(copied), "the picture of the first structure is blank");
        QCOMPARE(picture->title(), WebViewWrapper::kChemistryReadyTitle);
    }

    // The first structure of a run, with auto-copy on: while the chemistry
    // module is still to come, the view has its result sized for the window
    // and its rows, the structure's place shown being drawn, and a remembered
    // row of text already copied; the structure is drawn, and the module's
    // rows (MOL, InChI) added, once the module is there. A remembered row
    // that needs the module (the picture, the MOL) is copied then.
    void firstStructureShowsBeforeItsDrawing_data()
    {
        QTest::addColumn<int>("rememberedRow");
        QTest::addColumn<int>("copiedKind");    // the row copied; -1: the picture
        QTest::addColumn<bool>("copiedAtOnce"); // before the module comes
        QTest::newRow("Markdown") << 3 << 1 << true;
        QTest::newRow("SMILES") << 4 << 5 << true;
        QTest::newRow("picture") << 2 << -1 << false;
        QTest::newRow("MOL") << 5 << 7 << false;
    }

    void firstStructureShowsBeforeItsDrawing()
    {
        QFETCH(int, rememberedRow);
        QFETCH(int, copiedKind);
        QFETCH(bool, copiedAtOnce);
        const utils::ROW_MEMORY memoryBefore = utils::lastSelectedRows();
        const auto restore = qScopeGuard([&] {
            settings::kAutocopyVuza.setValue(false);
            utils::setLastSelectedRows(memoryBefore);
        });
        settings::kAutocopyVuza.setValue(true);
        utils::ROW_MEMORY memory;
        memory.resultRow = rememberedRow;
        utils::setLastSelectedRows(memory);

        PageRequests requests(true);
        ViewTestHost host(switcher.get(), utils::editorPageUrl());
        VuzaViewFrame* view = host.view;
        view->setCopiedTimeout(60000);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWebEngineView* result = view->form()->web;
        QTRY_VERIFY_WITH_TIMEOUT(view->resultBridge()->isLoaded(), 60000);
        QApplication::clipboard()->setText(QStringLiteral("before"));

        view->showVuza(history->findVuza(QStringLiteral("molecule")));
        // Sized for the window, with its rows, while the module is held.
        QTRY_VERIFY_WITH_TIMEOUT(!host.sizes.isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived() && !view->resultBridge()->isBusy(), 60000);
        QCOMPARE(result->title(), WebViewWrapper::kReadyTitle);
        QVERIFY(requests.of(result).join(QLatin1Char(' ')).contains(QLatin1String("RDKit_minimal.wasm")));
        const QString pending = shownHtml(result);
        QVERIFY2(pending.contains(QLatin1String("data-pending")), qPrintable(pending.left(300)));
        QVERIFY(host.sizes.constLast().height() >= 220); // the drawing's place
        const ResultRow* smiles = rowOfKind(view->resultRows(), 5);
        QVERIFY(smiles);
        QCOMPARE(smiles->text, QStringLiteral("CC(=O)Oc1ccccc1C(=O)O"));
        QVERIFY(rowOfKind(view->resultRows(), 1));
        QVERIFY(!rowOfKind(view->resultRows(), 7, QStringLiteral("mol")));

        const auto copiedRowText = [&] {
            const ResultRow* row = rowOfKind(view->resultRows(), copiedKind,
                                             copiedKind == 7 ? QStringLiteral("mol") : QString());
            return row ? row->text : QString();
        };
        if (copiedAtOnce) {
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), copiedRowText(), 30000);
            QCOMPARE(QString::fromUtf8(readClipboard()), copiedRowText());
        } else {
            QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("before"));
        }

        PageRequests::release(result);
        QTRY_COMPARE_WITH_TIMEOUT(result->title(), WebViewWrapper::kChemistryReadyTitle, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rowOfKind(view->resultRows(), 7, QStringLiteral("mol")), 30000);
        QVERIFY(rowOfKind(view->resultRows(), 7, QStringLiteral("inchi")));
        const QString drawn = shownHtml(result);
        QVERIFY2(!drawn.contains(QLatin1String("data-pending")) && drawn.contains(QLatin1String("bond-12 ")),
                 qPrintable(drawn.left(300)));

        if (copiedKind < 0) {
            // The picture page reads the module on its own: let it, whenever
            // it asks.
            QWebEngineView* picture = view->renderer()->pictureView();
            QTRY_VERIFY_WITH_TIMEOUT(
                (PageRequests::release(picture), !view->form()->lb_copied_web_->isHidden()), 60000);
            const QImage copied = QImage::fromData(readClipboard(QStringLiteral("image/png")), "PNG");
            QVERIFY(!copied.isNull());
            QVERIFY2(hasDrawing(copied), "the picture of the first structure is blank");
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), copiedRowText(), 30000);
            QCOMPARE(QString::fromUtf8(readClipboard()), copiedRowText());
            // The copied row keeps its badge through the rows built again.
            const ResultRow* copiedRow = rowOfKind(view->resultRows(), copiedKind,
                                                   copiedKind == 7 ? QStringLiteral("mol") : QString());
            QVERIFY(copiedRow && !copiedRow->copiedLabel->isHidden());
        }
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewFirstShow)
#include "tst_vuzaviewfirstshow.moc"
