#pragma once

#include "screenshot.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>

class QTimer;

// A frameless full-screen overlay over one screen: the frozen screen in
// grey, the dragged rectangle in colour with a red outline. Mouse events
// are broadcast to every overlay, and each decides from the global point
// whether the selection is its own. Closing hides it and lets its pictures
// go; the next capture shows it again with a new screenshot.
class ScreenShooterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ScreenShooterDialog(QWidget* parent = nullptr);
    ~ScreenShooterDialog() override;

    // Starts a capture over the screenshot's screen: no selection, nothing
    // pressed, placed over the screen's geometry. Shown by the caller.
    void setScreenshot(const Screenshot& screenshot);
    // Makes the window, its cursor and its pixels ready for a screen of the
    // given geometry without showing anything.
    void prepare(const QRect& geometry);

    double ratio() const { return m_ratio; }
    QRect screenGeometry() const { return m_screenshot.geometry; }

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
    QImage m_greyPixels; // kept between captures, so its memory serves again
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
