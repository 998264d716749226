/*
 * Declares the authenticator code page, which takes an e-mail and token through setAuthData and
 * hands the same pair on in verified once the code is accepted. Its owner reacts to the signals
 * for going back or switching to a backup code, as the page does not change pages itself.
 */
#pragma once

#include "pagemessage.h"
#include "result.h"

#include <QList>
#include <QWidget>

#include <memory>

class QLineEdit;

namespace Ui {
class MfaTotpVerificationWidget;
}
namespace VelquorAPI {
class Request;
}

// The page for the six-character code of an authenticator app.
class MfaTotpVerificationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MfaTotpVerificationWidget(QWidget* parent = nullptr);
    ~MfaTotpVerificationWidget() override;

    void setAuthData(const QString& email, const QString& token);

    // Tests shorten the time a message stays.
    void setMessageTimeout(int milliseconds) { message.setTimeout(milliseconds); }

signals:
    void backButtonClicked();
    void useBackupCodeButtonClicked();
    void verified(const QString& email, const QString& token);

private:
    void onEdited(int index, const QString& text);
    void verify();

    std::unique_ptr<Ui::MfaTotpVerificationWidget> ui;
    // The widgets belong to the form; this list holds them in typing order.
    QList<QLineEdit*> boxes;
    QString email;
    QString token;
    // The request whose answer counts, or null when none is awaited; awaitAnswer sets and clears
    // it through a reference.
    VelquorAPI::Request* currentRequest = nullptr;
    PageMessage message;
};
