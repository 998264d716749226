#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class MfaBackupCodesWidget;
}

// Shows a fresh set of backup codes once, lets the user save them to a text
// file, and reports the sign-in when the user confirms.
class MfaBackupCodesWidget : public QWidget
{
    Q_OBJECT

public:
    // Asks for the file to save to (parent, caption, proposed file, filter);
    // an empty name is a cancel.
    using SaveFileQuestion =
        std::function<QString(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)>;

    explicit MfaBackupCodesWidget(QWidget* parent = nullptr);
    ~MfaBackupCodesWidget() override;

    void setAuthData(const QString& email, const QString& token);
    void setBackupCodes(const QStringList& codes);
    void saveBackupCodes();

    // The platform's save-file dialog unless replaced; an empty function
    // restores it.
    static void setSaveFileQuestion(SaveFileQuestion question);

signals:
    void backButtonClicked();
    void verified(const QString& email, const QString& token);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kCodesFontPx = 16;
    static constexpr int kSmallestCodesFontPx = 10;

    void fitCodes();

    std::unique_ptr<Ui::MfaBackupCodesWidget> ui;
    QString codesSheet;
    int codesFontPx = kCodesFontPx;
    QString email;
    QString token;
};
