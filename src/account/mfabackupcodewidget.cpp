/*
 * Takes one backup code, regroups it while it is typed and sends it for verification.
 * setAuthData() has to come first, since verify() builds its request from the token kept there. An
 * accepted code leaves through one of two signals: backupCodesRegenerated when the answer brings
 * new codes, verified when it does not.
 */
#include "mfabackupcodewidget.h"
#include "ui_mfabackupcodewidget.h"

#include "backupcodeformat.h"
#include "mfareplies.h"
#include "provider.h"
#include "styles.h"
#include "verifybackupcoderequest.h"
#include "verifybackupcoderesult.h"

#include <QDebug>
#include <QPushButton>
#include <QSignalBlocker>

namespace {
constexpr int kCodeLength = 9; // four, a dash, four
}

MfaBackupCodeWidget::MfaBackupCodeWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MfaBackupCodeWidget>())
    , message(nullptr, this)
{
    ui->setupUi(this);
    // The label exists only after setupUi(), so the initialiser list could give the message no
    // more than a null one.
    message = PageMessage(ui->messageLabel, this);
    ui->messageLabel->hide();
    ui->continueButton->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    connect(ui->continueButton, &QPushButton::clicked, this, [this] { verify(); });
    connect(ui->backupCodeLineEdit, &QLineEdit::returnPressed, this, [this] { verify(); });
    connect(ui->backupCodeLineEdit, &QLineEdit::textEdited, this, [this] { onEdited(); });
    connect(ui->backButton, &QPushButton::clicked, this, [this] {
        currentRequest = nullptr;
        emit backButtonClicked();
    });
    connect(ui->useVerificationCodeButton, &QPushButton::clicked, this,
            &MfaBackupCodeWidget::useVerificationCodeButtonClicked);
    ui->backupCodeLineEdit->setPlaceholderText(QStringLiteral("XXXX-XXXX"));
}

MfaBackupCodeWidget::~MfaBackupCodeWidget() = default;

void MfaBackupCodeWidget::setAuthData(const QString& newEmail, const QString& newToken, const MfaMethod& method)
{
    email = newEmail;
    token = newToken;
    ui->useVerificationCodeButton->setText(method == MfaMethod::Totp ? QStringLiteral("Use Authenticator App")
                                                                     : QStringLiteral("Use Email Verification"));
    ui->backupCodeLineEdit->setText(QString());
    // setText() does not emit textEdited, so onEdited() has not run and the button must be
    // switched off by hand.
    ui->continueButton->setEnabled(false);
    // Given the data before any code page is shown: a hidden field taking
    // the focus would swallow what the user types on the page shown.
    if (isVisible())
        ui->backupCodeLineEdit->setFocus();
    message.hide();
    setEnabled(true);
}

void MfaBackupCodeWidget::onEdited()
{
    message.hide();
    LineEdit* field = ui->backupCodeLineEdit;
    const FormattedBackupCode formatted = formatBackupCode(field->text(), field->cursorPosition());
    {
        const QSignalBlocker blocker(field);
        field->setText(formatted.text);
    }
    // setText() has put the cursor at the end; without this, an edit in the middle of the code
    // would leave it there.
    field->setCursorPosition(formatted.cursor);
    // Counts the regrouped text, dash included: ABCD-1234 has nine characters and enables the
    // button, ABCD-123 has eight and does not.
    ui->continueButton->setEnabled(field->text().length() == kCodeLength);
}

void MfaBackupCodeWidget::verify()
{
    // Return in the field gets here even while the button is disabled, so the length is tested
    // again.
    const QString code = ui->backupCodeLineEdit->text();
    if (code.length() != kCodeLength)
        return;
    auto* request = VelquorAPI::Provider::instance()->createVerifyBackupCodeRequest(token);
    mfareplies::awaitAnswer(request, this, currentRequest, message,
                            QStringLiteral("Verify backup code failed, net error: %1 %2"),
                            [this](const VelquorAPI::ResultPtr& result) {
                                // A result of another type and one without codes are treated
                                // alike: both report verified with an empty list.
                                const auto answer = std::dynamic_pointer_cast<VelquorAPI::VerifyBackupCodeResult>(result);
                                if (answer && !answer->backupCodes.isEmpty())
                                    emit backupCodesRegenerated(answer->backupCodes);
                                else
                                    emit verified(email, token, QStringList());
                            },
                            [this] {
                                LineEdit* field = ui->backupCodeLineEdit;
                                if (field->isVisible()) {
                                    field->setFocus();
                                    // With the old code selected, the next key typed replaces all
                                    // of it.
                                    field->selectAll();
                                }
                            });
    request->exec(code);
}
