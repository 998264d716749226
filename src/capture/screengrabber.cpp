/*
 * Creates the X11 grabber and defers each requested grab to the event loop.
 */
#include "screengrabber.h"

#include "screengrabberx11.h"

#include <QTimer>

ScreenGrabber* ScreenGrabber::create(QObject* parent)
{
    return new ScreenGrabberX11(parent);
}

ScreenGrabber::ScreenGrabber(QObject* parent) : QObject(parent)
{
    // Lets lists of screenshots travel through queued signal connections.
    qRegisterMetaType<Screenshot>();
    qRegisterMetaType<QList<Screenshot>>();
}

ScreenGrabber::~ScreenGrabber() = default;

void ScreenGrabber::grab()
{
    QTimer::singleShot(0, this, [this] { grabScreens(); });
}
