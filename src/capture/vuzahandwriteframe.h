#pragma once

#include "result.h"
#include "velquorvuza.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class HandwriteOverlayWidget;
class HandwriteScene;
class TabletGraphicsView;

namespace VelquorAPI {
class Request;
class RequestRepeater;
class SignInSession;
} // namespace VelquorAPI

namespace Ui {
class VuzaHandwriteFrame;
}

// The handwriting page: a tool bar (back, background pattern, undo, redo,
// pen, eraser), the pen canvas and the overlay with the hint, "Scan" and
// the error banner. Scan sends the strokes to the service and reports the
// recognised vuza, or the kind of failure, through the signals.
class VuzaHandwriteFrame : public QFrame
{
    Q_OBJECT

public:
    enum Mode
    {
        Draw = 0,
        Erase = 1,
    };
    Q_ENUM(Mode)
    enum Background
    {
        Dots = 0,
        VLines = 1,
        Grid = 2,
    };
    Q_ENUM(Background)

    // Shows the warning about an unpaid account (title, text); tests answer
    // it themselves. An empty function restores the message box.
    using WarningBox = std::function<void(const QString& title, const QString& text)>;
    static void setWarningBox(WarningBox box);

    explicit VuzaHandwriteFrame(QWidget* parent = nullptr);
    ~VuzaHandwriteFrame() override;

    // What the main window does when it opens the page.
    void clearCanvas();
    void hideError();
    bool isScanning() const;
    // The page as the next person finds it: a scan under way ends unanswered
    // (its requests with it), the drawing and the banner go. Also done when
    // the sign-in a scan was made in ends.
    void clearForNextPerson();

    Mode mode() const { return m_mode; }
    Background background() const { return m_background; }
    HandwriteScene* scene() const { return m_scene; }
    TabletGraphicsView* view() const { return m_view; }
    HandwriteOverlayWidget* overlay() const { return m_overlay; }

    // The pause between polls of a vuza still being recognised; tests
    // shorten it.
    void setPollDelay(int milliseconds) { m_pollDelayMs = milliseconds; }

    static QString serverAccessErrorText();

signals:
    void exit();
    void scanError(QString errorText);
    void maxLimitError(QString errorId);
    void rateLimitError(QString errorMessage);
    void vuzaRecognized(VelquorVuzaPtr vuza, int remainingVuzas);
    void sendFeedback();
    // The strokes have been sent to be recognised.
    void scanStarted();

public slots:
    void setDrawMode();
    void setEraseMode();
    void setMode(VuzaHandwriteFrame::Mode mode);
    void setDotsBackground();
    void setVLinesBackground();
    void setGridBackground();
    void setBackground(VuzaHandwriteFrame::Background background);
    void undo();
    void redo();
    void scan();
    void scanResultHandler(VelquorAPI::ResultPtr result);
    void updateControls();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeOverlay();
    void endScan();
    // The text for the application's message, and what went wrong in words
    // for the page's banner (none: the banner's own advice).
    void reportScanError(const QString& text, const QString& reason = QString());
    void pollVuza(const VelquorVuzaPtr& first, int remainingVuzas);

    Ui::VuzaHandwriteFrame* ui;
    HandwriteScene* m_scene;
    TabletGraphicsView* m_view;
    HandwriteOverlayWidget* m_overlay;
    Mode m_mode = Draw;
    Background m_background = Dots;
    int m_pollDelayMs = -1; // -1: the repeater's own delay
    // The scan under way: the sign-in it belongs to, its request or the poll
    // of its vuza still being recognised.
    QPointer<VelquorAPI::SignInSession> m_scanSession;
    QPointer<VelquorAPI::Request> m_scanRequest;
    QPointer<VelquorAPI::RequestRepeater> m_poll;
};
