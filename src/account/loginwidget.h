#pragma once

#include "mfamethod.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTimer;

namespace Ui {
class LoginWidget;
}
namespace utils {
class FocusShadowDrawer;
}

// The e-mail and password page of the login dialog. It posts the sign-in
// itself, through the dialog's network access manager, and hands the token
// on in a signal: straight to the dialog, or to a multi-factor step.
class LoginWidget : public QWidget
{
    Q_OBJECT

public:
    enum class ErrorField { General = 0, Email = 1, Password = 2 };

    static constexpr int kErrorTimeoutMs = 7000;
    static constexpr int kMaxPasswordLength = 30;

    LoginWidget(QNetworkAccessManager* networkManager, QWidget* parent = nullptr);
    ~LoginWidget() override;

    // Back to this page: the e-mail given, no password, ready for input.
    void resetForm(const QString& email);
    void focusEmail();

    // "@" and the maker's own mail domain: addresses in it may choose the
    // staging service.
    static QString makerDomain();

    // How long a message stays; tests shorten it.
    void setErrorTimeout(int milliseconds) { errorTimeoutMs = milliseconds; }

signals:
    void loggedIn(const QString& email, const QString& token);
    void mfaVerificationRequired(const QString& email, const QString& token, MfaMethod mfaMethod);
    void wantSignUp();
    void forgotPassword();
    void loginWithBrowserClicked();
    void verificationWasSent(const QString& email);

private:
    void decorateFields();
    void login();
    void onLoginFinished();
    void resendVerificationEmail();
    void onResendFinished();
    void onLoginWithBrowserClicked();
    void onFieldTextChanged();
    void updateLoginButton();
    void updateStagingVisibility();
    void updatePasswordVisibility();
    void storeStagingChoice();
    bool requestInFlight() const { return !currentReply.isNull(); }
    // Posts {"email": <normalised field>} (and more) to the path.
    QNetworkReply* post(const QString& path, QJsonObject body);
    // Steps common to both replies before their own reading.
    void finishReply(QNetworkReply* reply);
    // Reads the first error of a listed failure status; true when shown.
    bool showReplyFailure(QNetworkReply* reply, bool resend);
    bool showListedServerError(QNetworkReply* reply, bool resend);
    void showServerError(const QString& id, const QString& message);
    void showError(const QString& text, ErrorField place, bool autoHide);
    void showGeneralMessage(const QString& text);
    void clearErrors();
    void startErrorTimer();

    std::unique_ptr<Ui::LoginWidget> ui;
    QString email;
    QNetworkAccessManager* networkManager;
    QPointer<QNetworkReply> currentReply;
    QPointer<QTimer> errorTimer;
    utils::FocusShadowDrawer* emailShadow = nullptr;
    utils::FocusShadowDrawer* passwordShadow = nullptr;
    QPushButton* eyeButton = nullptr;
    int errorTimeoutMs = kErrorTimeoutMs;
};
