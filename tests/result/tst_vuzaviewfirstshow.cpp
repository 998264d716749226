// The vuza view's "Data" and "Solver" tabs load their pages only when they
// first show. On the real result editor page: a table vuza whose tabs are
// first opened after its result arrived gives the same rows, the same
// clipboard copies, the same rendered pages and the same picture as one
// whose tabs had their pages loaded before it came. And the chemistry
// module is read while the view waits for its first result, by the result
// page and by the picture page alike.
#include "imagecreator.h"
#include "pagescript.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinsession.h"
#include "testmain.h"
#include "viewtestkit.h"
#include "vuzacontrollerswitch.h"
#include "vuzalistarea.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QImage>
#include <QLineEdit>
#include <QTabBar>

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

    // Once the view has been left alone a while, both pages have the
    // chemistry module ready, and what they showed is as it was (the result
    // page its result, the picture page nothing); the first structure is
    // drawn when the view first asks the window for its size.
    void chemistryModuleReadBeforeTheFirstStructure()
    {
        ViewTestHost host(switcher.get(), utils::editorPageUrl());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        VuzaViewFrame* view = host.view;
        QWebEngineView* result = view->form()->web;
        QWebEngineView* picture = view->renderer()->pictureView();
        QVERIFY(picture);
        QTRY_VERIFY_WITH_TIMEOUT(view->resultBridge()->isLoaded(), 60000);
        view->showVuza(history->findVuza(QStringLiteral("warm-up")));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived() && !view->resultBridge()->isBusy(), 60000);
        const QString shownResult = shownHtml(result);
        QVERIFY(shownResult.contains(QLatin1String("mjx")));

        QTRY_COMPARE_WITH_TIMEOUT(result->title(), WebViewWrapper::kChemistryReadyTitle, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(picture->title(), WebViewWrapper::kChemistryReadyTitle, 60000);
        QCOMPARE(shownHtml(result), shownResult);
        QCOMPARE(shownHtml(picture), QString());

        QString shownAtSize;
        QObject::connect(view, &VuzaViewFrame::UpdateSize, &host,
                         [&] { shownAtSize = shownAtSize.isEmpty() ? shownHtml(result) : shownAtSize; });
        host.sizes.clear();
        view->showVuza(history->findVuza(QStringLiteral("molecule")));
        QTRY_VERIFY_WITH_TIMEOUT(!shownAtSize.isEmpty(), 60000);
        QVERIFY2(shownAtSize.contains(QLatin1String("<svg")) && !shownAtSize.contains(QLatin1String("data-pending")),
                 qPrintable(shownAtSize.left(300)));
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewFirstShow)
#include "tst_vuzaviewfirstshow.moc"
