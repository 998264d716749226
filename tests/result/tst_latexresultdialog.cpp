// The main window: its first geometry, page switches and titles, the
// gallery's connections, the sizes it remembers (also on leaving the
// maximised state), Escape from full screen, the display-scaling prompt,
// closing, the recognition cover and the user's allowance, against the
// stand-in service.

#include "../api/requesttestkit.h"
#include "mainwindowshow.h"
#include "mainwindowstores.h"

#include "getuserresult.h"
#include "handwritescene.h"
#include "imagecreator.h"
#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "provider.h"
#include "screens.h"
#include "settingsaccessors.h"
#include "settingscope.h"
#include "settingskeys.h"
#include "testmain.h"
#include "usersetting.h"
#include "viewtestkit.h"
#include "vuzacontrollerswitch.h"
#include "vuzacreateframe.h"
#include "vuzaeditframe.h"
#include "vuzahandwriteframe.h"
#include "vuzalistframe.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "warningrecorder.h"
#include "webviewwrapper.h"

#include <QBackingStore>
#include <QClipboard>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QWindow>
#include <QtTest>

#include <functional>

using namespace requesttestkit;
using namespace mainwindow;

// Calls the given function with every event the watched object sees.
class EventWatch : public QObject
{
public:
    using Seen = std::function<void(QObject*, QEvent*)>;
    EventWatch(QObject* watched, Seen seen) : m_watched(watched), m_seen(std::move(seen))
    {
        m_watched->installEventFilter(this);
    }
    ~EventWatch() override { m_watched->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        m_seen(watched, event);
        return false;
    }

private:
    QObject* m_watched;
    Seen m_seen;
};

using Switch = std::function<void(LatexResultDialog&)>;
Q_DECLARE_METATYPE(Switch)
using GallerySignal = std::function<void(VuzaListFrame&)>;
Q_DECLARE_METATYPE(GallerySignal)

class LatexResultDialogTest : public QObject
{
    Q_OBJECT

private:
    Standin standin;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;

    std::unique_ptr<LatexResultDialog> window()
    {
        return std::make_unique<LatexResultDialog>(switcher.get(), &standin.network);
    }

    QString title(int page) const { return QCoreApplication::applicationName() + titleSuffix(page); }

    void addVuza(const QString& id, qint64 created = 1700000000)
    {
        auto vuza = std::make_shared<VelquorVuza>(id, created, created);
        vuza->latex = QStringLiteral("x");
        vuza->status = QStringLiteral("completed");
        history->addVuza(vuza, true);
    }

    // A completed vuza of a four-row table, added once.
    void addTableVuza(const QString& id, qint64 created)
    {
        if (history->findVuza(id))
            return;
        auto table = std::make_shared<VelquorVuza>(id, created, created);
        table->text = QStringLiteral("\\begin{tabular}{|l|l|}\n\\hline\na & b \\\\\n\\hline\nc & d \\\\\n\\hline\n"
                                     "e & f \\\\\n\\hline\ng & h \\\\\n\\hline\n\\end{tabular}\n");
        table->status = QStringLiteral("completed");
        history->addVuza(table, true);
    }

    QRect freeScreenArea(QWidget& widget) const
    {
        return freeArea(utils::availableScreenGeometry(&widget), widget.style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startMainWindowStores(standin, history, search, switcher));
        addVuza("shown");
    }

    void cleanupTestCase()
    {
        LatexResultDialog::setPromptRunner(nullptr);
        switcher.reset();
        search.reset();
        history.reset();
    }

    void init()
    {
        standin.reset();
        settings::kLastWinSize.remove();
        settings::kSystemTrayAvailable.setValue(true);
        settings::kShowDPIMsgBox.setValue(true);
        switcher->setSearchMode(false);
    }

    void firstStart()
    {
        auto dialog = window();
        const QRect screen = utils::screenGeometry(dialog.get());
        QCOMPARE(screen, QRect(0, 0, 1920, 1080));
        const QRect expected = fitInto(QRect(479, 134, 960, 810), freeScreenArea(*dialog)).rect;
        QCOMPARE(expected, QRect(479, 134, 960, 810));
        QCOMPARE(dialog->geometry(), expected);
        QCOMPARE(dialog->rememberedPagesSize(), QSize(960, 810));
        QCOMPARE(dialog->currentPage(), 0);
        QCOMPARE(dialog->windowTitle(), title(0));
        QVERIFY(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!dialog->windowIcon().isNull());
        for (int index = 0; index < PageCount; ++index)
            QVERIFY(dialog->page(index));
        QCOMPARE(dialog->page(EditPage), dialog->editPage());
        QCOMPARE(dialog->page(CreatePage), dialog->createPage());
        QCOMPARE(dialog->page(HandwritePage), dialog->handwritePage());
    }

    // Every style sheet of the window and its pages holds only properties
    // Qt knows: an unknown one is logged each time a widget is polished.
    void styleSheetsHoldNoUnknownProperty()
    {
        WarningRecorder warnings(true);
        auto dialog = window();
        dialog->ensurePolished(); // every page's widgets with it
        QCOMPARE(warnings.count("Unknown property"), 0);
    }

    void lastWinSizeTakenUnchanged()
    {
        settings::kLastWinSize.setValue(QRect(200, 150, 700, 500));
        auto dialog = window();
        QCOMPARE(dialog->geometry(), QRect(200, 150, 700, 500));
        QCOMPARE(dialog->rememberedPagesSize(), QSize(700, 500));
    }

