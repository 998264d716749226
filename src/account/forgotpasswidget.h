/*
 * Declares the reset-request page, which reports a sent link or a wish to go back by signal and
 * keeps its request and error timer as guarded pointers.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace Ui {
class ForgotPassWidget;
}
namespace utils {
class FocusShadowDrawer;
}

// Asks the service to mail a password-reset link to an address.
class ForgotPassWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kErrorTimeoutMs = 4000;

    ForgotPassWidget(QNetworkAccessManager* networkManager, QWidget* parent = nullptr);
    ~ForgotPassWidget() override;

    void clearEmail();
    void focusEmail();
    void sendResetLink();

    // How long an error stays; tests shorten it.
    void setErrorTimeout(int milliseconds) { errorTimeoutMs = milliseconds; }

signals:
    void backButtonClicked();
    void linkWasSent(const QString& email);

private:
    void updateSendButton();
    void onReply(QNetworkReply* reply, const QString& email);
    void showError(const QString& text, bool highlightField);
    void restErrorDisplay();
    void back();

    std::unique_ptr<Ui::ForgotPassWidget> ui;
    utils::FocusShadowDrawer* shadow = nullptr;
    QNetworkAccessManager* networkManager;
    // Non-null while a request is in flight, which blocks a second one; it turns null by itself if
    // the reply is destroyed.
    QPointer<QNetworkReply> currentReply;
    QPointer<QTimer> errorTimer;
    // Read when showError() creates a timer, so a change applies from the next error on.
    int errorTimeoutMs = kErrorTimeoutMs;
};
