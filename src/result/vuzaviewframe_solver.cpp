// The vuza view's solver tab and the votes on the recognition: solving the
// shown vuza's LaTeX, copying the solution, thumbs up and down, the consent to
// improve the recognition and the mistake report.

#include "vuzaviewframe.h"

#include "apihandler.h"
#include "imagecreator.h"
#include "palette.h"
#include "reportdialog.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "signinsession.h"
#include "vuzascontroller.h"
#include "vuzaviewframe_p.h"
#include "webviewwrapper.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QDialog>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

using namespace vuzaviewframe;
// A solve runs from solveIfNeeded or RetrySolve into solveVuza, whose answer is drawn in
// solutionView or ends in showSolveFailure; solvedVuzaId remembers what was asked for, and
// solveSerial tells the latest question from older ones. A vote is entered in feedBackList at
// once, and 300 ms later its follow-up may ask for consent, then sends the vote, holds it back or
// opens the report dialog. A thumbs-down held back sits in feedbackVuzaId and feedbackSession
// until sendPendingFeedback sends it or a report replaces it, so at most one is waiting.
void VuzaViewFrame::onSolutionApplied(ContentInfo info)
{
    if (info.failed)
        return;
    const int x = (info.size.width() - ui.markdown_view->width()) / 2;
    solutionView->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(x).arg(0), nullptr);
}

// The box is modal, so a caller goes on only after it has closed. On "Yes", setImproveOcr gets the
// address of improveRequestPending, the flag thumbsUpFollowUp polls before it sends its vote.
void VuzaViewFrame::askImproveConsent()
{
    if (!settings::kShowImproveMessage.value() || settings::kImproveVelquorOCR.value())
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Help Improve Velquor"),
                    tr("You have chosen not to help improve Velquor by not allowing us to view your images. Any "
                       "feedback sent to us will not include images.\n\nWould you like to update your setting to "
                       "allow us to see your images?"));
    QPushButton* yes = box.addButton(tr("   Yes, Velquor can use my images   "), QMessageBox::ActionRole);
    box.addButton(tr("No"), QMessageBox::RejectRole);
    auto* check = new QCheckBox(QStringLiteral("Don't show this again."));
    box.setCheckBox(check);
    // State 0 is unticked: ticking stores false and unticking stores true again. The setting is
    // written at the click, whichever button closes the box later.
    connect(check, &QCheckBox::stateChanged, this,
            [](int state) { settings::kShowImproveMessage.setValue(state == 0); });
    box.exec();
    if (box.clickedButton() == yes)
        APIHandler::setImproveOcr(true, &improveRequestPending, this);
}

// Grows the button by 8 pixels on each side and back: 40x40 at (100, 100) is 56x56 at (92, 92)
// after 150 ms. The vote handlers delay their follow-ups by the same 300 ms, so a modal box
// doesn't open in the middle of the pulse.
void VuzaViewFrame::pulseButton(QWidget* button)
{
    const QRect geometry = button->geometry();
    auto* animation = new QPropertyAnimation(button, "geometry", button);
    animation->setDuration(300);
    animation->setKeyValueAt(0.0, geometry);
    animation->setKeyValueAt(0.5, geometry.adjusted(-8, -8, 8, 8));
    animation->setKeyValueAt(1.0, geometry);
    animation->start();
}

// Resets the buttons to "not voted" first and applies the stored vote after that, so both early
// returns leave them enabled and unchecked, with nothing carried over from the vuza shown before.
void VuzaViewFrame::refreshFeedbackButtons()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    ui.ocrShowOriginalFrame->setVisible(vuza && !vuza->imageUrl.isEmpty());
    ui.line_3->hide();
    tellUsWhyButton->hide();
    for (QPushButton* button : {ui.but_thumbs_up, ui.but_thumbs_down}) {
        button->setEnabled(true);
        button->setChecked(false);
    }
    if (feedBackList.isEmpty() || !feedBackList.contains(shownVuza.id))
        return;
    const utils::FeedBackEntry entry = feedBackList.value(shownVuza.id);
    // An entry can exist without a vote; -1 keeps both buttons usable.
    if (entry.vote == -1)
        return;
    if (entry.vote == 1) {
        ui.but_thumbs_up->setChecked(true);
    } else if (entry.vote == 0) {
        ui.but_thumbs_down->setChecked(true);
        if (!entry.reported)
            tellUsWhyButton->show();
    }
    // A vote is final: once there is one, neither button can be pressed for this vuza again.
    ui.but_thumbs_up->setEnabled(false);
    ui.but_thumbs_down->setEnabled(false);
}

void VuzaViewFrame::saveFeedbackList()
{
    utils::setFeedBackList(feedBackList);
}

// Counts from the next thumbs-down on; a feedback already waiting keeps the delay it was started
// with.
void VuzaViewFrame::setFeedbackDelay(int milliseconds)
{
    feedbackDelay = milliseconds;
}

void VuzaViewFrame::setFeedbackSaveInterval(int milliseconds)
{
    feedbackSaveTimer->start(milliseconds);
}

