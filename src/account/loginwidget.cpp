/*
 * Logs a user in with e-mail and password and can ask for a new verification mail. Both requests
 * go through post() and share currentReply, so one excludes the other. A finished reply passes
 * finishReply() and then showReplyFailure(), and only an answer that gets through both is read: a
 * login ends in loggedIn(), in mfaVerificationRequired() or in a message. Errors are shown through
 * showError() or showGeneralMessage(), each of which starts from clearErrors(), so one message
 * replaces another. Edits to the fields re-check the password length, the login button and the
 * staging box.
 */
#include "loginwidget.h"
#include "ui_loginwidget.h"

#include "apihandler.h"
#include "focusshadowdrawer.h"
#include "lineeditstyle.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "serveraddresses.h"
#include "settingskeys.h"
#include "styles.h"
#include "webaddress.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kErrorStyle = QStringLiteral("color: rgb(255, 54, 46);");
const QString kRestStyle = QStringLiteral("color: white;");
const QColor kErrorShadow(255, 54, 46, 255);
const QColor kRestShadow(0, 147, 255, 255);

// An empty result means the id does not concern the password; showServerError() then tries the
// e-mail texts and at last the server's message.
QString passwordErrorText(const QString& id)
{
    if (id == QLatin1String("invalid_password"))
        return QObject::tr("Invalid password");
    if (id == QLatin1String("incorrect_password"))
        return QObject::tr("Incorrect password");
    return QString();
}

QString emailErrorText(const QString& id)
{
    if (id == QLatin1String("email_already_exists"))
        return QObject::tr("Already exists");
    if (id == QLatin1String("email_not_verified"))
        return QObject::tr("Email is not verified");
    if (id == QLatin1String("invalid_email"))
        return QObject::tr("Invalid email");
    if (id == QLatin1String("email_not_found") || id == QLatin1String("email_not_found_or_already_verified"))
        return QObject::tr("Email not found");
    return QString();
}

} // namespace

LoginWidget::LoginWidget(QNetworkAccessManager* networkManager, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LoginWidget>())
    , networkManager(networkManager)
{
    ui->setupUi(this);
    styles::applyBrandColors(this);
    ui->loginButton->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    // Creates eyeButton, which the connections below need.
    decorateFields();
    // Both shadows must exist before clearErrors() runs, since it sets their colours.
    emailShadow = new utils::FocusShadowDrawer(ui->emailLineEdit, this, [this] { login(); });
    passwordShadow = new utils::FocusShadowDrawer(ui->passwordLineEdit, this, [this] { login(); });
    clearErrors();

    connect(ui->loginButton, &QPushButton::clicked, this, [this] { login(); });
    connect(ui->forgotPasswordButton, &QPushButton::clicked, this, &LoginWidget::forgotPassword);
    connect(ui->signupButton, &QPushButton::clicked, this, &LoginWidget::wantSignUp);
    connect(ui->loginWithBrowserButton, &QPushButton::clicked, this, [this] { onLoginWithBrowserClicked(); });
    connect(ui->resendVerificationEmailButton, &QPushButton::clicked, this, [this] { resendVerificationEmail(); });
    connect(ui->emailLineEdit, &QLineEdit::textChanged, this, [this] { onFieldTextChanged(); });
    connect(ui->passwordLineEdit, &QLineEdit::textChanged, this, [this] { onFieldTextChanged(); });
    // Press and release share one handler that reads the button's state, so the password is
    // readable only while the eye is held down.
    connect(eyeButton, &QPushButton::pressed, this, [this] { updatePasswordVisibility(); });
    connect(eyeButton, &QPushButton::released, this, [this] { updatePasswordVisibility(); });

    ui->passwordLineEdit->show();
    ui->passwordErrorLabel->show();
    ui->forgotPasswordButton->show();
    ui->loginButton->setText(tr("Log in"));
    ui->emailLineEdit->setReadOnly(false);
    updateLoginButton();
    updateStagingVisibility();
}

LoginWidget::~LoginWidget() = default;

QString LoginWidget::makerDomain()
{
    return APIHandler::makerMailDomain();
}

