#pragma once

#include "result.h"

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

    explicit LoginWithBrowserWidget(QWidget* parent = nullptr);
    ~LoginWithBrowserWidget() override;

    // Starts a new login process.
    void start();

    QString clientId() const { return m_clientId; }
    QString loginUrl() const;

    // The pause between polls; tests shorten it.
    void setPollInterval(int milliseconds) { pollIntervalMs = milliseconds; }

signals:
    void backButtonClicked();
    void loginSucceeded(const QString& email, const QString& token);

private:
    void onLoginProcessIdGenerated(VelquorAPI::ResultPtr result);
    void pollStatus();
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
};
