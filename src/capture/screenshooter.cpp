#include "screenshooter.h"

#include "capturegeometry.h"
#include "logwriter.h"
#include "screengrabber.h"
#include "screenshooterdialog.h"

#include <QDebug>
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
    closeDialogs();
    m_grabber->grab();
}

void ScreenShooter::keyPressEvent(QKeyEvent* event)
{
    closeDialogs();
    QWidget::keyPressEvent(event);
}

void ScreenShooter::openDialogs(const QList<Screenshot>& screenshots)
{
    closeDialogs();
    QVector<QRect> geometries;
    for (const Screenshot& shot : screenshots)
        geometries.append(shot.screen ? shot.screen->geometry() : shot.geometry);
    for (int index : captureGeometry::distinctGeometries(geometries)) {
        auto* dialog = new ScreenShooterDialog(screenshots.at(index), this);
        connect(dialog, &ScreenShooterDialog::screenshotReady, this, &ScreenShooter::screenshotReady);
        dialog->show();
        dialog->raise();
        m_dialogs.append(dialog);
    }
    for (const QPointer<ScreenShooterDialog>& from : m_dialogs) {
        for (const QPointer<ScreenShooterDialog>& to : m_dialogs) {
            connect(from, &ScreenShooterDialog::mousePressed, to, &ScreenShooterDialog::mousePressedHandler,
                    Qt::DirectConnection);
            connect(from, &ScreenShooterDialog::mouseMoved, to, &ScreenShooterDialog::mouseMovedHandler,
                    Qt::DirectConnection);
            connect(from, &ScreenShooterDialog::mouseReleased, to, &ScreenShooterDialog::mouseReleasedHandler,
                    Qt::DirectConnection);
        }
        connect(from, &ScreenShooterDialog::closed, this, &ScreenShooter::closeDialogs, Qt::QueuedConnection);
    }
}

void ScreenShooter::closeDialogs()
{
    const QList<QPointer<ScreenShooterDialog>> dialogs = m_dialogs;
    m_dialogs.clear();
    for (const QPointer<ScreenShooterDialog>& dialog : dialogs) {
        if (dialog) {
            dialog->close();
            dialog->deleteLater();
        }
    }
}
