#pragma once

#include "mfamethod.h"
#include "pagemessage.h"
#include "result.h"

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class MfaBackupCodeWidget;
}
namespace VelquorAPI {
class Request;
}

// The page for one of the user's one-time backup codes instead of a
// multi-factor code.
class MfaBackupCodeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MfaBackupCodeWidget(QWidget* parent = nullptr);
    ~MfaBackupCodeWidget() override;

    void setAuthData(const QString& email, const QString& token, const MfaMethod& method);

    // Tests shorten the time a message stays.
    void setMessageTimeout(int milliseconds) { message.setTimeout(milliseconds); }

signals:
    void backButtonClicked();
    void useVerificationCodeButtonClicked();
    void backupCodesRegenerated(const QStringList& backupCodes);
    void verified(const QString& email, const QString& token, const QStringList& backupCodes);

private:
    void onEdited();
    void verify();

    std::unique_ptr<Ui::MfaBackupCodeWidget> ui;
    QString email;
    QString token;
    VelquorAPI::Request* currentRequest = nullptr;
    PageMessage message;
};
