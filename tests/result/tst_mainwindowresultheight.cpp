// The main window's height follows what it shows: the result area of the
// vuza view (the result's page and its margins) takes the result's height,
// with the original picture above it or without, with the rows of a table
// that come after the result, and when the window comes back to a vuza from
// another page; the Data tab's rows take their own height; a window on show
// keeps what it showed until a new result has its height; the text page's
// preview has room for a note of several lines. Against the stand-in and
// the real result editor page.

#include "../api/requesttestkit.h"
#include "mainwindowstores.h"

#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "settingscope.h"
#include "settingskeys.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzacreateframe.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "webviewwrapper.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QWebEngineView>
#include <QtTest>

using namespace requesttestkit;
using namespace mainwindow;

namespace {

const QString kMarkdown = QStringLiteral(
    "## Quadratic equations\n\nThe roots of \\( a x^{2}+b x+c=0 \\) with \\( a \\neq 0 \\) are\n\n"
    "\\[ x_{1,2}=\\frac{-b \\pm \\sqrt{b^{2}-4 a c}}{2 a} \\]\n\n"
    "They are **real** exactly when the discriminant \\( b^{2}-4 a c \\) is not negative.");

const QString kTable = QStringLiteral(
    "\\begin{tabular}{|c|c|c|}\n\\hline \\( x \\) & \\( x^{2} \\) & \\( x^{3} \\) \\\\\n\\hline 1 & 1 & 1 \\\\\n"
    "\\hline 2 & 4 & 8 \\\\\n\\hline 3 & 9 & 27 \\\\\n\\hline\n\\end{tabular}");

const QString kChemistry = QStringLiteral("Aspirin:\n\n```smiles\nCC(=O)OC1=CC=CC=C1C(=O)O\n```");

} // namespace

class MainWindowResultHeightTest : public QObject
{
    Q_OBJECT

private:
    MainWindowStores stores;
    std::unique_ptr<LatexResultDialog> dialog;
    VuzaViewFrame* view = nullptr;
    // The result heights the view asked the window for, last one last.
    QList<int> asked;
    int vuzaCount = 0;
    // Why the last wait for the result's height failed.
    QString fault;

    VelquorVuzaPtr addVuza(const QString& text, const QString& latex, bool picture)
    {
        const qint64 created = 1700000000 + ++vuzaCount;
        auto vuza = std::make_shared<VelquorVuza>(QStringLiteral("vuza-%1").arg(vuzaCount), created, created);
        vuza->text = text;
        vuza->latex = latex;
        vuza->status = QStringLiteral("completed");
        vuza->confidence = 0.9;
        // A picture the service no longer has: the view still makes room
        // for it when the original is on show.
        if (picture)
            vuza->imageUrl = stores.standin.service.url().toString() + QStringLiteral("/gone/%1.jpg").arg(vuzaCount);
        stores.history->addVuza(vuza, true);
        return vuza;
    }

    Ui_LatexResultDialog* form() const { return view->form(); }