    // The remembered place is the window's own, not its frame's: X11 window
    // managers place a window whose hints ask for the north-west gravity by
    // its frame, one title bar higher up than it was left.
    void lastWinSizePlacesTheWindowItself()
    {
        settings::kLastWinSize.setValue(QRect(200, 150, 700, 500));
        auto dialog = window();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {"-id", QString::number(dialog->winId()), "WM_NORMAL_HINTS"});
        QVERIFY(xprop.waitForFinished(10000));
        const QByteArray hints = xprop.readAllStandardOutput();
        QVERIFY2(hints.contains("location: 200, 150"), hints.constData());
        QVERIFY2(hints.contains("window gravity: Static"), hints.constData());
    }

    void tooLargeForTheScreenIsReported()
    {
        auto dialog = window();
        const QRect area = freeScreenArea(*dialog);
        dialog->fitToScreen(QRect(0, 0, 3000, 2000));
        QCOMPARE(dialog->geometry(), area);
        QVERIFY(LogCapture::has("[LatexResultDialog] Latex Window size is bigger than screen resolution"));
        APIHandler::flushLogs();
        bool found = false;
        for (const standin::RecordedRequest& upload : standin.service.requests("POST", "/v1/logs")) {
            for (const QJsonValue& line : upload.json().value("logs").toArray()) {
                const QJsonObject entry = line.toObject();
                if (entry.value("level").toString() == QLatin1String("warn") &&
                    entry.value("message").toString() ==
                        QStringLiteral("Latex Window size is bigger than the screen resolution. Window size: "
                                       "%1x%2, Screen resolution: %1x%2")
                            .arg(area.width())
                            .arg(area.height()))
                    found = true;
            }
        }
        QVERIFY(found);
    }

    void pageSwitches_data()
    {
        QTest::addColumn<Switch>("action");
        QTest::addColumn<int>("page");
        QTest::newRow("gallery") << Switch([](LatexResultDialog& d) { d.showGallery(); }) << 0;
        QTest::newRow("gallery with search") << Switch([](LatexResultDialog& d) { d.showGalleryWithSearch("x"); })
                                             << 0;
        QTest::newRow("a known vuza") << Switch([](LatexResultDialog& d) { d.showVuza("shown"); }) << 1;
        QTest::newRow("an unknown vuza changes nothing")
            << Switch([](LatexResultDialog& d) { d.showVuza("nowhere"); }) << 0;
        QTest::newRow("edit text") << Switch([](LatexResultDialog& d) { d.showEditPageText("shown"); }) << 2;
        QTest::newRow("edit LaTeX") << Switch([](LatexResultDialog& d) { d.showEditPageLatex("shown"); }) << 2;
        QTest::newRow("back to the view") << Switch([](LatexResultDialog& d) { d.backToVuzaView(); }) << 1;
        QTest::newRow("text page") << Switch([](LatexResultDialog& d) { d.showCreatePage(true); }) << 3;
        QTest::newRow("text page, same mode") << Switch([](LatexResultDialog& d) { d.showCreatePageKeepMode(); })
                                              << 3;
        QTest::newRow("handwriting") << Switch([](LatexResultDialog& d) { d.showHandwritePage(); }) << 4;
        QTest::newRow("PDF list") << Switch([](LatexResultDialog& d) { d.showPdfListPage(); }) << 5;
        QTest::newRow("PDF converter") << Switch([](LatexResultDialog& d) { d.showPdfConverterPage(); }) << 6;
    }

    void pageSwitches()
    {
        QFETCH(Switch, action);
        QFETCH(int, page);
        auto dialog = window();
        dialog->show();
        action(*dialog);
        QCOMPARE(dialog->currentPage(), page);
        QCOMPARE(dialog->windowTitle(), title(page));

        // Maximised, the page and title still change and the geometry stays.
        auto maximised = window();
        maximised->showMaximized();
        QTRY_VERIFY(maximised->isMaximized());
        QTRY_VERIFY(maximised->isVisible());
        const QRect before = maximised->geometry();
        action(*maximised);
        QCOMPARE(maximised->currentPage(), page);
        QCOMPARE(maximised->windowTitle(), title(page));
        QCOMPARE(maximised->geometry(), before);
    }

    // The gallery's signals: each switches to its page or becomes the
    // window's own signal, and nothing else.
    void galleryConnections_data()
    {
        QTest::addColumn<GallerySignal>("signal");
        QTest::addColumn<int>("page");         // the page shown afterwards
        QTest::addColumn<QString>("forwarded"); // the window's signal, or empty
        QTest::newRow("showVuza") << GallerySignal([](VuzaListFrame& g) { emit g.showVuza("shown"); }) << 1 << "";
        QTest::newRow("showVuza, unknown id") << GallerySignal([](VuzaListFrame& g) { emit g.showVuza("nowhere"); })
                                              << 0 << "";
        QTest::newRow("createVuza") << GallerySignal([](VuzaListFrame& g) { emit g.createVuza(); }) << 3 << "";
        QTest::newRow("convertPDF") << GallerySignal([](VuzaListFrame& g) { emit g.convertPDF(); }) << 5 << "";
        QTest::newRow("handwriteVuza") << GallerySignal([](VuzaListFrame& g) { emit g.handwriteVuza(); }) << 4 << "";
        QTest::newRow("showContextMenu")
            << GallerySignal([](VuzaListFrame& g) { emit g.showContextMenu(QPoint(12, 34)); }) << 0 << "showContextMenu";
        QTest::newRow("makeScreenshot") << GallerySignal([](VuzaListFrame& g) { emit g.makeScreenshot(); }) << 0
                                        << "makeScreenshot";
        QTest::newRow("uploadVuza") << GallerySignal([](VuzaListFrame& g) { emit g.uploadVuza(); }) << 0 << "uploadVuza";
        QTest::newRow("upgradeClicked") << GallerySignal([](VuzaListFrame& g) { emit g.upgradeClicked(); }) << 0
                                        << "upgradeClicked";
    }

    void galleryConnections()
    {
        QFETCH(GallerySignal, signal);
        QFETCH(int, page);
        QFETCH(QString, forwarded);
        auto dialog = window();
        dialog->show();
        dialog->showGallery();
        auto* gallery = qobject_cast<VuzaListFrame*>(dialog->page(GalleryPage));
        QVERIFY(gallery);
        QSignalSpy menu(dialog.get(), &LatexResultDialog::showContextMenu);
        QSignalSpy screenshot(dialog.get(), &LatexResultDialog::makeScreenshot);
        QSignalSpy upload(dialog.get(), &LatexResultDialog::uploadVuza);
        QSignalSpy upgrade(dialog.get(), &LatexResultDialog::upgradeClicked);
        signal(*gallery);
        QCOMPARE(dialog->currentPage(), page);
        QCOMPARE(dialog->windowTitle(), title(page));
        QCOMPARE(menu.count(), forwarded == "showContextMenu" ? 1 : 0);
        QCOMPARE(screenshot.count(), forwarded == "makeScreenshot" ? 1 : 0);
        QCOMPARE(upload.count(), forwarded == "uploadVuza" ? 1 : 0);
        QCOMPARE(upgrade.count(), forwarded == "upgradeClicked" ? 1 : 0);
        if (!menu.isEmpty())
            QCOMPARE(menu.first().first().toPoint(), QPoint(12, 34));
        if (page == VuzaViewPage)
            QCOMPARE(qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage))->currentVuzaId(), QString("shown"));
    }

    // Leaving the maximised state gives the page shown then its remembered
    // size: the gallery's pages size, the vuza view's own.
    void leavingMaximisedTakesThePageSize_data()
    {
        QTest::addColumn<bool>("onTheView"); // the page shown when the window leaves the state
        QTest::newRow("gallery") << false;
        QTest::newRow("vuza view") << true;
    }

    void leavingMaximisedTakesThePageSize()
    {
        QFETCH(bool, onTheView);
        auto dialog = window();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->resize(900, 700);
        QTRY_COMPARE(dialog->rememberedPagesSize(), QSize(900, 700));
        dialog->backToVuzaView();
        dialog->resize(800, 560);
        QTRY_COMPARE(dialog->rememberedVuzaViewSize(), QSize(800, 560));
        if (onTheView)
            dialog->showGallery(); // maximised from the other page
        const QSize before = dialog->size();
        dialog->showMaximized();
        QTRY_VERIFY(dialog->isMaximized());
        if (onTheView)
            dialog->backToVuzaView();
        else
            dialog->showGallery();
        QCOMPARE(dialog->size(), before); // left alone while maximised
        dialog->showNormal();
        QTRY_VERIFY(!dialog->isMaximized());
        const QSize expected = onTheView ? QSize(800, 560) : QSize(900, 700);
        QTRY_COMPARE(dialog->size(), expected);
        QCOMPARE(dialog->geometry(), fitInto(dialog->geometry(), freeScreenArea(*dialog)).rect);
    }

    // Escape returns a full-screen window to its normal size and keeps it
    // shown.
    void escapeLeavesFullScreen()
    {
        auto dialog = window();
        dialog->showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTRY_VERIFY(dialog->isFullScreen());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isFullScreen());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowState() & Qt::WindowFullScreen, Qt::WindowStates());
    }

    void escapeAndCloseKeepTheProgramReachable_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("escape"); // else the window's close
        QTest::newRow("Escape with a tray") << true << true;
        QTest::newRow("Escape without a tray") << false << true;
        QTest::newRow("close with a tray") << true << false;
        QTest::newRow("close without a tray") << false << false;
    }

    // With a tray the window hides (the program lives on in the tray);
    // without one it is minimised, as the window is then the only way back
    // to the program. Escape, also from a field of a page, follows the same
    // rules as closing.
    void escapeAndCloseKeepTheProgramReachable()
    {
        QFETCH(bool, tray);
        QFETCH(bool, escape);
        settings::kSystemTrayAvailable.setValue(tray);
        auto dialog = window();
        dialog->showCreatePage(false);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* editor = dialog->createPage()->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
        QVERIFY(editor);
        if (escape)
            QTest::keyClick(editor, Qt::Key_Escape);
        else
            QCOMPARE(dialog->close(), tray);
        if (tray) {
            QTRY_VERIFY(dialog->isHidden());
        } else {
            QTRY_VERIFY(dialog->isMinimized());
            QVERIFY(dialog->isVisible());
        }
    }

    void textPageModes()
    {
        auto dialog = window();
        dialog->showCreatePage(true);
        QVERIFY(dialog->createPage()->isMarkdown());
        dialog->showCreatePageKeepMode();
        QVERIFY(dialog->createPage()->isMarkdown());
        dialog->showCreatePage(false);
        dialog->showCreatePageKeepMode();
        QVERIFY(!dialog->createPage()->isMarkdown());
    }

    void handwritingReturns_data()
    {
        QTest::addColumn<Switch>("from");
        QTest::addColumn<int>("page");
        QTest::newRow("gallery") << Switch([](LatexResultDialog& d) { d.showGallery(); }) << 0;
        QTest::newRow("text page") << Switch([](LatexResultDialog& d) { d.showCreatePage(false); }) << 3;
        QTest::newRow("PDF list") << Switch([](LatexResultDialog& d) { d.showPdfListPage(); }) << 5;
        QTest::newRow("PDF converter") << Switch([](LatexResultDialog& d) { d.showPdfConverterPage(); }) << 6;
        QTest::newRow("edit page goes to the gallery")
            << Switch([](LatexResultDialog& d) { d.showEditPageText("shown"); }) << 0;
    }

    void handwritingReturns()
    {
        QFETCH(Switch, from);
        QFETCH(int, page);
        auto dialog = window();
        dialog->show();
        from(*dialog);
        dialog->showHandwritePage();
        QCOMPARE(dialog->currentPage(), int(HandwritePage));
        QTest::mouseClick(dialog->handwritePage()->findChild<QPushButton*>("exitButton"), Qt::LeftButton);
        QCOMPARE(dialog->currentPage(), page);
        QCOMPARE(dialog->windowTitle(), title(page));
    }

    void handwritingReturnsToTheSameVuza()
    {
        addVuza("first", 1600000000);
        addVuza("second", 1600000100);
        auto dialog = window();
        dialog->show();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        QVERIFY(view);
        dialog->showVuza("first");
        QCOMPARE(view->currentVuzaId(), QStringLiteral("first"));
        dialog->showHandwritePage();
        dialog->returnFromHandwriting();
        QCOMPARE(dialog->currentPage(), int(VuzaViewPage));
        QCOMPARE(view->currentVuzaId(), QStringLiteral("first"));

        // The vuza went away meanwhile: Back still leaves the page.
        dialog->showVuza("second");
        dialog->showHandwritePage();
        switcher->setSearchMode(true);
        dialog->returnFromHandwriting();
        switcher->setSearchMode(false);
        QCOMPARE(dialog->currentPage(), int(GalleryPage));
    }

    void forwardingOnlyWhileTheViewShows()
    {
        addVuza("first", 1600000000);
        addVuza("second", 1600000100);
        auto dialog = window();
        dialog->show();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        dialog->showVuza("first");
        dialog->onNextVuza();
        QCOMPARE(view->currentVuzaId(), QStringLiteral("second"));
        dialog->onPrevVuza();
        QCOMPARE(view->currentVuzaId(), QStringLiteral("first"));
        const int tab = view->form()->tab_scanResult->currentIndex();
        dialog->onNextTab();
        QVERIFY(view->form()->tab_scanResult->count() == 1 || view->form()->tab_scanResult->currentIndex() != tab);
        dialog->onPrevTab();
        QCOMPARE(view->form()->tab_scanResult->currentIndex(), tab);

        dialog->showCreatePage(false);
        dialog->onNextVuza();
        QCOMPARE(view->currentVuzaId(), QStringLiteral("first"));
    }

    // The view's size requests change the height only; the window keeps
    // its place and width.
    void viewSizeRequests()
    {
        auto dialog = window();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        dialog->backToVuzaView();
        const QSize pages = dialog->rememberedPagesSize();
        for (const QSize& asked : {QSize(0, 500), QSize(700, -1)}) {
            dialog->resize(pages + QSize(60, -40));
            QTRY_COMPARE(dialog->size(), pages + QSize(60, -40));
            const QRect before = dialog->geometry();
            emit view->SetFixedWindowSize(asked.width(), asked.height());
            QCOMPARE(dialog->geometry(), QRect(before.topLeft(), QSize(before.width(), pages.height())));
        }
        const QRect before = dialog->geometry();
        emit view->SetFixedWindowSize(800, 500);
        QCOMPARE(dialog->geometry(), QRect(before.topLeft(), QSize(before.width(), 500)));

        // The content size arrives through the event loop and clears the
        // view's pending flag.
        bool pending = true;
        emit view->UpdateSize(QSize(400, 300), QSize(0, 0), &pending);
        QVERIFY(pending);
        QTRY_VERIFY(!pending);
        const QRect now = dialog->geometry();
        emit view->ChangeWindowSize(20, 10);
        QCOMPARE(dialog->geometry(), now);
        QTRY_COMPARE(dialog->geometry(), now.adjusted(0, 0, 0, 10));
    }

    // A result for a window in the tray is measured against the sizes the
    // window has, with its page loaded, before the window system shows the
    // window: it comes up once, at the result's height.
    void resultMeasuredBeforeTheWindowComesUp()
    {
        auto dialog = window();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->hide();
        QTRY_VERIFY(!dialog->windowHandle()->isVisible());
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        auto* web = view->findChild<QWidget*>("web");
        QVERIFY(web);
        QList<int> webWidths;
        bool mappedWhenMeasured = false;
        connect(view, &VuzaViewFrame::UpdateSize, dialog.get(), [&](QSize, QSize, bool*) {
            webWidths << web->width();
            mappedWhenMeasured = mappedWhenMeasured || dialog->windowHandle()->isVisible();
        });

        // The window comes up unmeasured only for a page that never answers;
        // a busy machine's page answers late, and is measured first all the
        // same.
        dialog->setPopUpBound(120000);
        dialog->showVuza("shown");
        QTRY_VERIFY_WITH_TIMEOUT(!webWidths.isEmpty(), 120000);
        QVERIFY(!mappedWhenMeasured);
        // The view's own width in the window, not the size of a view never
        // laid out.
        QVERIFY2(webWidths.first() > dialog->width() / 2,
                 qPrintable(QStringLiteral("the page measured %1 wide in a window %2 wide")
                                .arg(webWidths.first())
                                .arg(dialog->width())));
        QTRY_VERIFY(dialog->windowHandle()->isVisible());
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->testAttribute(Qt::WA_DontShowOnScreen));
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        // Hidden again, the next result goes the same way.
        dialog->hide();
        QTRY_VERIFY(!dialog->windowHandle()->isVisible());
        QVERIFY(!dialog->isVisible());
    }

    // A window that waits unseen for its result takes the result's rows and
    // height while the result waits to be applied, so that the web engine
    // has drawn the result at its size by then: the window comes up
    // complete, not first with the view's last picture at its old height (a
    // table's rows, a taller result's lower part a moment later). The
    // remembered row is still copied as the result is applied, with the
    // window coming up, not while it waits.
    void resultLaidOutWhileItWaits()
    {
        const SettingScope<bool> autocopy(settings::kAutocopyVuza, true);
        addTableVuza(QStringLiteral("table"), 1700000100);
        auto dialog = window();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        QList<QPair<QSize, QSize>> applied;
        connect(view, &VuzaViewFrame::UpdateSize, dialog.get(),
                [&](QSize oldSize, QSize newSize, bool*) { applied.append({oldSize, newSize}); });
        int copies = 0;
        int copiesWhileWaiting = 0;
        connect(QApplication::clipboard(), &QClipboard::dataChanged, dialog.get(), [&] {
            ++copies;
            copiesWhileWaiting += applied.isEmpty() ? 1 : 0;
        });

        for (const char* id : {"table", "shown", "table"}) {
            applied.clear();
            copies = 0;
            dialog->showVuza(QString::fromLatin1(id));
            QTRY_VERIFY_WITH_TIMEOUT(dialog->windowHandle() && dialog->windowHandle()->isVisible(), 30000);
            QVERIFY(!applied.isEmpty());
            // Applied, the result found the view laid out for it.
            QCOMPARE(applied.first().first.height(), applied.first().second.height());
            QTRY_COMPARE(copies, 1);
            QCOMPARE(copiesWhileWaiting, 0);
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            dialog->hide();
            QTRY_VERIFY(!dialog->windowHandle()->isVisible());
        }
    }

    // A result shown while the window is closed to the tray (it does not
    // pop up) is laid out when the window is opened: with more or fewer
    // rows than the result before it, the window comes up at once with the
    // result as tall as a result shown with the window open, not squeezed
    // to a strip under a scroll bar, nor over a blank band.
    void resultShownWhileClosedFitsWhenOpened_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("closedOn");
        QTest::newRow("a table, then a formula") << QStringLiteral("closedTable") << QStringLiteral("shown");
        QTest::newRow("a formula, then a table") << QStringLiteral("shown") << QStringLiteral("closedTable");
    }

    void resultShownWhileClosedFitsWhenOpened()
    {
        QFETCH(QString, before);
        QFETCH(QString, closedOn);
        const SettingScope<bool> popUp(settings::kPopupConfidenceWindow, false);
        addTableVuza(QStringLiteral("closedTable"), 1700000300);
        auto dialog = window();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        auto* web = view->findChild<QWidget*>("web");
        QVERIFY(web);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(showAndFit(*dialog, closedOn));
        const int fittedHeight = web->height();
        QVERIFY(showAndFit(*dialog, before));
        QVERIFY(web->height() != fittedHeight);

        QVERIFY(dialog->close());
        QTRY_VERIFY(!dialog->windowHandle()->isVisible());
        QVERIFY(showAndFit(*dialog, closedOn));
        QVERIFY(!dialog->isVisible());
        // Opened as from the tray.
        dialog->showNormal();
        const int windowHeight = dialog->height();
        QCOMPARE(web->height(), fittedHeight);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(dialog->height(), windowHeight);
        QCOMPARE(web->height(), fittedHeight);
    }

    // The row auto-copy takes for a result shown while the window is closed
    // keeps the focus and shows the start of its text once the window is up,
    // nothing of it selected, as with the window open, whether the window is
    // opened from the tray or pops up with the result: the window, a
    // dialog, hands the row a Tab focus event as it is shown.
    void rowTakenWhileClosedShowsItsStart_data()
    {
        QTest::addColumn<bool>("popsUp");
        QTest::newRow("opened from the tray") << false;
        QTest::newRow("popped up with the result") << true;
    }

    void rowTakenWhileClosedShowsItsStart()
    {
        QFETCH(bool, popsUp);
        const SettingScope<bool> popUp(settings::kPopupConfidenceWindow, false);
        const SettingScope<bool> autocopy(settings::kAutocopyVuza, true);
        const SettingScope<QString> tab(settings::kLastTabName, QStringLiteral("Data"));
        const utils::ROW_MEMORY rows = utils::lastSelectedRows();
        const auto restoreRows = qScopeGuard([rows] { utils::setLastSelectedRows(rows); });
        addTableVuza(QStringLiteral("table"), 1700000100);
        addTableVuza(QStringLiteral("closedTable"), 1700000300);
        auto dialog = window();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        const auto htmlRow = [view]() -> const ResultRow* {
            for (const ResultRow& row : view->dataRowList())
                if (row.formatKey() == QLatin1String("html"))
                    return &row;
            return nullptr;
        };
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(showAndFit(*dialog, QStringLiteral("table")));
        const ResultRow* html = htmlRow();
        QVERIFY(html);
        QTest::mouseClick(html->lineEdit, Qt::LeftButton);
        QTRY_COMPARE(QApplication::clipboard()->text(), html->text);

        QVERIFY(dialog->close());
        QTRY_VERIFY(!dialog->windowHandle()->isVisible());
        QApplication::clipboard()->setText(QStringLiteral("before"));
        settings::kPopupConfidenceWindow.setValue(popsUp);
        QVERIFY(showAndFit(*dialog, QStringLiteral("closedTable")));
        html = htmlRow();
        QVERIFY(html);
        QTRY_COMPARE(QApplication::clipboard()->text(), html->text);
        if (popsUp) {
            QTRY_VERIFY(dialog->isVisible() && !dialog->testAttribute(Qt::WA_DontShowOnScreen));
        } else {
            QCOMPARE(html->lineEdit->cursorPosition(), 0);
            // Opened as from the tray.
            dialog->showNormal();
        }
        QCOMPARE(html->lineEdit->selectedText(), QString());
        QCOMPARE(html->lineEdit->cursorPosition(), 0);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(html->lineEdit->selectedText(), QString());
        QCOMPARE(html->lineEdit->cursorPosition(), 0);
        QCOMPARE(dialog->focusWidget(), html->lineEdit);
    }

    // Once its result page is warm after a start, a window never shown is
    // laid out and painted once where the window system does not see it,
    // with the result page current, so the first result finds its native
    // window, its widgets' polish and sizes, and the image its pixels are
    // painted into ready. Nothing shows meanwhile, and the window keeps its
    // page and title.
    void firstShowPreparedUnseen()
    {
        auto dialog = window();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        auto* web = view->findChild<QWidget*>("web");
        QVERIFY(web);
        QVERIFY(!dialog->testAttribute(Qt::WA_WState_Created));
        QSignalSpy prepared(view, &VuzaViewFrame::pagePrepared);
        int exposures = 0;
        EventWatch watch(qApp, [&](QObject* watched, QEvent* event) {
            if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched))
                ++exposures;
        });
        QVERIFY(prepared.wait(30000));

        QVERIFY(dialog->testAttribute(Qt::WA_WState_Created));
        QVERIFY(dialog->windowHandle());
        QVERIFY(web->width() > dialog->width() / 2);
        // Painted into the window's own image (not only into a picture of
        // it), at the window's size.
        QVERIFY(dialog->backingStore());
        QCOMPARE(dialog->backingStore()->size(), dialog->size());
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->windowHandle()->isVisible());
        QVERIFY(!dialog->testAttribute(Qt::WA_DontShowOnScreen));
        QCOMPARE(exposures, 0);
        QCOMPARE(dialog->currentPage(), int(GalleryPage));
        QCOMPARE(dialog->windowTitle(), title(GalleryPage));

        // Shown afterwards, it comes up as any window does.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(dialog->currentPage(), int(GalleryPage));
    }

    // Showing a window, even unseen, closes an open menu: a menu open when
    // the page is warm (the tray's, right after a start) stays open, and the
    // window is prepared once it has closed.
    void firstShowWaitsForAnOpenMenu()
    {
        auto dialog = window();
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        QSignalSpy prepared(view, &VuzaViewFrame::pagePrepared);
        QMenu menu;
        menu.addAction(QStringLiteral("Settings"));
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY(prepared.wait(30000));
        QVERIFY(menu.isVisible());
        QVERIFY(!dialog->testAttribute(Qt::WA_WState_Created));

        menu.close();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->testAttribute(Qt::WA_WState_Created), 10000);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->currentPage(), int(GalleryPage));
    }

    void signingOutLeavesNothingOfTheUser_data()
    {
        QTest::addColumn<Switch>("action");
        QTest::newRow("a search in the gallery") << Switch([](LatexResultDialog& d) { d.showGalleryWithSearch("x"); });
        QTest::newRow("a vuza in the view") << Switch([](LatexResultDialog& d) { d.showVuza("shown"); });
        QTest::newRow("a vuza in the edit page")
            << Switch([](LatexResultDialog& d) { d.showEditPageLatex("shown"); });
    }

    void signingOutLeavesNothingOfTheUser()
    {
        QFETCH(Switch, action);
        auto dialog = window();
        dialog->show();
        dialog->showGalleryWithSearch(QStringLiteral("shown"));
        action(*dialog);
        dialog->onLoggedOut();
        QCOMPARE(dialog->currentPage(), int(GalleryPage));
        QCOMPARE(dialog->windowTitle(), title(GalleryPage));
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("searchBox"));
        QVERIFY(box);
        QVERIFY(box->text().isEmpty());
        QVERIFY(!switcher->isSearchMode());
        QVERIFY(dialog->editPage()->vuzaId().isEmpty());
    }

    // A picture on its way when the window is closed to the tray, or one
    // asked for while it is there (auto-copy's, when the window does not
    // pop up after a capture), is drawn and copied all the same: its view
    // used to give no frames with the window hidden, and the picture failed
    // twenty seconds later as if its resolution were too high, over the
    // desktop.
    void pictureOfAClosedWindowIsCopied_data()
    {
        QTest::addColumn<Switch>("leave");
        QTest::addColumn<bool>("askedClosed");
        QTest::newRow("Escape") << Switch([](LatexResultDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }) << false;
        QTest::newRow("closed") << Switch([](LatexResultDialog& d) { QVERIFY(d.close()); }) << false;
        QTest::newRow("asked while closed") << Switch([](LatexResultDialog& d) { QVERIFY(d.close()); }) << true;
    }

    void pictureOfAClosedWindowIsCopied()
    {
        QFETCH(Switch, leave);
        QFETCH(bool, askedClosed);
        const SettingScope<bool> autocopy(settings::kAutocopyVuza, false);
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines << QStringLiteral("Line %1 of a long result").arg(i);
        auto vuza = std::make_shared<VelquorVuza>(QStringLiteral("long"), 1700000200, 1700000200);
        vuza->text = lines.join(QStringLiteral("\n\n"));
        vuza->status = QStringLiteral("completed");
        history->addVuza(vuza, true);
        auto dialog = window();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->showVuza(vuza->id);
        auto* view = qobject_cast<VuzaViewFrame*>(dialog->page(VuzaViewPage));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFormatsReceived() && !view->resultBridge()->isBusy(), 30000);

        QApplication::clipboard()->setText(QStringLiteral("before"));
        BoxAnswerer box;
        QSignalSpy rendered(view->renderer(), &ImageCreator::imageReady);
        if (askedClosed)
            leave(*dialog);
        view->form()->but_webcopyimage->click();
        QVERIFY(view->renderer()->isDrawing());
        if (!askedClosed)
            leave(*dialog);
        QVERIFY(dialog->isHidden());
        QVERIFY(rendered.wait(30000));
        const QImage picture = rendered.first().first().value<QImage>();
        QVERIFY(!picture.isNull());
        // The whole result: a hundred lines at the preset's resolution.
        QVERIFY2(picture.height() > 10000, qPrintable(QString::number(picture.height())));
        QTRY_VERIFY(readClipboard(QStringLiteral("image/png")).startsWith("\x89PNG\r\n"));
        QCOMPARE(box.boxes, 0);
    }

    void handwritingPageOpensClean()
    {
        auto dialog = window();
        dialog->show();
        VuzaHandwriteFrame* frame = dialog->handwritePage();
        frame->setEraseMode();
        dialog->showHandwritePage();
        QCOMPARE(frame->mode(), VuzaHandwriteFrame::Draw);
        QVERIFY(!frame->scene()->hasStrokes());
    }

    void releaseStoresTheGallerySizeOnly()
    {
        auto dialog = window();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->resize(900, 700);
        QTRY_COMPARE(dialog->rememberedPagesSize(), QSize(900, 700));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &release);
        QCOMPARE(settings::kLastWinSize.value(), dialog->geometry());
        QCOMPARE(settings::kLastWinSize.value().size(), QSize(900, 700));

        // On the vuza view the size is the view's own.
        settings::kLastWinSize.remove();
        dialog->backToVuzaView();
        dialog->resize(800, 650);
        QTRY_COMPARE(dialog->rememberedVuzaViewSize(), QSize(800, 650));
        QApplication::sendEvent(dialog.get(), &release);
        QVERIFY(!settings::kLastWinSize.contains());
        QCOMPARE(dialog->rememberedPagesSize(), QSize(900, 700));

        // A release on the frame counts as well.
        dialog->showGallery();
        dialog->resize(850, 600);
        QTRY_COMPARE(dialog->rememberedPagesSize(), QSize(850, 600));
        QMouseEvent frameRelease(QEvent::NonClientAreaMouseButtonRelease, QPointF(5, 5), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &frameRelease);
        QCOMPARE(settings::kLastWinSize.value().size(), QSize(850, 600));
    }

    void sizeRequestsOfTheView()
    {
        auto dialog = window();
        dialog->show();
        const QRect start = dialog->geometry();
        bool pending = true;
        dialog->onUpdateSize(QSize(400, 300), QSize(0, 0), &pending);
        QVERIFY(!pending);
        QCOMPARE(dialog->geometry(), start);

        // Only the vuza view follows its content, by its height.
        pending = true;
        dialog->onUpdateSize(QSize(400, 300), QSize(500, 340), &pending);
        QVERIFY(!pending);
        QCOMPARE(dialog->geometry(), start);

        dialog->backToVuzaView();
        dialog->onUpdateSize(QSize(400, 300), QSize(900, 260), nullptr);
        QCOMPARE(dialog->geometry(), start.adjusted(0, 0, 0, -40));
        QCOMPARE(dialog->rememberedVuzaViewSize(), dialog->geometry().size());

        // Content taller than the screen: the window ends at the bottom of
        // the free area, where it stands.
        dialog->onUpdateSize(QSize(400, 300), QSize(400, 3000), nullptr);
        QCOMPARE(dialog->geometry().topLeft(), start.topLeft());
        QCOMPARE(dialog->geometry().width(), start.width());
        QCOMPARE(dialog->geometry().bottom(), freeScreenArea(*dialog).bottom());

        const QRect before = dialog->geometry();
        dialog->changeWindowSize(-40, -20);
        QCOMPARE(dialog->geometry(), before.adjusted(0, 0, 0, -20));
    }

    void shownAndActivated()
    {
        auto dialog = window();
        QSignalSpy shown(dialog.get(), &LatexResultDialog::shown);
        QSignalSpy activated(dialog.get(), &LatexResultDialog::dialogActivated);
        dialog->show();
        QCOMPARE(shown.count(), 1);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(dialog.get(), &activate);
        QVERIFY(activated.count() >= 1);
    }

    void coverSwallowsClicks()
    {
        auto dialog = window();
        dialog->show();
        dialog->showCreatePage(false);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QSignalSpy screenshots(dialog.get(), &LatexResultDialog::makeScreenshot);
        auto* button = dialog->createPage()->findChild<QPushButton*>("but_take_vuza");
        const QPoint at = button->mapTo(dialog.get(), button->rect().center());
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(screenshots.count(), 1);

        dialog->setRecognitionOverlayVisible(true);
        QWidget* cover = dialog->recognitionCover();
        QVERIFY(cover && cover->isVisible());
        QCOMPARE(cover->geometry(), dialog->rect());
        QVERIFY(cover->findChild<QLabel*>());
        QCOMPARE(cover->findChild<QLabel*>()->text(), QStringLiteral("Dize recognition is in progress..."));
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        QCOMPARE(screenshots.count(), 1);

        // The cover follows the window's size.
        dialog->resize(dialog->width() + 40, dialog->height());
        QTRY_COMPARE(cover->geometry(), dialog->rect());

        dialog->setRecognitionOverlayVisible(false);
        QVERIFY(!cover->isVisible());
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(dialog.get(), button->rect().center()));
        QTRY_COMPARE(screenshots.count(), 2);
    }

    void userAllowance_data()
    {
        QTest::addColumn<bool>("counted");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<int>("limited");
        QTest::addColumn<int>("stored");
        QTest::newRow("with a count") << true << 7 << 1 << 7;
        QTest::newRow("without a count") << false << 7 << 0 << 0;
    }

    void userAllowance()
    {
        QFETCH(bool, counted);
        QFETCH(int, remaining);
        QFETCH(int, limited);
        QFETCH(int, stored);
        auto dialog = window();
        auto result = std::make_shared<VelquorAPI::GetUserResult>();
        result->username = QStringLiteral("someone");
        result->hasRemainingVuzas = counted;
        result->remainingVuzas = remaining;
        dialog->onGetUserFinished(result);
        QCOMPARE(utils::userSetting(), (utils::UserSetting{quint8(limited), stored}));
        QCOMPARE(settings::kUserName.value(), QStringLiteral("someone"));
    }

    void userFromTheService()
    {
        utils::setUserSetting(utils::UserSetting{0, 0});
        settings::kUserName.remove();
        standin.state.updateAccount(standin.account.id, [](standin::Account& account) { account.remainingVuzas = 12; });
        auto dialog = window();
        QTRY_COMPARE(utils::userSetting(), (utils::UserSetting{1, 12}));
        QCOMPARE(settings::kUserName.value(), standin.account.username);
        QVERIFY(!standin.service.requests("GET", "/v1/user").isEmpty());

        // A failed request changes nothing.
        standin.answerErrors("GET", "/v1/user", 500, {"down"});
        utils::setUserSetting(utils::UserSetting{1, 3});
        settings::kUserName.setValue(QStringLiteral("kept"));
        QTRY_VERIFY(dialog->findChildren<VelquorAPI::Request*>().isEmpty());
        const int before = standin.service.requests("GET", "/v1/user").size();
        dialog->requestUserInfo();
        QTRY_COMPARE(standin.service.requests("GET", "/v1/user").size(), before + 1);
        QTRY_VERIFY(dialog->findChildren<VelquorAPI::Request*>().isEmpty());
        QCOMPARE(utils::userSetting(), (utils::UserSetting{1, 3}));
        QCOMPARE(settings::kUserName.value(), QStringLiteral("kept"));
    }

    // The prompt's flag lives for the process: the case that restarts
    // comes last.
    void dpiPrompt()
    {
        auto dialog = window();
        QSignalSpy restarts(dialog.get(), &LatexResultDialog::restartApp);
        int prompts = 0;
        QStringList buttons;
        std::function<void(QMessageBox&)> answer;
        LatexResultDialog::setPromptRunner([&](QMessageBox& box) {
            ++prompts;
            buttons.clear();
            for (QAbstractButton* button : box.buttons())
                buttons << button->text() + QString::number(box.buttonRole(button));
            answer(box);
        });
        auto click = [](QMessageBox& box, const QString& text) {
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == text)
                    button->click();
            }
        };

        // Not shown while the window is hidden.
        answer = [&](QMessageBox& box) { click(box, "  Restart Later  "); };
        dialog->showDpiChangedPrompt();
        QCOMPARE(prompts, 0);

        dialog->show();
        // A second change while the box is open shows no second box.
        answer = [&](QMessageBox& box) {
            QCOMPARE(box.windowTitle(), QCoreApplication::applicationName());
            QCOMPARE(box.icon(), QMessageBox::Information);
            QVERIFY(box.text().startsWith("Please restart your app"));
            QCOMPARE(box.checkBox()->text(), QStringLiteral("Don't show this again."));
            dialog->showDpiChangedPrompt();
            click(box, "  Restart Later  ");
        };
        dialog->showDpiChangedPrompt();
        QCOMPARE(prompts, 1);
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("  Restart Later  %1").arg(QMessageBox::RejectRole),
                                       QStringLiteral("  Restart Now  %1").arg(QMessageBox::ActionRole)}));
        QCOMPARE(restarts.count(), 0);

        // "Don't show this again." is stored at once.
        answer = [&](QMessageBox& box) {
            box.checkBox()->setChecked(true);
            QVERIFY(!settings::kShowDPIMsgBox.value());
            box.checkBox()->setChecked(false);
            QVERIFY(settings::kShowDPIMsgBox.value());
            box.checkBox()->setChecked(true);
            box.reject();
        };
        dialog->showDpiChangedPrompt();
        QCOMPARE(prompts, 2);
        dialog->showDpiChangedPrompt();
        QCOMPARE(prompts, 2);
        settings::kShowDPIMsgBox.setValue(true);

        answer = [&](QMessageBox& box) { click(box, "  Restart Now  "); };
        dialog->showDpiChangedPrompt();
        QCOMPARE(prompts, 3);
        QCOMPARE(restarts.count(), 1);
        dialog->showDpiChangedPrompt();
        QCOMPARE(prompts, 3);
    }
};

VELQUOR_TEST_MAIN(LatexResultDialogTest)
#include "tst_latexresultdialog.moc"
