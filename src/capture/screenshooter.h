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
// and forwards what the overlays produce. Never shown itself.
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

protected:
    void keyPressEvent(QKeyEvent* event) override;

    // One overlay per distinct screen geometry, each one's mouse events
    // broadcast to all of them.
    void openDialogs(const QList<Screenshot>& screenshots);
    void closeDialogs();

private:
    ScreenGrabber* m_grabber = nullptr;
    QList<QPointer<ScreenShooterDialog>> m_dialogs;
};