void VuzaViewFrame::onThumbsUp()
{
    const QString id = shownVuza.id;
    if (id.isEmpty())
        return;
    pulseButton(ui.but_thumbs_up);
    feedBackList.insert(id, utils::FeedBackEntry{1, true});
    ui.but_thumbs_up->setChecked(true);
    ui.but_thumbs_up->setEnabled(false);
    ui.but_thumbs_down->setEnabled(false);
    // The follow-up concerns the vuza voted on, whichever is shown by then.
    VelquorAPI::SignInSession* session = accountSession();
    QTimer::singleShot(300, this, [this, id, session] { thumbsUpFollowUp(id, session); });
}

void VuzaViewFrame::onThumbsDown()
{
    const QString id = shownVuza.id;
    if (id.isEmpty())
        return;
    pulseButton(ui.but_thumbs_down);
    // Vote 0 with the report still open: refreshFeedbackButtons offers tellUsWhyButton again when
    // this vuza comes back into view.
    feedBackList.insert(id, utils::FeedBackEntry{0, false});
    ui.but_thumbs_down->setChecked(true);
    ui.but_thumbs_up->setEnabled(false);
    ui.but_thumbs_down->setEnabled(false);
    // Taken at the click, not when the timer fires, so the vote stays with the session it was cast
    // in.
    VelquorAPI::SignInSession* session = accountSession();
    QTimer::singleShot(300, this, [this, id, session] { thumbsDownFollowUp(id, session); });
}

void VuzaViewFrame::thumbsUpFollowUp(const QString& vuzaId, VelquorAPI::SignInSession* session)
{
    const auto send = [vuzaId, session] {
        APIHandler::sendOcrFeedback(vuzaId, 1, QJsonObject(), QString(), session);
    };
    // After the session has ended nobody is asked for consent; the vote is passed on with that
    // session.
    if (session->hasEnded()) {
        send();
        return;
    }
    askImproveConsent();
    if (!improveRequestPending) {
        send();
        return;
    }
    // The permission change goes first; its answer, good or bad, ends the wait.
    auto* wait = new QTimer(this);
    wait->setInterval(100);
    // Looks every 100 ms whether the permission change has been answered. The lambda holds its own
    // copy of send, and with it the vuza id and session of the vote.
    connect(wait, &QTimer::timeout, this, [this, wait, send] {
        if (improveRequestPending)
            return;
        // This runs inside the timer's own signal, so it is stopped to prevent a second send and
        // deleted only once control is back in the event loop.
        wait->stop();
        wait->deleteLater();
        send();
    });
    wait->start();
}

void VuzaViewFrame::thumbsDownFollowUp(const QString& vuzaId, VelquorAPI::SignInSession* session)
{
    if (session->hasEnded()) {
        APIHandler::sendOcrFeedback(vuzaId, 0, QJsonObject(), QString(), session);
        return;
    }
    askImproveConsent();
    // The dialog's path sends the feedback or records the report itself, so nothing is left
    // waiting here.
    if (settings::kShowOCRFeedback.value()) {
        openReportDialog(vuzaId);
        return;
    }
    // There is room for one waiting feedback only. With a thumbs-down on A and then on B within
    // the delay, A is sent now and B starts the full delay; without this, B would overwrite A.
    if (feedbackTimer->isActive())
        sendPendingFeedback();
    // Another vuza may have come into view during the 300 ms or while the consent box was open;
    // its button must not change.
    if (vuzaId == shownVuza.id)
        tellUsWhyButton->show();
    feedbackVuzaId = vuzaId;
    feedbackSession = session;
    feedbackTimer->start(feedbackDelay);
}

void VuzaViewFrame::sendPendingFeedback()
{
    feedbackTimer->stop();
    // An empty id means nothing is waiting, so calling this twice sends the feedback once.
    if (feedbackVuzaId.isEmpty())
        return;
    APIHandler::sendOcrFeedback(feedbackVuzaId, 0, QJsonObject(), QString(), feedbackSession);
    feedbackVuzaId.clear();
}

void VuzaViewFrame::onReportButton()
{
    askImproveConsent();
    // The report replaces the detail-less feedback of this vuza; one still
    // waiting for another vuza goes now rather than never.
    if (feedbackVuzaId == shownVuza.id) {
        feedbackTimer->stop();
        feedbackVuzaId.clear();
    } else {
        sendPendingFeedback();
    }
    openReportDialog();
}

void VuzaViewFrame::openReportDialog(const QString& vuzaId)
{
    // Copied before the dialog runs, because the shown vuza can change while it is open; what
    // follows refers to this id.
    const QString id = vuzaId.isEmpty() ? shownVuza.id : vuzaId;
    if (id.isEmpty())
        return;
    VelquorAPI::SignInSession* session = accountSession();
    auto* dialog = new ReportDialog(this, id, session);
    // Set before the dialog opens, so a refresh meanwhile doesn't offer the report again; a
    // rejected dialog takes it back below.
    feedBackList[id].reported = true;
    const QPointer<VuzaViewFrame> self(this);
    const int result = dialog->exec();
    // exec() runs its own event loop, in which this frame can be destroyed. Neither its members
    // nor the dialog may be touched after that.
    if (!self)
        return;
    delete dialog;
    // Cancelling the report doesn't cancel the vote: it goes out without details.
    if (result == QDialog::Rejected) {
        APIHandler::sendOcrFeedback(id, 0, QJsonObject(), QString(), session);
        feedBackList[id].reported = false;
    } else {
        feedBackList.insert(id, utils::FeedBackEntry{0, true});
    }
    if (feedBackList.value(id).reported && id == shownVuza.id)
        tellUsWhyButton->hide();
}

