#pragma once

#include "pagemessage.h"
#include "result.h"

#include <QList>
#include <QWidget>

#include <memory>

class QLineEdit;
class QTimer;

namespace Ui {
class MfaEmailVerificationWidget;
}
namespace VelquorAPI {
class Request;
}

// The page for the six-character code the service e-mailed: the boxes, the
// code's remaining lifetime, resending, and the check with the service.
class MfaEmailVerificationWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCodeLifetimeSeconds = 120;
    static constexpr int kTickMs = 1000;

    explicit MfaEmailVerificationWidget(QWidget* parent = nullptr);
    ~MfaEmailVerificationWidget() override;

    void setAuthData(const QString& email, const QString& token);

    // Tests shorten the countdown's tick and the time a message stays.
    void setTickInterval(int milliseconds);
    void setMessageTimeout(int milliseconds) { message.setTimeout(milliseconds); }

signals:
    void backButtonClicked();
    void useBackupCodeButtonClicked();
    void verified(const QString& email, const QString& token);

private:
    void onEdited(int index, const QString& text);
    void stepBack(int index);
    void stepLeft(int index);
    void stepRight(int index);
    void updateContinue();
    void verify();
    void resend();
    void onResendFinished(VelquorAPI::ResultPtr result);
    void setSecondsLeft(int seconds);
    void tick();

    std::unique_ptr<Ui::MfaEmailVerificationWidget> ui;
    QList<QLineEdit*> boxes;
    QString email;
    QString token;
    VelquorAPI::Request* currentRequest = nullptr;
    PageMessage message;
    int secondsLeft = 0;
    QTimer* countdownTimer = nullptr;
};
