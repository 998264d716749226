/*
 * Runs the page where a user types a six-character authenticator code into six boxes. setAuthData
 * resets the page for a sign-in and keeps the e-mail and token; each edit then updates the boxes
 * and the continue button, and the button or Return starts verify. The answer comes back through
 * mfareplies::awaitAnswer, which either emits verified with the stored pair or readies the boxes
 * for another try. currentRequest ties an answer to the request the page still waits for.
 */
#include "mfatotpverificationwidget.h"
#include "ui_mfatotpverificationwidget.h"

#include "codeentry.h"
#include "mfareplies.h"
#include "provider.h"
#include "styles.h"
#include "verifymfacoderequest.h"

#include <QDebug>
#include <QPushButton>
#include <QTimer>

MfaTotpVerificationWidget::MfaTotpVerificationWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MfaTotpVerificationWidget>())
    , message(nullptr, this)
{
    ui->setupUi(this);
    // The label exists only after setupUi, so the message built with a null label in the
    // initialiser list is replaced here.
    message = PageMessage(ui->messageLabel, this);
    ui->messageLabel->hide();
    ui->continueButton->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    // The order is that of the code's characters: the position in this list is the index handed to
    // onEdited.
    boxes = {ui->codeNumber1LineEdit, ui->codeNumber2LineEdit, ui->codeNumber3LineEdit,
             ui->codeNumber4LineEdit, ui->codeNumber5LineEdit, ui->codeNumber6LineEdit};

    connect(ui->continueButton, &QPushButton::clicked, this, [this] { verify(); });
    for (int i = 0; i < boxes.size(); ++i) {
        connect(boxes.at(i), &QLineEdit::textEdited, this, [this, i](const QString& text) { onEdited(i, text); });
        connect(boxes.at(i), &QLineEdit::returnPressed, this, [this] { verify(); });
    }
    codeentry::replaceOnTyping(boxes);
    connect(ui->backButton, &QPushButton::clicked, this, [this] {
        // An answer still on its way no longer matches currentRequest, so awaitAnswer drops it and
        // verified is not emitted after the user went back.
        currentRequest = nullptr;
        emit backButtonClicked();
    });
    connect(ui->useBackupCodeButton, &QPushButton::clicked, this, &MfaTotpVerificationWidget::useBackupCodeButtonClicked);
}

MfaTotpVerificationWidget::~MfaTotpVerificationWidget() = default;

void MfaTotpVerificationWidget::setAuthData(const QString& newEmail, const QString& newToken)
{
    email = newEmail;
    token = newToken;
    for (QLineEdit* box : boxes)
        box->clear();
    ui->continueButton->setEnabled(false);
    message.hide();
    // awaitAnswer disables the page and leaves it so when an answer is dropped; without this line
    // a page left during a check would come back locked.
    setEnabled(true);
    // Both code pages are given the data, but only the one shown may take
    // the focus: a hidden box would swallow what the user types.
    QTimer::singleShot(100, this, [this] {
        if (isVisible())
            boxes.first()->setFocus();
    });
}

void MfaTotpVerificationWidget::onEdited(int index, const QString& text)
{
    message.hide();
    codeentry::spreadEdit(boxes, index, text);
    ui->continueButton->setEnabled(codeentry::isComplete(boxes));
}

void MfaTotpVerificationWidget::verify()
{
    // Return in a box gets here even while the continue button is disabled, so completeness is
    // checked again.
    if (!codeentry::isComplete(boxes))
        return;
    auto* request = VelquorAPI::Provider::instance()->createVerifyMfaCodeRequest(token);
    // The handler is connected before exec starts the request. The success callback reads email
    // and token when the answer arrives, not now.
    mfareplies::awaitAnswer(request, this, currentRequest, message,
                            QStringLiteral("Verify MFA code failed, net error: %1 %2"),
                            [this](const VelquorAPI::ResultPtr&) { emit verified(email, token); },
                            [this] { codeentry::readyForRetyping(boxes); });
    request->exec(codeentry::enteredCode(boxes));
}
