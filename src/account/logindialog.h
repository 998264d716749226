#pragma once

#include "mfamethod.h"

#include <QDialog>
#include <QList>

#include <memory>

class QNetworkAccessManager;
class QPushButton;
class MouseDragging;
class LoginWidget;
class SignUpWidget;
class ForgotPassInfoWidget;
class ForgotPassWidget;
class LoginWithBrowserWidget;
class MfaEmailVerificationWidget;
class MfaTotpVerificationWidget;
class MfaBackupCodeWidget;
class MfaBackupCodesWidget;

namespace Ui {
class LoginDialog;
}

// The one window through which a user signs in: a frameless card stacking
// the pages of every way of signing in. Whatever the way, a sign-in ends in
// one `loggedIn` with the e-mail and the token, then the dialog closes and
// deletes itself. It stores nothing.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    // The pages, by their index in the stack.
    enum Page {
        LoginPage = 0,
        SignUpPage = 1,
        ForgotPassInfoPage = 2,
        ForgotPassPage = 3,
        LoginWithBrowserPage = 4,
        MfaEmailPage = 5,
        MfaTotpPage = 6,
        MfaBackupCodePage = 7,
        MfaBackupCodesPage = 8,
    };

    // `hasAccount`: this installation has seen a login or a sign-up before;
    // the dialog then opens on the password page, else on the sign-up page.
    explicit LoginDialog(bool hasAccount, QWidget* parent = nullptr);
    ~LoginDialog() override;

signals:
    void loggedIn(const QString& email, const QString& token);

public slots:
    // Escape or a close by the window system. Without a tray the program
    // would be left with no window and no icon: closing the dialog then
    // ends it, as its close buttons do.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void decorateFrame();
    void showPage(Page page);
    void backToLogin(const QString& email);
    void signIn(const QString& email, const QString& token);
    void onMfaVerificationRequired(const QString& email, const QString& token, MfaMethod method);
    void showCodePageOfMethod();
    void addCloseButton(QWidget* page);
    QPoint closeButtonPosition() const;

    std::unique_ptr<Ui::LoginDialog> ui;
    MouseDragging* dragging = nullptr;
    QNetworkAccessManager* networkManager = nullptr;
    QList<QPushButton*> closeButtons;
    MfaMethod mfaMethod = MfaMethod::None;

    LoginWidget* loginWidget = nullptr;
    SignUpWidget* signUpWidget = nullptr;
    ForgotPassInfoWidget* forgotPassInfoWidget = nullptr;
    ForgotPassWidget* forgotPassWidget = nullptr;
    LoginWithBrowserWidget* loginWithBrowserWidget = nullptr;
    MfaEmailVerificationWidget* mfaEmailWidget = nullptr;
    MfaTotpVerificationWidget* mfaTotpWidget = nullptr;
    MfaBackupCodeWidget* mfaBackupCodeWidget = nullptr;
    MfaBackupCodesWidget* mfaBackupCodesWidget = nullptr;
};