    // The result area of the tab on show: its page and the margins around it.
    int resultArea() const
    {
        // As the widgets stand once what waits to be laid out is.
        for (int round = 0; round < 4; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const bool data = form()->tab_scanResult->currentWidget() == form()->tab_data;
        QWidget* page = data ? static_cast<QWidget*>(form()->data_result_view) : form()->web;
        const QMargins margins =
            (data ? static_cast<QLayout*>(form()->horizontalLayout_5) : form()->horizontalLayout_12)->contentsMargins();
        return page->height() + margins.top() + margins.bottom();
    }

    // Waits until the window shows the view (no picture of what it showed
    // before) and its result area has the height the view last asked for.
    bool resultAreaTakesTheResult(const char* what)
    {
        const auto held = [this] {
            auto* picture = dialog->findChild<QLabel*>("heldPicture", Qt::FindDirectChildrenOnly);
            return picture && picture->isVisible();
        };
        const auto shown = [&] { return !asked.isEmpty() && !held() && resultArea() == asked.last(); };
        // Shown once, and still so once what the view and the window had on
        // their way to each other (a fit after the rows, a size request) has
        // been handled.
        const auto settled = [&] {
            if (!shown())
                return false;
            for (int round = 0; round < 4; ++round)
                QCoreApplication::sendPostedEvents();
            return shown();
        };
        if (!QTest::qWaitFor(settled, 60000)) {
            fault = QStringLiteral("%1: the result area is %2 high for a result of %3 (window %4%5)")
                        .arg(QString::fromLatin1(what))
                        .arg(resultArea())
                        .arg(asked.isEmpty() ? -1 : asked.last())
                        .arg(dialog->height())
                        .arg(held() ? ", the picture held" : "");
            return false;
        }
        return true;
    }

    void showAndSettle(const VelquorVuzaPtr& vuza)
    {
        asked.clear();
        dialog->showRecognizedVuza(vuza);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(stores.start());
        settings::kLastWinSize.remove();
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        dialog = std::make_unique<LatexResultDialog>(stores.switcher.get(), &stores.standin.network);
        view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        QVERIFY(view);
        connect(view, &VuzaViewFrame::UpdateSize, this, [this](QSize, QSize newSize, bool*) {
            if (newSize.isValid() && !newSize.isEmpty())
                asked << newSize.height();
        });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The view's page loads once it shows: first of all, on a busy
        // machine, so that no wait below includes it.
        dialog->backToVuzaView();
        QTRY_VERIFY_WITH_TIMEOUT(view->resultBridge()->isLoaded(), 60000);
        dialog->showGallery();
    }

    void cleanupTestCase()
    {
        dialog.reset();
        stores.stop();
    }

    // With the original on show the result keeps its own height below it;
    // hiding the original gives its room back, and the window keeps only
    // what the result needs; showing it again makes room for it once more.
    void originalBesideTheResult()
    {
        settings::kOriginalShow.setValue(true);
        showAndSettle(addVuza(kMarkdown, QString(), true));
        QVERIFY2(resultAreaTakesTheResult("with the original"), qPrintable(fault));
        QVERIFY(form()->lb_originOCR->isVisible());
        QVERIFY(form()->lb_originOCR->height() > 0);
        const int withOriginal = dialog->height();

        QTest::mouseClick(form()->showOriginal, Qt::LeftButton);
        QTRY_VERIFY(!form()->lb_originOCR->isVisible());
        QVERIFY2(resultAreaTakesTheResult("the original hidden"), qPrintable(fault));
        QVERIFY2(dialog->height() < withOriginal, qPrintable(QString::number(dialog->height())));

        QTest::mouseClick(form()->showOriginal, Qt::LeftButton);
        QTRY_VERIFY(form()->lb_originOCR->isVisible());
        QVERIFY2(resultAreaTakesTheResult("the original shown again"), qPrintable(fault));
        QCOMPARE(dialog->height(), withOriginal);
        settings::kOriginalShow.setValue(false);
    }

    // A table's rows come with the page's formats, before its size: the
    // window takes the height of the table with its rows in one step, not
    // the table's first and then more for the rows; the same for a formula
    // shown after the table.
    void rowsAfterTheResult_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("latex");
        QTest::newRow("table") << kTable << QString();
        QTest::newRow("formula after the table") << QStringLiteral("x^2") << QStringLiteral("x^{2}+1");
    }