// Asks again even when solvedVuzaId already names this vuza, unlike solveIfNeeded without force.
void VuzaViewFrame::RetrySolve()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza)
        return;
    solvedVuzaId = vuza->id;
    renderVuza(solverView, vuza, false);
    solveVuza(vuza);
}

void VuzaViewFrame::solveIfNeeded(const VelquorVuzaPtr& vuza, bool force)
{
    if (!vuza || (!force && vuza->id == solvedVuzaId))
        return;
    // Set before the answer is there, so opening the tab again while the solve is under way
    // doesn't ask a second time.
    solvedVuzaId = vuza->id;
    renderVuza(solverView, vuza, false);
    solveVuza(vuza);
}

void VuzaViewFrame::solveVuza(const VelquorVuzaPtr& vuza)
{
    const QString latex = store()->vuzaLatex(vuza);
    const QJsonObject body{{QStringLiteral("latex"), latex}};
    // Counted up before the early returns, so an answer still on its way for an earlier question
    // is dropped even when this one ends offline or with empty LaTeX.
    const int serial = ++solveSerial;
    ui.solverWidget->setCurrentIndex(0);
    if (!isNetworkAvailable()) {
        showSolveFailure(QString());
        return;
    }
    // This is not treated as a failure: solvedVuzaId stays set, and reopening the tab doesn't ask
    // again.
    if (latex.isEmpty()) {
        ui.but_copySolution->hide();
        solutionView->setPlainText(QStringLiteral("No solution available."), QStringLiteral("center"));
        return;
    }
    // Nothing to copy until the answer is there: a copy now would empty the
    // clipboard and still say "COPIED".
    solution.clear();
    ui.but_copySolution->hide();
    solutionView->setPlainText(QStringLiteral("Solving..."), QStringLiteral("center"));
    QPointer<VuzaViewFrame> self(this);
    // An answer counts only for the last question, while the shown vuza
    // still has the LaTeX it was asked for.
    const QPointer<VelquorAPI::SignInSession> session = accountSession();
    auto current = [self, latex, serial, session]() {
        // The frame is tested before its members are read. If question 4 is retried as 5, the
        // answer to 4 finds solveSerial at 5 and is ignored.
        if (!self || serial != self->solveSerial || !session || session->hasEnded())
            return false;
        const VelquorVuzaPtr shown = self->storedShownVuza();
        return shown && self->store()->vuzaLatex(shown) == latex;
    };
    APIHandler::send(
        QStringLiteral("/v1/solve"), QStringLiteral("POST"), body,
        [self, current](QJsonDocument document) {
            if (!current())
                return;
            self->ui.but_copySolution->show();
            self->solution = document.object().value(QStringLiteral("mSummary")).toString();
            self->solutionView->setText(self->solution, false, true, false);
        },
        [self, current](QJsonObject error) {
            if (!current())
                return;
            const QString id = error.value(QStringLiteral("id")).toString();
            const QString message = error.value(QStringLiteral("message")).toString();
            qWarning().noquote() << kTag << "Solve error. id:" + id + ", message:" + message;
            // An empty reason would make showSolveFailure blame the connection, so an error
            // without a message gets the generic text.
            self->showSolveFailure(message.isEmpty() ? APIHandler::kGenericErrorText : message);
        },
        solveTimeLimitMs);
}

// A failure is said on the retry page: offline, that the connection is to
// be checked; otherwise what failed. The tab asks again when it is opened
// again, or at once with Retry.
void VuzaViewFrame::showSolveFailure(const QString& reason)
{
    // With the id gone, solveIfNeeded no longer takes this vuza for solved and lets it through
    // without force.
    solvedVuzaId.clear();
    ui.but_copySolution->hide();
    // The page's text is drawn in the text colour, not the palette's
    // (white on the view), and wraps: the service's message may be long.
    ui.label_3->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 0 16px; }").arg(styles::TEXT_DARK.name()));
    ui.label_3->setWordWrap(true);
    ui.label_3->setText(reason.isEmpty() ? QStringLiteral("Check the internet connection and try again.")
                                         : QStringLiteral("Solving failed: %1").arg(reason));
    ui.solverWidget->setCurrentIndex(1);
}

void VuzaViewFrame::copySolution()
{
    hideCopiedBadges();
    if (copyImagePending)
        imageCreator->cancel();
    // Replaces the clipboard with the solution as received, not with the rendered view.
    QApplication::clipboard()->setText(solution);
    showBadge(ui.lb_solvercopied);
}
