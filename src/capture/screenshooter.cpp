/*
 * Runs a screenshot session: closes old overlays, asks the grabber for pictures and shows an
 * overlay for each distinct screen geometry. Overlays are pooled in m_overlays and reused, while
 * m_dialogs holds those of the current session, so closing a session empties the second list and
 * leaves the pool. Mouse signals from one overlay are passed to all open ones, which lets a
 * selection cross screens.
 */
#include "screenshooter.h"

#include "capturegeometry.h"
#include "logwriter.h"
#include "screengrabber.h"
#include "screenshooterdialog.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

ScreenShooter::ScreenShooter(QWidget* parent) : QWidget(parent)
{
    setWindowOpacity(0.0);
    m_grabber = ScreenGrabber::create(this);
    connect(m_grabber, &ScreenGrabber::finished, this, &ScreenShooter::openDialogs);
}

ScreenShooter::~ScreenShooter()
{
    closeDialogs();
}

QList<ScreenShooterDialog*> ScreenShooter::dialogs() const
{
    QList<ScreenShooterDialog*> open;
    for (const QPointer<ScreenShooterDialog>& dialog : m_dialogs) {
        if (dialog)
            open.append(dialog);
    }
    return open;
}

void ScreenShooter::makeScreenshot()
{
    qDebug() << "[ScreenShooter] Grab begins, clock:" << LogWriter::clockMs();
    // Old overlays must be gone before the grab, or they would be in the picture; the grabber's
    // delayed start gives them time to close.
    closeDialogs();
    m_grabber->grab();
}

void ScreenShooter::keyPressEvent(QKeyEvent* event)
{
    closeDialogs();
    QWidget::keyPressEvent(event);
}

void ScreenShooter::prepare()
{
    m_grabber->prepare();
    QVector<QRect> geometries;
    for (QScreen* screen : QGuiApplication::screens())
        geometries.append(screen->geometry());
    // A working copy: overlayFor takes out what it hands over, so no overlay serves two screens.
    QList<ScreenShooterDialog*> free = m_overlays;
    for (int index : captureGeometry::distinctGeometries(geometries))
        overlayFor(geometries.at(index), free)->prepare(geometries.at(index));
}

void ScreenShooter::openDialogs(const QList<Screenshot>& screenshots)
{
    closeDialogs();
    QVector<QRect> geometries;
    for (const Screenshot& shot : screenshots)
        geometries.append(shot.screen ? shot.screen->geometry() : shot.geometry);
    QList<ScreenShooterDialog*> free = m_overlays;
    for (int index : captureGeometry::distinctGeometries(geometries)) {
        ScreenShooterDialog* dialog = overlayFor(screenshots.at(index).geometry, free);
        dialog->setScreenshot(screenshots.at(index));
        dialog->show();
        dialog->raise();
        m_dialogs.append(dialog);
    }
    // Overlays of screens that have gone.
    for (ScreenShooterDialog* unused : free) {
        // Removed from the pool first, so no pointer to a deleted overlay stays there.
        m_overlays.removeOne(unused);
        unused->deleteLater();
    }
}

ScreenShooterDialog* ScreenShooter::overlayFor(const QRect& geometry, QList<ScreenShooterDialog*>& free)
{
    for (ScreenShooterDialog* dialog : free) {
        if (dialog->screenGeometry() == geometry) {
            // Changing the list inside the loop is fine here because the function returns at once.
            free.removeOne(dialog);
            return dialog;
        }
    }
    if (!free.isEmpty())
        return free.takeFirst();
    auto* dialog = new ScreenShooterDialog(this);
    connect(dialog, &ScreenShooterDialog::screenshotReady, this, &ScreenShooter::screenshotReady);
    // Every overlay hears every overlay's mouse, its own included.
    connect(dialog, &ScreenShooterDialog::mousePressed, this,
            [this](QPoint p) { broadcast(&ScreenShooterDialog::mousePressedHandler, p); });
    connect(dialog, &ScreenShooterDialog::mouseMoved, this,
            [this](QPoint p) { broadcast(&ScreenShooterDialog::mouseMovedHandler, p); });
    connect(dialog, &ScreenShooterDialog::mouseReleased, this,
            [this](QPoint p) { broadcast(&ScreenShooterDialog::mouseReleasedHandler, p); });
    // Queued, so the overlay finishes its own closing before the others are closed.
    connect(dialog, &ScreenShooterDialog::closed, this, &ScreenShooter::closeDialogs, Qt::QueuedConnection);
    m_overlays.append(dialog);
    return dialog;
}

template <typename Handler> void ScreenShooter::broadcast(Handler handler, QPoint globalPos)
{
    // Works on a copy, since a handler may close the session and empty m_dialogs during the loop.
    const QList<QPointer<ScreenShooterDialog>> dialogs = m_dialogs;
    for (const QPointer<ScreenShooterDialog>& dialog : dialogs) {
        if (dialog)
            (dialog->*handler)(globalPos);
    }
}

void ScreenShooter::closeDialogs()
{
    const QList<QPointer<ScreenShooterDialog>> dialogs = m_dialogs;
    // Emptied before closing, so a repeated call set off by a closing overlay finds nothing to do.
    m_dialogs.clear();
    for (const QPointer<ScreenShooterDialog>& dialog : dialogs) {
        if (dialog)
            dialog->close();
    }
}
