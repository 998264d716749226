#pragma once

#include "capturegeometry.h"
#include "monitorinfo.h"
#include "screengrabber.h"

#include <QImage>
#include <QStringList>

class QScreen;

// The grabber on X11: each screen is taken with QScreen::grabWindow over
// the root window, tested, and repaired from the root window in physical
// pixels when it comes back black or smaller than its monitor.
class ScreenGrabberX11 : public ScreenGrabber
{
    Q_OBJECT

public:
    explicit ScreenGrabberX11(QObject* parent = nullptr);

    void grabScreens() override;

    // The monitors RandR reports, empty when it reports none.
    static QVector<captureGeometry::NamedMonitor> monitors();
    static MonitorInfo queryMonitorInfo(QScreen* screen);

    // Pixels of the root window in physical desktop coordinates: in one
    // request, or in tiles of tile x tile pixels. Null on failure.
    static QImage grabRootRect(const QRect& rect);
    static QImage grabRootTiles(const QRect& rect, int tile = 200);

    // The X resource database text of the root window (RESOURCE_MANAGER).
    static QByteArray resourceManager();
    // The value of one resource, empty when it is not set.
    static QString resourceValue(const QByteArray& resources, const QString& name);
    // "name => value" of every resource whose name contains the given
    // program name, compared without regard to case.
    static QStringList resourcesNaming(const QByteArray& resources, const QString& program);

    // The four lines of the display-environment log.
    static QStringList displayEnvironment();

    // The repairs of one screen's capture, in the order of a grab: read
    // again in tiles when it looks black, in one piece when it is smaller
    // than the monitor's true size.
    static void captureWhenBlack(Screenshot& shot, const MonitorInfo& info);
    static void recaptureWhenSmall(Screenshot& shot, const MonitorInfo& info);

private:
    static void logDisplayEnvironment();
    static void logCaptureMetrics(const Screenshot& shot, const MonitorInfo& info);
    static double effectiveDevicePixelRatio(const Screenshot& shot);
};
