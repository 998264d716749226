#pragma once

#include <QPointer>
#include <QString>

#include <QLabel>
class QWidget;

// The one message line of a multi-factor page: shown in red (an error) or
// grey (a notice), hidden again after a while unless a newer message came
// in the meantime, which then gets its own full time.
class PageMessage
{
public:
    static constexpr int kDefaultTimeoutMs = 5000;

    // The label's page bounds the hiding timers' lifetime.
    PageMessage(QLabel* label, QWidget* page);

    // An empty text only hides the line.
    void show(const QString& text, bool error = true);
    void hide();

    // Tests shorten the time a message stays.
    void setTimeout(int milliseconds) { timeoutMs = milliseconds; }
    int serial() const { return messageSerial; }

private:
    QPointer<QLabel> label;
    QWidget* page;
    int messageSerial = 0;
    int timeoutMs = kDefaultTimeoutMs;
};