void LoginWidget::decorateFields()
{
    ui->emailLineEdit->setStyleSheet(utils::lineEditStyle());
    ui->passwordLineEdit->setStyleSheet(utils::lineEditStyle());
    utils::addLineEditIcon(ui->emailLineEdit, QStringLiteral(":/images/new_design/email_icon.svg"));

    // A layout inside the line edit keeps the icon at the left and the eye at the right whatever
    // the field's width, with the stretch between them.
    auto* layout = new QHBoxLayout(ui->passwordLineEdit);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(3);
    auto* icon = new QLabel(ui->passwordLineEdit);
    icon->setFixedSize(16, 16);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/new_design/pass_icon.svg")));
    layout->addWidget(icon);
    layout->addStretch();
    eyeButton = new QPushButton(ui->passwordLineEdit);
    eyeButton->setObjectName(QStringLiteral("eyeButton"));
    eyeButton->setFixedSize(16, 16);
    // Without this a click on the eye would take the keyboard focus from the password field.
    eyeButton->setFocusPolicy(Qt::NoFocus);
    eyeButton->setCursor(Qt::ArrowCursor);
    eyeButton->setStyleSheet(QStringLiteral("border: none; background: none;"));
    eyeButton->setIcon(QIcon(QStringLiteral(":/images/new_design/eye_open.svg")));
    layout->addWidget(eyeButton);
    layout->addSpacing(3);
}

void LoginWidget::updatePasswordVisibility()
{
    const bool down = eyeButton->isDown();
    eyeButton->setIcon(QIcon(down ? QStringLiteral(":/images/new_design/eye_closed.svg")
                                  : QStringLiteral(":/images/new_design/eye_open.svg")));
    ui->passwordLineEdit->setEchoMode(down ? QLineEdit::Normal : QLineEdit::Password);
}

void LoginWidget::resetForm(const QString& newEmail)
{
    ui->emailLineEdit->setText(newEmail);
    ui->passwordLineEdit->clear();
    ui->passwordLineEdit->show();
    ui->passwordErrorLabel->show();
    ui->forgotPasswordButton->show();
    ui->loginButton->setText(tr("Log in"));
    ui->emailLineEdit->setReadOnly(false);
    // Called directly because textChanged stays silent when the new text equals the old one.
    updateLoginButton();
}

void LoginWidget::focusEmail()
{
    ui->emailLineEdit->setFocus();
}

void LoginWidget::onFieldTextChanged()
{
    // This message has no timer and stays until the text changes. showError() also stops the timer
    // of an earlier error, which would otherwise wipe this one.
    if (ui->passwordLineEdit->text().length() > kMaxPasswordLength)
        showError(tr("Max password length is 30 characters."), ErrorField::Password, false);
    else
        clearErrors();
    updateLoginButton();
    updateStagingVisibility();
}

void LoginWidget::updateLoginButton()
{
    const QString password = ui->passwordLineEdit->text();
    ui->loginButton->setEnabled(!ui->emailLineEdit->text().isEmpty() && !password.isEmpty() &&
                                password.length() <= kMaxPasswordLength && !requestInFlight());
}

void LoginWidget::updateStagingVisibility()
{
    // Compares the text as typed, with case, whereas post() lowercases the address it sends.
    ui->stagingButton->setVisible(ui->emailLineEdit->text().contains(makerDomain(), Qt::CaseSensitive));
}

// isHidden() reads the box's own flag. isVisible() would also be false while a parent is not
// shown, and a valid choice would then be lost.
void LoginWidget::storeStagingChoice()
{
    // A box that was checked and then hidden (the address changed to one
    // outside the maker's domain) must not send an ordinary user to staging.
    settings::kSetStagingAPI.setValue(!ui->stagingButton->isHidden() && ui->stagingButton->isChecked());
}

