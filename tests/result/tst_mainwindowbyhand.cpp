// The main window driven as a person would, with the real pointer and
// keyboard of the X display (xdotool) against the stand-in service: a
// formula drawn by hand and scanned, typed LaTeX saved with Ctrl+Return, and
// the gallery's size remembered after a drag of the window's frame.

#include "../api/requesttestkit.h"
#include "mainwindowstores.h"

#include "handwriteoverlaywidget.h"
#include "handwritescene.h"
#include "latexresultdialog.h"
#include "mainwindowgeometry.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "tabletgraphicsview.h"
#include "testmain.h"
#include "vuzacontrollerswitch.h"
#include "vuzacreateframe.h"
#include "vuzahandwriteframe.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace requesttestkit;

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QStringList at(const QPoint& global)
{
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

} // namespace

class MainWindowByHandTest : public QObject
{
    Q_OBJECT

private:
    Standin standin;
    std::unique_ptr<VuzasController> history;
    std::unique_ptr<VuzasController> search;
    std::unique_ptr<VuzaControllerSwitch> switcher;

private slots:
    void initTestCase()
    {
        QVERIFY(startMainWindowStores(standin, history, search, switcher));
    }

    void cleanupTestCase()
    {
        switcher.reset();
        search.reset();
        history.reset();
    }

    void drawAndScan()
    {
        LatexResultDialog dialog(switcher.get(), &standin.network);
        dialog.show();
        dialog.showHandwritePage();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        VuzaHandwriteFrame* page = dialog.handwritePage();
        page->setPollDelay(10);
        QSignalSpy recognized(&dialog, &LatexResultDialog::vuzaRecognized);

        TabletGraphicsView* view = page->view();
        const QPoint start = view->viewport()->mapToGlobal(QPoint(80, view->height() / 3));
        QVERIFY(xdotool(at(start)));
        QVERIFY(xdotool({"mousedown", "1"}));
        for (int step = 1; step <= 12; ++step)
            QVERIFY(xdotool(at(start + QPoint(step * 15, (step % 4) * 10))));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_VERIFY(page->scene()->hasStrokes());

        QPushButton* scan = page->overlay()->scanButton();
        QVERIFY(xdotool(at(scan->mapToGlobal(scan->rect().center()))));
        QVERIFY(xdotool({"click", "1"}));

        QTRY_COMPARE_WITH_TIMEOUT(recognized.count(), 1, 15000);
        const auto vuza = recognized.first().first().value<VelquorVuzaPtr>();
        QVERIFY(vuza);
        QCOMPARE(vuza->status, QStringLiteral("completed"));
        const QList<standin::RecordedRequest> posts = standin.service.requests("POST", "/v1/vuzas/strokes");
        QCOMPARE(posts.size(), 1);
        const QJsonObject strokes = posts.first().json().value("strokes").toObject();
        QCOMPARE(strokes.value("x").toArray().size(), 1);
        QVERIFY(strokes.value("x").toArray().first().toArray().size() >= 2);
        QTRY_VERIFY(!page->isScanning());
    }

    void typedLatexOpensTheNewVuza()
    {
        LatexResultDialog dialog(switcher.get(), &standin.network);
        dialog.show();
        dialog.showCreatePage(false);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* editor = dialog.createPage()->findChild<QPlainTextEdit*>("editor");
        const QPoint inEditor = editor->mapToGlobal(editor->rect().center());
        QVERIFY(xdotool(at(inEditor)));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY(editor->hasFocus());
        QVERIFY(xdotool({"type", "--delay", "20", "\\frac{a}{b}"}));
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("\\frac{a}{b}"));
        QVERIFY(xdotool({"key", "ctrl+Return"}));

        QTRY_COMPARE_WITH_TIMEOUT(dialog.currentPage(), int(mainwindow::VuzaViewPage), 15000);
        QCOMPARE(dialog.windowTitle(), QCoreApplication::applicationName() + mainwindow::titleSuffix(1));
        const QList<standin::RecordedRequest> posts = standin.service.requests("POST", "/v1/vuzas/text");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().json().value("latex").toString(), QStringLiteral("\\frac{a}{b}"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("\\frac{a}{b}"));
    }

    // A window manager of X11 resizes the window in a drag of its frame and
    // keeps the button's release to itself: the gallery's geometry is
    // remembered once the held button comes up. A resize with no button
    // held (the program's own) is not remembered.
    void frameDragRemembersTheGallerySize()
    {
        settings::kLastWinSize.remove();
        LatexResultDialog dialog(switcher.get(), &standin.network);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(880, 640);
        QTRY_COMPARE(dialog.rememberedPagesSize(), QSize(880, 640));
        QVERIFY(!settings::kLastWinSize.contains());

        // The button goes down away from the window, as on a frame.
        const QPoint away = dialog.geometry().topLeft() - QPoint(4, 4);
        QVERIFY(xdotool(at(away) << "mousedown" << "1"));
        dialog.resize(900, 700);
        QTRY_COMPARE(dialog.rememberedPagesSize(), QSize(900, 700));
        QVERIFY(!settings::kLastWinSize.contains());
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_VERIFY(settings::kLastWinSize.contains());
        QCOMPARE(settings::kLastWinSize.value(), dialog.geometry());
        QCOMPARE(settings::kLastWinSize.value().size(), QSize(900, 700));

        // The window manager may apply a drag's last step after the release,
        // or a busy program see it only then: a resize or move the window
        // system makes with the button up is remembered too (here another
        // client's, applied by the X server itself).
        const QString window = QString::number(dialog.winId());
        settings::kLastWinSize.remove();
        QVERIFY(xdotool({"windowsize", window, "820", "600"}));
        QTRY_COMPARE(dialog.size(), QSize(820, 600));
        QTRY_COMPARE(settings::kLastWinSize.value(), dialog.geometry());
        QVERIFY(xdotool({"windowmove", window, "150", "120"}));
        QTRY_COMPARE(dialog.pos(), QPoint(150, 120));
        QTRY_COMPARE(settings::kLastWinSize.value(), QRect(150, 120, 820, 600));
    }
};

VELQUOR_TEST_MAIN(MainWindowByHandTest)
#include "tst_mainwindowbyhand.moc"
