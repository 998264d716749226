#pragma once

#include <QWidget>

// A native top-level window with a fixed, known title that is never seen.
// Another process closes the application by asking this window to close.
class HiddenWindow : public QWidget
{
    Q_OBJECT

public:
    static const char* const Title;

    HiddenWindow();
    ~HiddenWindow() override;

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
};