QNetworkReply* LoginWidget::post(const QString& path, QJsonObject body)
{
    QNetworkRequest request(utils::addressBelow(utils::apiUrl(), path));
    request.setRawHeader("User-Agent", utils::userAgent().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    email = ui->emailLineEdit->text().toLower().trimmed();
    body.insert(QStringLiteral("email"), email);
    QNetworkReply* reply = networkManager->post(request, QJsonDocument(body).toJson());
    utils::boundReply(reply);
    return reply;
}

void LoginWidget::login()
{
    // Stored before the request is built, and even when the guard below refuses the login.
    storeStagingChoice();
    if (requestInFlight() || !ui->loginButton->isEnabled())
        return;
    clearErrors();
    // The e-mail is inserted first by post(); the password goes as typed.
    QJsonObject body{{QStringLiteral("password"), ui->passwordLineEdit->text()}};
    currentReply = post(QStringLiteral("/v1/user/login"), body);
    qInfo().noquote() << "[LoginWidget] Login started";
    connect(currentReply.data(), &QNetworkReply::finished, this, &LoginWidget::onLoginFinished);
    updateLoginButton();
}

// Ends the request but leaves the reply readable: deleteLater() acts only once control is back in
// the event loop, so the handlers may still take status and body from it after this call.
void LoginWidget::finishReply(QNetworkReply* reply)
{
    utils::restoreNetworkAccess(reply);
    reply->deleteLater();
    // Answered: no longer in flight, even while the reply waits for its deletion.
    if (currentReply == reply)
        currentReply = nullptr;
    // Until this fires the login button stays disabled, and login() and resendVerificationEmail()
    // refuse to start.
    QTimer::singleShot(1, this, [this] { updateLoginButton(); });
}

// Returns true only if it has shown something; otherwise the caller falls back to "Unknown error".
// That happens for an unlisted status, a body without errors or a first error without an id.
// Status 429 counts only for a resend, so a login answered with 429 shows the general text.
bool LoginWidget::showListedServerError(QNetworkReply* reply, bool resend)
{
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    const bool listed = status == 400 || status == 401 || status == 403 || status == 409 || status == 422 ||
                        status == 500 || (resend && status == 429);
    if (!listed)
        return false;
    const QJsonArray errors = utils::replyJsonObject(reply).value(QStringLiteral("errors")).toArray();
    if (errors.isEmpty())
        return false;
    const QJsonObject first = errors.first().toObject();
    const QString id = first.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return false;
    showServerError(id, first.value(QStringLiteral("message")).toString());
    // Must follow showServerError(), which hides this button through clearErrors(). The button
    // also goes away with the message when the error timer fires.
    if (!resend && id == QLatin1String("email_not_verified"))
        ui->resendVerificationEmailButton->show();
    return true;
}

static bool hasIntegerStatus(QNetworkReply* reply)
{
    bool ok = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    // The flag tells a status that is no number apart from a real value, as toInt() gives 0 on
    // failure.
    status.toInt(&ok);
    return ok;
}

// Shows what went wrong with a finished reply and says so; a 200 answer
// without a network error is left to the caller to read.
bool LoginWidget::showReplyFailure(QNetworkReply* reply, bool resend)
{
    if (reply->error() == QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
        return false;
    if (reply->error() != QNetworkReply::NoError) {
        // Qt numbers the failures of the connection itself (refused,
        // dropped, timed out) below 100: those are the network's, even
        // when an answer had begun before the connection dropped.
        const bool connectionFailed = reply->error() < QNetworkReply::ProxyConnectionRefusedError;
        // A refused connection has no status, and a timeout has an error number below 100: both
        // show "Network error". A 401 answer has a status and the error
        // AuthenticationRequiredError, 204, so it goes on to the server's own error list.
        if (!hasIntegerStatus(reply) || connectionFailed) {
            showGeneralMessage(tr("Network error"));
            return true;
        }
        if (showListedServerError(reply, resend))
            return true;
    }
    // Also reached without a network error when the status is not 200: a 204 answer, for instance,
    // counts as a failure here.
    showGeneralMessage(tr("Unknown error"));
    return true;
}

void LoginWidget::onLoginFinished()
{
    // Works only when called by the reply's signal; after a direct call sender() is null and
    // nothing happens.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    qInfo().noquote() << "[LoginWidget] Login finished";
    finishReply(reply);
    if (showReplyFailure(reply, false))
        return;
    const QJsonObject object = utils::replyJsonObject(reply);
    const QString token = object.value(QStringLiteral("token")).toString();
    // A missing token or one that is no string also reads as empty, so a 200 answer alone does not
    // log in.
    if (token.isEmpty()) {
        showGeneralMessage(tr("Unknown error"));
        return;
    }
    // An absent or null method reads as empty and means that the token is enough by itself.
    const QString method = object.value(QStringLiteral("mfa_method")).toString();
    if (method.isEmpty()) {
        emit loggedIn(email, token);
        return;
    }
    const MfaMethod mfa = mfaMethodFromString(method);
    if (mfa == MfaMethod::Email || mfa == MfaMethod::Totp) {
        emit mfaVerificationRequired(email, token, mfa);
        return;
    }
    // The token is not passed on, so a method this client cannot handle stops the login.
    showGeneralMessage(QStringLiteral("Unsupported MFA method: %1").arg(method));
}

void LoginWidget::resendVerificationEmail()
{
    // The same guard as in login(), so it needs a filled form as well as no request in flight.
    if (requestInFlight() || !ui->loginButton->isEnabled())
        return;
    clearErrors();
    currentReply = post(QStringLiteral("/v1/user/verification_email"), QJsonObject());
    qInfo().noquote() << "[LoginWidget] Resend verification started";
    connect(currentReply.data(), &QNetworkReply::finished, this, &LoginWidget::onResendFinished);
    updateLoginButton();
}

void LoginWidget::onResendFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    qInfo().noquote() << "[LoginWidget] Resend verification finished";
    finishReply(reply);
    // On success nothing is written in the form; the signal alone reports it.
    if (!showReplyFailure(reply, true))
        emit verificationWasSent(email);
}

void LoginWidget::onLoginWithBrowserClicked()
{
    storeStagingChoice();
    emit loginWithBrowserClicked();
}

// Known ids get a translated text at the field they concern. For another id the server's message
// is shown without marking a field, or "Unexpected error" if that is empty. So
// "incorrect_password" marks the password field, whatever message came with it.
void LoginWidget::showServerError(const QString& id, const QString& message)
{
    const QString passwordText = passwordErrorText(id);
    if (!passwordText.isEmpty()) {
        showError(passwordText, ErrorField::Password, true);
        return;
    }
    const QString emailText = emailErrorText(id);
    if (!emailText.isEmpty()) {
        showError(emailText, ErrorField::Email, true);
        return;
    }
    showGeneralMessage(message.isEmpty() ? tr("Unexpected error") : message);
}

void LoginWidget::showGeneralMessage(const QString& text)
{
    clearErrors();
    ui->loginErrorLabel->setText(text);
    ui->loginErrorLabel->setStyleSheet(kErrorStyle);
    startErrorTimer();
}

// Without autoHide the message stays until something calls clearErrors(), such as the next edit or
// a new request.
void LoginWidget::showError(const QString& text, ErrorField place, bool autoHide)
{
    clearErrors();
    switch (place) {
    case ErrorField::Password:
        ui->passwordErrorLabel->setText(text);
        ui->passwordErrorLabel->setStyleSheet(kErrorStyle);
        ui->passwordLineEdit->setStyleSheet(utils::lineEditErrorStyle());
        passwordShadow->setColor(kErrorShadow);
        break;
    // The e-mail has no label of its own: its errors share loginErrorLabel with the general ones,
    // and the red field tells them apart.
    case ErrorField::Email:
        ui->loginErrorLabel->setText(text);
        ui->loginErrorLabel->setStyleSheet(kErrorStyle);
        ui->emailLineEdit->setStyleSheet(utils::lineEditErrorStyle());
        emailShadow->setColor(kErrorShadow);
        break;
    case ErrorField::General:
        ui->loginErrorLabel->setText(text);
        ui->loginErrorLabel->setStyleSheet(kErrorStyle);
        break;
    }
    if (autoHide)
        startErrorTimer();
}

// Returns labels, fields and shadows to rest but leaves the label texts in place, in the resting
// colour. Dropping the timer here keeps an old timeout from clearing a newer message.
void LoginWidget::clearErrors()
{
    ui->loginErrorLabel->setStyleSheet(kRestStyle);
    ui->passwordErrorLabel->setStyleSheet(kRestStyle);
    ui->emailLineEdit->setStyleSheet(utils::lineEditStyle());
    ui->passwordLineEdit->setStyleSheet(utils::lineEditStyle());
    emailShadow->setColor(kRestShadow);
    passwordShadow->setColor(kRestShadow);
    ui->resendVerificationEmailButton->hide();
    if (errorTimer) {
        errorTimer->stop();
        errorTimer->deleteLater();
        errorTimer = nullptr;
    }
}

void LoginWidget::startErrorTimer()
{
    if (!errorTimer) {
        errorTimer = new QTimer(this);
        errorTimer->setSingleShot(true);
        errorTimer->setInterval(errorTimeoutMs);
        // Captured by value because clearErrors(), called from the handler, sets errorTimer to
        // null. Calling deleteLater() twice on one object is harmless, since it is deleted once.
        QTimer* timer = errorTimer;
        connect(timer, &QTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            clearErrors();
        });
    }
    errorTimer->start();
}
