/*
 * Treats a row of six boxes as one code field: edits and key presses move between the boxes, and
 * the joined text is sent for verification. setAuthData() comes first, as it stores the token both
 * requests use and starts the countdown. The page can also ask for a new code, which restarts the
 * countdown on success. The countdown drives only its label; verify() and resend() do not consult
 * it.
 */
#include "mfaemailverificationwidget.h"
#include "ui_mfaemailverificationwidget.h"

#include "codeentry.h"
#include "mfareplies.h"
#include "palette.h"
#include "provider.h"
#include "resendmfacoderequest.h"
#include "resendmfacoderesult.h"
#include "styles.h"
#include "verifymfacoderequest.h"

#include <QDebug>
#include <QPushButton>
#include <QTimer>

MfaEmailVerificationWidget::MfaEmailVerificationWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MfaEmailVerificationWidget>())
    , message(nullptr, this)
{
    ui->setupUi(this);
    message = PageMessage(ui->messageLabel, this);
    ui->messageLabel->hide();
    ui->continueButton->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    // A link that can be clicked all through the countdown: in the brand's
    // colour, grey only while the page is busy.
    ui->resendCodeButton->setStyleSheet(
        QStringLiteral("QPushButton { font-size: 14px; background: none; border: none; color: %1; font-weight: bold; }"
                       "QPushButton:disabled { color: #676d8e; }")
            .arg(styles::BRAND_REGULAR.name()));
    // Listed in reading order: the handlers below find a box's neighbours by its index in this
    // list.
    const QList<LineEdit*> codeBoxes{ui->codeNumber1LineEdit, ui->codeNumber2LineEdit, ui->codeNumber3LineEdit,
                                     ui->codeNumber4LineEdit, ui->codeNumber5LineEdit, ui->codeNumber6LineEdit};
    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(kTickMs);

    connect(ui->continueButton, &QPushButton::clicked, this, [this] { verify(); });
    for (int i = 0; i < codeBoxes.size(); ++i) {
        LineEdit* box = codeBoxes.at(i);
        boxes.append(box);
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString& text) { onEdited(i, text); });
        connect(box, &QLineEdit::returnPressed, this, [this] { verify(); });
        connect(box, &LineEdit::backspacePressed, this, [this, i] { stepBack(i); });
        connect(box, &LineEdit::rightPressed, this, [this, i] { stepRight(i); });
        connect(box, &LineEdit::leftPressed, this, [this, i] { stepLeft(i); });
    }
    codeentry::replaceOnTyping(boxes);
    connect(ui->resendCodeButton, &QPushButton::clicked, this, [this] { resend(); });
    connect(ui->backButton, &QPushButton::clicked, this, [this] {
        currentRequest = nullptr;
        emit backButtonClicked();
    });
    connect(ui->useBackupCodeButton, &QPushButton::clicked, this, &MfaEmailVerificationWidget::useBackupCodeButtonClicked);
    connect(countdownTimer, &QTimer::timeout, this, [this] { tick(); });
}

MfaEmailVerificationWidget::~MfaEmailVerificationWidget() = default;

void MfaEmailVerificationWidget::setTickInterval(int milliseconds)
{
    // Changes the pace only: each tick still takes one off secondsLeft, so at 10 ms the label
    // counts down a hundred times as fast as at 1000 ms.
    countdownTimer->setInterval(milliseconds);
}

void MfaEmailVerificationWidget::setAuthData(const QString& newEmail, const QString& newToken)
{
    email = newEmail;
    token = newToken;
    ui->promptLabel->setText(QStringLiteral("Enter the code sent to %1").arg(email));
    for (QLineEdit* box : boxes)
        box->clear();
    // clear() does not emit textEdited, so updateContinue() has not run for the emptied boxes.
    ui->continueButton->setEnabled(false);
    message.hide();
    setEnabled(true);
    setSecondsLeft(kCodeLifetimeSeconds);
    // Both code pages are given the data, but only the one shown may take
    // the focus: a hidden box would swallow what the user types.
    QTimer::singleShot(100, this, [this] {
        // Visibility is tested when the timer fires, so a page shown after setAuthData() but
        // within the 100 ms still gets the focus.
        if (isVisible())
            boxes.first()->setFocus();
    });
}

