#pragma once

#include "result.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class LoginWithBrowserWidget;
}
namespace VelquorAPI {
class Request;
}

// Signs in through the browser: asks the service for a login process, opens
// the accounts site's login page for it and polls until the person has
// signed in there.
class LoginWithBrowserWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 5000;
    // A status check that fails for a passing reason (the service failed,
    // the connection was refused or cut, a time-out) is asked again at the
    // next tick while the login process is younger than this; past it, such
    // a failure ends the process as any other does.
    static constexpr int kRetryTimeLimitMs = 10 * 60 * 1000;

    explicit LoginWithBrowserWidget(QWidget* parent = nullptr);
    ~LoginWithBrowserWidget() override;

    // Starts a new login process.
    void start();

    QString clientId() const { return m_clientId; }
    QString loginUrl() const;

    // The pause between polls; tests shorten it.
    void setPollInterval(int milliseconds) { pollIntervalMs = milliseconds; }
    // The age past which a passing failure ends the login process; tests
    // shorten it.
    void setRetryTimeLimit(int milliseconds) { retryTimeLimitMs = milliseconds; }

signals:
    void backButtonClicked();
    void loginSucceeded(const QString& email, const QString& token);

private:
    void onLoginProcessIdGenerated(VelquorAPI::ResultPtr result);
    void pollStatus();
    void pollLater();
    void onLoginProcessStatus(VelquorAPI::ResultPtr result);
    void onLinkActivated(const QString& link);
    void openLoginUrl();
    void showWaitingState();
    void showErrorState();
    void showTryAgain(const QString& title);
    void onBackClicked();
    // Deletes the sending request; false when it is not the current one.
    bool takeSender();

    std::unique_ptr<Ui::LoginWithBrowserWidget> ui;
    const QString m_clientId;
    QString loginProcessId;
    VelquorAPI::Request* currentRequest = nullptr;
    int pollIntervalMs = kPollIntervalMs;
    int retryTimeLimitMs = kRetryTimeLimitMs;
    QElapsedTimer processAge; // since the service made the login process
};
