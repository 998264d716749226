#pragma once

#include "screenshot.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>

class QTimer;

// A frameless full-screen overlay over one screen: the frozen screen in
// grey, the dragged rectangle in colour with a red outline. Mouse events
// are broadcast to every overlay, and each decides from the global point
// whether the selection is its own.
class ScreenShooterDialog : public QDialog
{
    Q_OBJECT

public:
    ScreenShooterDialog(const Screenshot& screenshot, QWidget* parent = nullptr);
    ~ScreenShooterDialog() override;

    double ratio() const { return m_ratio; }

signals:
    void screenshotReady(QPixmap pixmap);
    void mousePressed(QPoint globalPos);
    void mouseMoved(QPoint globalPos);
    void mouseReleased(QPoint globalPos);
    void closed();

public slots:
    void mousePressedHandler(QPoint globalPos);
    void mouseMovedHandler(QPoint globalPos);
    void mouseReleasedHandler(QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void finishSelection();
    void takeKeyboard();
    bool grabKeyboardNow();

    Screenshot m_screenshot;
    double m_ratio = 1.0;
    QPixmap m_grey;
    QPoint m_start;
    QPoint m_end;
    bool m_pressed = false;
    bool m_selecting = false;
    QTimer* m_keyboardRetry = nullptr;
    int m_keyboardAttempts = 0;
    bool m_keyboardGrabbed = false;
    bool m_shown = false; // painted once
};
