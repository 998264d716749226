#pragma once

#include "screenshot.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ScreenGrabber;
class ScreenShooterDialog;

// Turns one capture request into the picture of a user-framed rectangle:
// grabs every screen, covers each distinct screen geometry with an overlay
// and forwards what the overlays produce. Never shown itself. The overlays
// are kept, hidden, from one capture to the next.
class ScreenShooter : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenShooter(QWidget* parent = nullptr);
    ~ScreenShooter() override;

    // The open overlays, for inspection.
    QList<ScreenShooterDialog*> dialogs() const;

signals:
    // A null pixmap means an overlay produced no picture (cancelled, too
    // small, or it did not hold the selection).
    void screenshotReady(QPixmap pixmap);

public slots:
    void makeScreenshot();
    // Sets up ahead, while nothing is asked, what the first capture would:
    // the grabber's memory and an overlay for every screen.
    void prepare();

protected:
    void keyPressEvent(QKeyEvent* event) override;

    // One overlay per distinct screen geometry, each one's mouse events
    // broadcast to all of them.
    void openDialogs(const QList<Screenshot>& screenshots);
    void closeDialogs();

private:
    // An overlay for a screen of the geometry: a kept one, the one already
    // over that geometry first, or a new one.
    ScreenShooterDialog* overlayFor(const QRect& geometry, QList<ScreenShooterDialog*>& free);
    template <typename Handler> void broadcast(Handler handler, QPoint globalPos);

    ScreenGrabber* m_grabber = nullptr;
    QList<QPointer<ScreenShooterDialog>> m_dialogs; // the open ones
    QList<ScreenShooterDialog*> m_overlays;         // every one made, open or hidden
};