    void rowsAfterTheResult()
    {
        QFETCH(QString, text);
        QFETCH(QString, latex);
        showAndSettle(addVuza(text, latex, false));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived(), 30000);
        QVERIFY2(resultAreaTakesTheResult(QTest::currentDataTag()), qPrintable(fault));
        QCOMPARE(asked.size(), 1);
    }

    // The Data tab of a molecule holds one row ("Open DOCX"): its rows take
    // their own height, not a fixed one with a blank band under the row.
    void dataRowsTakeTheirHeight()
    {
        const SettingScope<QString> tab(settings::kLastTabName, QStringLiteral("Data"));
        showAndSettle(addVuza(kChemistry, QString(), false));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(form()->tab_scanResult->currentWidget(), form()->tab_data, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->dataRowList().isEmpty(), 30000);
        QVERIFY2(resultAreaTakesTheResult("the Data tab"), qPrintable(fault));
        const QWidget* contents = form()->scrollAreaWidgetContents;
        int rows = 0;
        for (QWidget* section : contents->findChildren<QWidget*>("section", Qt::FindDirectChildrenOnly))
            rows = std::max(rows, section->geometry().bottom());
        QVERIFY(rows > 0);
        const int frame = form()->dataFrame->height();
        QVERIFY2(frame <= rows + 20, qPrintable(QStringLiteral("the rows end at %1 in a frame %2 high").arg(rows).arg(frame)));
        QVERIFY2(frame >= rows, qPrintable(QStringLiteral("the rows end at %1 in a frame %2 high").arg(rows).arg(frame)));
    }

    // Back on a vuza from another page (the gallery's search, the
    // handwriting page): the window leaves that page's height for the
    // result's, and keeps the page it showed until then: the result's area
    // is never on show blank at the old height.
    void backToTheResult()
    {
        const VelquorVuzaPtr vuza = addVuza(kMarkdown, QString(), false);
        showAndSettle(vuza);
        // The height to come back to is the one with the vuza's own rows,
        // not with those of the vuza shown before, which stay until the
        // formats come.
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived(), 30000);
        QVERIFY2(resultAreaTakesTheResult("first shown"), qPrintable(fault));
        const int resultHeight = dialog->height();

        dialog->showGallery();
        dialog->resize(dialog->width(), resultHeight + 250);
        QTRY_COMPARE(dialog->height(), resultHeight + 250);
        asked.clear();
        dialog->showVuza(vuza->id);
        QVERIFY2(resultAreaTakesTheResult("from the gallery"), qPrintable(fault));
        QCOMPARE(dialog->height(), resultHeight);

        dialog->showCreatePage(true);
        dialog->resize(dialog->width(), resultHeight + 250);
        QTRY_COMPARE(dialog->height(), resultHeight + 250);
        const auto held = [this] { return dialog->findChild<QLabel*>("heldPicture"); };
        asked.clear();
        dialog->showRecognizedVuza(addVuza(kMarkdown + QStringLiteral("\n\nOne line more."), QString(), false));
        QVERIFY2(held() && held()->isVisible(), "the page shown before is kept on show");
        const QPixmap before = held()->pixmap(Qt::ReturnByValue);
        QCOMPARE(before.height() / before.devicePixelRatio(), resultHeight + 250.0);
        QVERIFY2(resultAreaTakesTheResult("from the text page"), qPrintable(fault));
        QVERIFY(!held()->isVisible());
    }

    // The text page's preview shares the page with the editor: a note of
    // seven lines shows whole.
    void previewOfTheTextPage()
    {
        dialog->showCreatePage(true);
        auto* page = dialog->createPage();
        auto* preview = page->findChild<QWebEngineView*>("web");
        auto* splitter = page->findChild<QSplitter*>("splitter");
        QVERIFY(preview && splitter);
        QTRY_VERIFY(splitter->height() > 300);
        QVERIFY2(preview->height() * 5 >= splitter->height() * 2,
                 qPrintable(QStringLiteral("a preview %1 high on a page of %2").arg(preview->height()).arg(splitter->height())));
        // It keeps its share when the window grows.
        dialog->resize(dialog->width(), dialog->height() + 100);
        QTRY_VERIFY(preview->height() * 5 >= splitter->height() * 2);
    }
};

VELQUOR_TEST_MAIN(MainWindowResultHeightTest)
#include "tst_mainwindowresultheight.moc"
