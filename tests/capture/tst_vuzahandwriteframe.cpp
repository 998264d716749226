// The handwriting page against the stand-in service: what Scan sends, how
// each kind of answer ends (recognised, polled, limits, errors), the error
// banner and the mask of the overlay, undo and redo while scanning, and the
// background kept across restarts.

#include "../api/requesttestkit.h"

#include "animatedlabel.h"
#include "handwriteoverlaywidget.h"
#include "handwritescene.h"
#include "provider.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "tabletgraphicsview.h"
#include "testmain.h"
#include "vuzahandwriteframe.h"
#include "vuzarecords.h"
#include "vuzaresult.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace requesttestkit;

namespace {

// A plain enum inside a struct keeps the names scoped as Outcome::Warning while its values still
// turn into int without a cast. QtTest data columns and the switch in scanOutcomes() both work on
// that int.
struct Outcome
{
    enum Kind
    {
        Recognized,
        ScanError,
        MaxLimit,
        RateLimit,
        // Warning is the kind that ends in the message box function and not in one of the frame's
        // signals, so it is checked through the warnings list.
        Warning,
    };
};

} // namespace

class VuzaHandwriteFrameTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase() and reset in init(), so scripted answers and recorded
    // requests are set up anew for each data row.
    Standin standin;
    // Each entry is "title|text", written by the function installed in initTestCase() and emptied
    // before each test.
    QStringList warnings;

    // Sends the event straight to the viewport, because a graphics view receives its mouse input
    // there. The position is in viewport coordinates, and sendEvent() returns after the event has
    // been handled, so callers can check the result at once.
    void mouse(VuzaHandwriteFrame& frame, QEvent::Type type, const QPointF& pos)
    {
        QWidget* viewport = frame.view()->viewport();
        // This is the state of the buttons after the event: still held for a press or a move, none
        // after a release. A move without the left button here would look like hovering and not
        // like drawing.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // Qt reports no causing button for a move, which is why this argument differs from the
        // held buttons.
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos.toPoint()),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    // Draws one stroke as a press, a move every 10 pixels and a release. The slope uses integer
    // division: with the defaults the first move is at (50, 63) and the twelfth at (160, 100),
    // where the release follows. The window should be laid out first, or the points may fall
    // outside the viewport.
    void drawStroke(VuzaHandwriteFrame& frame, const QPointF& from = QPointF(40, 60), int length = 120)
    {
        mouse(frame, QEvent::MouseButtonPress, from);
        for (int step = 10; step <= length; step += 10)
            mouse(frame, QEvent::MouseMove, from + QPointF(step, step / 3));
        mouse(frame, QEvent::MouseButtonRelease, from + QPointF(length, length / 3));
    }

    // Sets how many fetches a posted vuza takes until it is completed. The guard holds the state's
    // lock until this function returns, so the write cannot collide with a request being served.
    void setFetchesUntilCompleted(int fetches)
    {
        auto guard = standin.state.lock();
        standin.state.area<standin::VuzaRecords>().strokesFetchesUntilCompleted = fetches;
    }

    // The page must be usable again after a scan, whatever its outcome. A failing check returns
    // from this helper and not from its caller, though QtTest still marks the test as failed.
    static void verifyIdle(VuzaHandwriteFrame& frame)
    {
        // Waits here and checks the rest at once, so the canvas and the button text must already
        // be restored when isScanning() turns false.
        QTRY_VERIFY(!frame.isScanning());
        QVERIFY(frame.scene()->isEnabled());
        QCOMPARE(frame.overlay()->scanButton()->text(), QStringLiteral("Scan"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        VelquorAPI::Provider::instance()->setToken(standin.token);
        utils::setAuthInfo(standin.account.email, standin.token);
        // The setter is static, so this one call covers the frames of all tests. Recording the
        // text keeps a warning from waiting for somebody to close it.
        VuzaHandwriteFrame::setWarningBox(
            [this](const QString& title, const QString& text) { warnings << title + QLatin1Char('|') + text; });
    }

    // QtTest calls this before each test and before each data row, so no row sees the limits or
    // scripted faults of the one before.
    void init()
    {
        standin.reset();
        warnings.clear();
        setFetchesUntilCompleted(2);
        // A recognised scan uses up one of these 20, and scanOutcomes() relies on it when it
        // expects 19.
        standin.state.updateAccount(standin.account.id, [](standin::Account& account) { account.remainingVuzas = 20; });
    }

    void formAndStart()
    {
        // A background stored by an earlier run would otherwise replace the default that is
        // checked below.
        settings::kHandwriteBackground.remove();
        VuzaHandwriteFrame frame;
        QCOMPARE(frame.objectName(), QStringLiteral("VuzaHandwriteFrame"));
        QCOMPARE(frame.background(), VuzaHandwriteFrame::Dots);
        QCOMPARE(frame.mode(), VuzaHandwriteFrame::Draw);
        const QList<QPair<const char*, const char*>> tips{
            {"exitButton", "Back"},         {"dotsButton", "Dots background"}, {"vLinesButton", "Lines background"},
            {"gridButton", "Grid background"}, {"undoButton", "Undo"},          {"redoButton", "Redo"},
            {"drawButton", "Pen"},          {"eraseButton", "Eraser"}};
        for (const auto& tip : tips) {
            auto* button = frame.findChild<QPushButton*>(tip.first);
            QVERIFY2(button, tip.first);
            QCOMPARE(button->toolTip(), QString::fromLatin1(tip.second));
            QVERIFY(!button->icon().isNull());
        }
        QCOMPARE(frame.view()->objectName(), QStringLiteral("graphicsView"));
        QCOMPARE(frame.view()->sceneRect(), QRectF(0, 0, 1, 1));
        QCOMPARE(frame.view()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(frame.view()->styleSheet(),
                 QStringLiteral("QFrame#graphicsView {  background-image: url(:/images/drawing/bg-dots.svg);}"));
        QVERIFY(!frame.findChild<QPushButton*>("undoButton")->isEnabled());
        QVERIFY(!frame.findChild<QPushButton*>("redoButton")->isEnabled());
        // The frame has not been shown yet, so isVisible() would be false for every child.
        // isVisibleTo() asks whether the hint would show along with the overlay.
        QVERIFY(frame.overlay()->hint()->isVisibleTo(frame.overlay()));
        QCOMPARE(frame.overlay()->hint()->text(), QStringLiteral("Handwrite your formula here."));
        // A maximum height of 0 is the folded state of the banner; 100 is the unfolded one that
        // later tests wait for.
        QCOMPARE(frame.overlay()->errorLabel()->maximumHeight(), 0);

        QSignalSpy exits(&frame, &VuzaHandwriteFrame::exit);
        frame.resize(600, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::mouseClick(frame.findChild<QPushButton*>("exitButton"), Qt::LeftButton);
        QCOMPARE(exits.count(), 1);
        // Layout may settle after the window is exposed, so the match is retried. The overlay has
        // to lie exactly over the view for their coordinates to agree.
        QTRY_COMPARE(frame.overlay()->geometry(), frame.view()->geometry());
    }

    void backgroundSurvivesRestart_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("background");
        QTest::addColumn<QString>("picture");
        QTest::newRow("lines") << "vLinesButton" << int(VuzaHandwriteFrame::VLines) << "bg-v-lines";
        QTest::newRow("grid") << "gridButton" << int(VuzaHandwriteFrame::Grid) << "bg-grid";
        // Dots comes last on purpose of order: run after the grid row, its click has to change a
        // stored value and cannot pass just because Dots is the default.
        QTest::newRow("dots") << "dotsButton" << int(VuzaHandwriteFrame::Dots) << "bg-dots";
    }

    void backgroundSurvivesRestart()
    {
        QFETCH(QString, button);
        QFETCH(int, background);
        QFETCH(QString, picture);
        {
            // The inner scope destroys the first frame before the second is built, so the choice
            // can reach the second only through the setting.
            VuzaHandwriteFrame frame;
            frame.show();
            QTest::mouseClick(frame.findChild<QPushButton*>(button), Qt::LeftButton);
            QCOMPARE(int(frame.background()), background);
        }
        QCOMPARE(settings::kHandwriteBackground.value(), background);
        VuzaHandwriteFrame again;
        QCOMPARE(int(again.background()), background);
        QVERIFY(again.view()->styleSheet().contains(QStringLiteral(":/images/drawing/%1.svg").arg(picture)));
    }

    void unknownStoredBackgroundIsDots()
    {
        // The number 7 stands for a value that matches no background; reading it must fall back to
        // Dots and not leave the page without a picture.
        settings::kHandwriteBackground.setValue(7);
        VuzaHandwriteFrame frame;
        QCOMPARE(frame.background(), VuzaHandwriteFrame::Dots);
    }

    void modesAndControls()
    {
        VuzaHandwriteFrame frame;
        frame.resize(600, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* undo = frame.findChild<QPushButton*>("undoButton");
        auto* redo = frame.findChild<QPushButton*>("redoButton");
        drawStroke(frame);
        QVERIFY(frame.scene()->hasStrokes());
        QVERIFY(undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        // The hint follows the strokes: hidden while there is one, back as soon as undo, or
        // clearing, leaves the canvas empty.
        QVERIFY(!frame.overlay()->hint()->isVisibleTo(frame.overlay()));

        // The whole drag counts as one undo step, so a single click empties the canvas and a
        // single redo brings it back.
        QTest::mouseClick(undo, Qt::LeftButton);
        QVERIFY(!frame.scene()->hasStrokes());
        QVERIFY(redo->isEnabled());
        QVERIFY(frame.overlay()->hint()->isVisibleTo(frame.overlay()));
        QTest::mouseClick(redo, Qt::LeftButton);
        QVERIFY(frame.scene()->hasStrokes());

        QTest::mouseClick(frame.findChild<QPushButton*>("eraseButton"), Qt::LeftButton);
        QCOMPARE(frame.mode(), VuzaHandwriteFrame::Erase);
        QVERIFY(frame.scene()->isEraseMode());
        QTest::mouseClick(frame.findChild<QPushButton*>("drawButton"), Qt::LeftButton);
        QVERIFY(!frame.scene()->isEraseMode());

        frame.clearCanvas();
        QVERIFY(!frame.scene()->hasStrokes());
        // Clearing also drops the undo history, so a cleared drawing cannot be brought back with
        // Undo.
        QVERIFY(!undo->isEnabled());
        QVERIFY(frame.overlay()->hint()->isVisibleTo(frame.overlay()));
    }

    void emptyCanvasSendsNothingAndFlashesTheHint()
    {
        VuzaHandwriteFrame frame;
        frame.resize(600, 400);
        frame.show();
        AnimatedLabel* hint = frame.overlay()->hint();
        QCOMPARE(hint->backgroundColor(), QColor(Qt::white));
        QTest::mouseClick(frame.overlay()->scanButton(), Qt::LeftButton);
        QVERIFY(!frame.isScanning());
        // Two waits in this order prove the flash: the colour must first leave white and then
        // return. Waiting for white alone would pass with no animation at all.
        QTRY_VERIFY(hint->backgroundColor() != QColor(Qt::white));
        QTRY_COMPARE(hint->backgroundColor(), QColor(Qt::white));
        QCOMPARE(hint->borderColor(), QColor(Qt::white));
        // Checked last, because the time spent on the animation gives a wrongly sent request the
        // chance to arrive.
        QVERIFY(standin.service.requests().isEmpty());
    }

    // Scan as the user does it, with every kind of answer the service gives.
    void scanOutcomes_data()
    {
        // The number of fetches until completion; it matters when the post itself succeeds.
        QTest::addColumn<int>("fetches");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("getFault"); // the polls fail
        QTest::addColumn<int>("outcome");
        // What the outcome carries: the vuza's status for Recognized, the signal's text for the
        // errors and limits, the box's text for Warning.
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("banner"); // what failed, on the page's banner
        QTest::newRow("completed at once")
            << 0 << 0 << QStringList() << "" << int(Outcome::Recognized) << "completed"
            << "";
        QTest::newRow("processing, then completed")
            << 2 << 0 << QStringList() << "" << int(Outcome::Recognized) << "completed"
            << "";
        // When polling gives up, the vuza from the post is still delivered, so its status remains
        // "processing" and the user gets a result and no error.
        QTest::newRow("polling fails: the first vuza")
            << 2 << 0 << QStringList() << "500" << int(Outcome::Recognized) << "processing"
            << "";
        QTest::newRow("403 max limit")
            << 0 << 403 << QStringList{"vuza_max_limit"} << "" << int(Outcome::MaxLimit) << "vuza_max_limit"
            << "";
        // The rate limit passes on readable words made from the id, while the maximum limit above
        // passes the raw id.
        QTest::newRow("429 rate limit") << 0 << 429 << QStringList{"too_many_requests_day"} << ""
                                        << int(Outcome::RateLimit) << "Too many requests day."
                                        << "";
        QTest::newRow("403 delinquent")
            << 0 << 403 << QStringList{"delinquent_user"} << "" << int(Outcome::Warning) << "Delinquent user."
            << "";
        // A 200 can still be a failure. The signal gets each message with a line break after it,
        // and the banner gets the same messages joined by spaces.
        QTest::newRow("200 with errors: messages joined")
            << 0 << 200 << QStringList{"first_problem", "second_problem"} << "" << int(Outcome::ScanError)
            << "about first_problem\nabout second_problem\n"
            << "about first_problem about second_problem";
        // The signal and the banner differ here: listeners get the generic text, while the banner
        // shows words made from the id.
        QTest::newRow("500: generic text")
            << 0 << 500 << QStringList{"server_down"} << "" << int(Outcome::ScanError)
            << APIHandler::kGenericErrorText << "Server down.";
        QTest::newRow("500 without words")
            << 0 << 500 << QStringList() << "" << int(Outcome::ScanError) << APIHandler::kGenericErrorText
            << "The service ran into an error (HTTP 500). Please try again later.";
        // A 403 alone does not mean a limit or a warning. The id decides, and an id without a case
        // of its own ends as an ordinary scan error.
        QTest::newRow("403 other id: generic text")
            << 0 << 403 << QStringList{"forbidden_thing"} << "" << int(Outcome::ScanError)
            << APIHandler::kGenericErrorText << "Forbidden thing.";
    }

    void scanOutcomes()
    {
        QFETCH(int, fetches);
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QString, getFault);
        QFETCH(int, outcome);
        QFETCH(QString, detail);
        QFETCH(QString, banner);
        setFetchesUntilCompleted(fetches);
        // A 200 with errors needs its body given word for word, while the failing statuses go
        // through answerErrors(). Both must be in place before the click on Scan.
        if (status == 200)
            standin.answerExactly("POST", "/v1/vuzas/strokes", errorsBody(ids));
        else if (status)
            standin.answerErrors("POST", "/v1/vuzas/strokes", status, ids);
        if (!getFault.isEmpty())
            standin.answerErrors("GET", "/v1/vuzas/{id}", getFault.toInt(), {"broken"});

        VuzaHandwriteFrame frame;
        // A short delay between polls keeps the rows that poll, and the one that uses up its
        // attempts, quick.
        frame.setPollDelay(5);
        frame.resize(600, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The spies have to exist before the click, since a spy does not see signals emitted
        // earlier.
        QSignalSpy recognized(&frame, &VuzaHandwriteFrame::vuzaRecognized);
        QSignalSpy errors(&frame, &VuzaHandwriteFrame::scanError);
        QSignalSpy maxLimits(&frame, &VuzaHandwriteFrame::maxLimitError);
        QSignalSpy rateLimits(&frame, &VuzaHandwriteFrame::rateLimitError);
        drawStroke(frame);
        QTest::mouseClick(frame.overlay()->scanButton(), Qt::LeftButton);
        // Checked without waiting: the page has to lock itself during the click, before any answer
        // can arrive, or strokes could change while they are being sent.
        QVERIFY(frame.isScanning());
        QVERIFY(!frame.scene()->isEnabled());
        QCOMPARE(frame.overlay()->scanButton()->text(), QStringLiteral("Scanning..."));
        // Undo does nothing while the strokes are away.
        QTest::mouseClick(frame.findChild<QPushButton*>("undoButton"), Qt::LeftButton);
        QVERIFY(frame.scene()->hasStrokes());

        QTRY_COMPARE(standin.service.requests("POST", "/v1/vuzas/strokes").size(), 1);
        const QList<standin::RecordedRequest> posts = standin.service.requests("POST", "/v1/vuzas/strokes");
        // The x coordinates are grouped by stroke, so one drawn stroke gives an outer array of
        // size 1 however many points it has.
        QVERIFY(posts.first().json().value("strokes").toObject().value("x").toArray().size() == 1);

        switch (outcome) {
        case Outcome::Recognized: {
            // The longer limit leaves room for repeated polls, as the default of these macros is 5
            // seconds.
            QTRY_COMPARE_WITH_TIMEOUT(recognized.count(), 1, 10000);
            const auto vuza = recognized.first().at(0).value<VelquorVuzaPtr>();
            QVERIFY(vuza);
            QCOMPARE(vuza->status, detail);
            // The second argument is what the account has left: 20 from init() less this one scan.
            QCOMPARE(recognized.first().at(1).toInt(), 19);
            const int gets = standin.service.requests("GET", "/v1/vuzas/{id}").size();
            // Completed at once needs no poll, so 0 gives 0. With 2 fetches still processing, a
            // third sees the completed state, so 2 gives 3. When each poll fails, the count is the
            // repeater's own limit of attempts.
            QCOMPARE(gets, getFault.isEmpty() ? fetches + (fetches ? 1 : 0) : VelquorAPI::RequestRepeater::kMaxAttempts);
            break;
        }
        case Outcome::ScanError:
            QTRY_COMPARE(errors.count(), 1);
            QCOMPARE(errors.first().first().toString(), detail);
            // The banner slides in, then the canvas comes back.
            QTRY_COMPARE(frame.overlay()->errorLabel()->maximumHeight(), 100);
            // The trailing " <a" pins the end of the message, so a longer text than expected fails
            // too. The link itself is tested in bannerLinkCloseAndMask().
            QVERIFY(frame.overlay()->errorLabel()->text().startsWith("Oops, something went wrong. " + banner +
                                                                     " <a"));
            break;
        case Outcome::MaxLimit:
            QTRY_COMPARE(maxLimits.count(), 1);
            QCOMPARE(maxLimits.first().first().toString(), detail);
            break;
        case Outcome::RateLimit:
            QTRY_COMPARE(rateLimits.count(), 1);
            QCOMPARE(rateLimits.first().first().toString(), detail);
            break;
        case Outcome::Warning:
            QTRY_COMPARE(warnings.size(), 1);
            // The box carries the application's name as title, joined to the text by the
            // recorder's bar.
            QCOMPARE(warnings.first(), QCoreApplication::applicationName() + QLatin1Char('|') + detail);
            break;
        }
        verifyIdle(frame);
        // The outcomes exclude each other: a limit or a warning must not raise a scan error as
        // well.
        if (outcome != Outcome::ScanError)
            QCOMPARE(errors.count(), 0);
        if (outcome != Outcome::Recognized)
            QCOMPARE(recognized.count(), 0);
        // The drawing outlives every outcome, so after a failure the user can scan again without
        // rewriting it.
        QVERIFY(frame.scene()->hasStrokes());
    }

    // Answers the request classes cannot produce from the stand-in: network
    // errors without the service's words. The page's banner says what
    // failed: only a service out of reach asks to check the network.
    void networkErrors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("banner");
        const QString outOfReach(
            "Could not reach the service. Please check your network connection and try again.");
        QTest::newRow("host not found")
            << 3 << 0 << VuzaHandwriteFrame::serverAccessErrorText() << outOfReach;
        // Without a status and without a special case for its code, an error counts as the service
        // being out of reach, as with the host that was not found.
        QTest::newRow("unknown network error")
            << 99 << 0 << VuzaHandwriteFrame::serverAccessErrorText() << outOfReach;
        // A timeout gives listeners the generic text but has its own banner, since it does not ask
        // the user to check the network.
        QTest::newRow("timeout") << 4 << 0 << APIHandler::kGenericErrorText
                                 << "The service did not answer in time. Please try again.";
        QTest::newRow("server error") << 401 << 500 << APIHandler::kGenericErrorText
                                      << "The service ran into an error (HTTP 500). Please try again later.";
    }

    void networkErrors()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, banner);
        VuzaHandwriteFrame frame;
        frame.resize(600, 400);
        frame.show();
        QSignalSpy errors(&frame, &VuzaHandwriteFrame::scanError);
        // Built by hand and passed straight to the handler, so no scan is running and no stroke is
        // needed.
        auto result = std::make_shared<VelquorAPI::VuzaResult>();
        result->netError.code = code;
        result->netError.text = QStringLiteral("broken %1").arg(code);
        result->netError.status = status;
        frame.scanResultHandler(result);
        // No waiting here: the handler emits the signal before it returns. The sliding of the
        // banner takes time and is waited for below.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), text);
        const QString shown = frame.overlay()->errorLabel()->text();
        QVERIFY2(shown.startsWith("Oops, something went wrong. " + banner + " <a href="), qPrintable(shown));
        QTRY_COMPARE(frame.overlay()->errorLabel()->maximumHeight(), 100);

        // Log lines have to be pushed out before the recorded uploads are searched.
        APIHandler::flushLogs();
        // One arg() call fills both places of %1, so code 3 gives "Recognition failed, net error:
        // 3 broken 3", the second half being the error text set above.
        const QString expected = QStringLiteral("Recognition failed, net error: %1 broken %1").arg(code);
        // Stays empty when no upload holds the expected message, and then the comparison after the
        // loops fails.
        QJsonObject line;
        // An upload may carry several entries and there may be several uploads, so all are
        // searched and not just the first.
        for (const standin::RecordedRequest& upload : standin.service.requests("POST", "/v1/logs")) {
            for (const QJsonValue& entry : upload.json().value("logs").toArray()) {
                if (entry.toObject().value("message").toString() == expected)
                    line = entry.toObject();
            }
        }
        QCOMPARE(line.value("message").toString(), expected);
        QCOMPARE(line.value("level").toString(), QStringLiteral("error"));
    }

    void resultsThatAreNotVuzas()
    {
        VuzaHandwriteFrame frame;
        QSignalSpy errors(&frame, &VuzaHandwriteFrame::scanError);
        QSignalSpy recognized(&frame, &VuzaHandwriteFrame::vuzaRecognized);
        // A result of the base type is not a vuza's answer: it is logged and dropped, with no
        // signal and no change of state.
        frame.scanResultHandler(std::make_shared<VelquorAPI::Result>());
        QVERIFY(LogCapture::has("[VuzaHandwriteFrame] Invalid request result"));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(recognized.count(), 0);
        QVERIFY(!frame.isScanning());

        // A reply without a vuza and without errors is a failure too.
        frame.scanResultHandler(std::make_shared<VelquorAPI::VuzaResult>());
        // The spy has been counting since the start of the test, so 1 means this second result
        // alone raised the error.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), APIHandler::kGenericErrorText);
    }

    void bannerLinkCloseAndMask()
    {
        VuzaHandwriteFrame frame;
        frame.resize(640, 420);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        HandwriteOverlayWidget* overlay = frame.overlay();
        // Outside its children the overlay lets the pen through.
        QTRY_VERIFY(!overlay->mask().isEmpty());
        // A mask limits where a widget takes the mouse. The button must lie inside it to be
        // clickable, and a bare spot near the left edge outside it so that drawing reaches the
        // view below.
        QVERIFY(overlay->mask().contains(overlay->scanButton()->geometry().center()));
        QVERIFY(!overlay->mask().contains(QPoint(5, overlay->height() / 3)));

        // Created before the animation starts, so that its end cannot be missed.
        QSignalSpy finished(overlay, &HandwriteOverlayWidget::errorAnimationFinished);
        overlay->showErrorAnimated();
        // In Qt an empty mask means that none is set, so during the animation the whole overlay is
        // drawn and the outline is not cut off.
        QVERIFY(overlay->mask().isEmpty());
        const QRect outline = overlay->outline()->geometry();
        QCOMPARE(outline.topLeft(), QPoint(-2, -2));
        // The outline reaches past the overlay on every side, starting 2 pixels outside its top
        // left corner.
        QCOMPARE(outline.bottomRight(), overlay->geometry().bottomRight() + QPoint(4, 4));
        QVERIFY(finished.wait(5000));
        // The outline is folded away at the end, while the banner and its close button keep their
        // full height.
        QCOMPARE(overlay->outline()->height(), 0);
        QCOMPARE(overlay->errorLabel()->maximumHeight(), 100);
        QCOMPARE(overlay->errorCloseButton()->maximumHeight(), 100);
        // The mask returns with the banner added to it; without that the link and the close button
        // could not be clicked.
        QTRY_VERIFY(overlay->mask().contains(overlay->errorLabel()->geometry().center()));
        QVERIFY(overlay->errorLabel()->text().contains("Contact us if you need support."));

        // The banner for a person to look at.
        QVERIFY(frame.grab().save(QStringLiteral(VELQUOR_BUILD_DIR "/handwrite-error-banner.png")));

        QSignalSpy feedback(&frame, &VuzaHandwriteFrame::sendFeedback);
        // Emitting the label's own signal stands for a click on the link, whose place in the text
        // depends on the font.
        emit overlay->errorLabel()->linkActivated(QStringLiteral("#feedback"));
        QCOMPARE(feedback.count(), 1);

        QTest::mouseClick(overlay->errorCloseButton(), Qt::LeftButton);
        // Closing folds the banner at once, with no animation to wait for. The mask may follow a
        // little later, so it is retried.
        QCOMPARE(overlay->errorLabel()->maximumHeight(), 0);
        QTRY_VERIFY(!overlay->mask().contains(QPoint(overlay->width() / 2, 10)));
    }
};

// The test class is declared in a .cpp file, so the moc output included after this line is needed
// for its slots to be found and linked.
VELQUOR_TEST_MAIN(VuzaHandwriteFrameTest)
#include "tst_vuzahandwriteframe.moc"