void MfaEmailVerificationWidget::updateContinue()
{
    ui->continueButton->setEnabled(codeentry::isComplete(boxes));
}

void MfaEmailVerificationWidget::onEdited(int index, const QString& text)
{
    message.hide();
    codeentry::spreadEdit(boxes, index, text);
    updateContinue();
}

// Backspace in the box at index 3 empties it and moves to index 2; in the first box this handler
// only hides the message. The box is emptied with setText(), which does not run onEdited(), hence
// the update at the end.
void MfaEmailVerificationWidget::stepBack(int index)
{
    message.hide();
    if (index == 0)
        return;
    boxes.at(index)->setText(QString());
    codeentry::focusBox(boxes.at(index - 1));
    updateContinue();
}

void MfaEmailVerificationWidget::stepLeft(int index)
{
    if (index > 0)
        codeentry::focusBox(boxes.at(index - 1));
}

void MfaEmailVerificationWidget::stepRight(int index)
{
    if (index < boxes.size() - 1) {
        codeentry::focusBox(boxes.at(index + 1));
        updateContinue();
    }
}

void MfaEmailVerificationWidget::verify()
{
    // Return in a box gets here whatever the state of the Continue button, so completeness is
    // tested again.
    if (!codeentry::isComplete(boxes))
        return;
    auto* request = VelquorAPI::Provider::instance()->createVerifyMfaCodeRequest(token);
    mfareplies::awaitAnswer(request, this, currentRequest, message,
                            QStringLiteral("Verify MFA code failed, net error: %1 %2"),
                            [this](const VelquorAPI::ResultPtr&) { emit verified(email, token); },
                            [this] { codeentry::readyForRetyping(boxes); });
    request->exec(codeentry::enteredCode(boxes));
}

void MfaEmailVerificationWidget::resend()
{
    auto* request = VelquorAPI::Provider::instance()->createResendMfaCodeRequest(token);
    connect(request, &VelquorAPI::Request::finished, this,
            [this](VelquorAPI::ResultPtr result) { onResendFinished(result); });
    request->exec();
    // Neither a second resend nor a verification can be started from the page until
    // onResendFinished() enables it again.
    setEnabled(false);
    message.hide();
}

void MfaEmailVerificationWidget::onResendFinished(VelquorAPI::ResultPtr result)
{
    if (QObject* from = sender())
        from->deleteLater();
    const auto resendResult = std::dynamic_pointer_cast<VelquorAPI::ResendMfaCodeResult>(result);
    if (!resendResult) {
        qWarning().noquote() << "[MfaEmailVerificationWidget] Invalid request result";
        return;
    }
    // Has to come before readyForRetyping(), as a box on a disabled page cannot take the focus.
    setEnabled(true);
    // Disabled while it waited, the page lost the focus: the code is typed
    // (again) from the first box.
    codeentry::readyForRetyping(boxes);
    const QString failure =
        mfareplies::failureText(*resendResult, QStringLiteral("Resend MFA code failed, net error: %1 %2"));
    // A failed resend leaves the countdown as it is; only success gives it a full lifetime.
    if (!failure.isEmpty()) {
        message.show(failure);
        return;
    }
    message.show(QStringLiteral("Resent verification code successfully."), false);
    setSecondsLeft(kCodeLifetimeSeconds);
}

// Two values also steer the timer: zero stops it, and the full lifetime restarts it so that the
// first second is a whole interval long. A value between them changes only the count and the
// label.
void MfaEmailVerificationWidget::setSecondsLeft(int seconds)
{
    if (seconds == 0) {
        countdownTimer->stop();
    } else if (seconds == kCodeLifetimeSeconds) {
        countdownTimer->stop();
        countdownTimer->start();
    }
    secondsLeft = seconds;
    ui->codeExpirationLabel->setText(QStringLiteral("%1 sec").arg(seconds));
}

void MfaEmailVerificationWidget::tick()
{
    // The step from 1 to 0 stops the timer; a timeout that still arrives at zero is ignored, so
    // the count does not go negative.
    if (secondsLeft != 0)
        setSecondsLeft(secondsLeft - 1);
}
