#pragma once

#include "capturegeometry.h"
#include "monitorinfo.h"
#include "screengrabber.h"

#include <QImage>
#include <QStringList>

#include <memory>

class QScreen;
class SharedMemoryReader;

// The grabber on X11: each screen is read from the root window in physical
// pixels through shared memory (or taken with QScreen::grabWindow where
// that can't be used), tested, and repaired from the root window when it
// comes back black or smaller than its monitor.
class ScreenGrabberX11 : public ScreenGrabber
{
    Q_OBJECT

public:
    explicit ScreenGrabberX11(QObject* parent = nullptr);
    ~ScreenGrabberX11() override;

    void grabScreens() override;
    void prepare() override;

    // Shared memory is tried (the default); off, every screen is taken
    // with QScreen::grabWindow.
    void setSharedMemoryEnabled(bool enabled) { m_sharedEnabled = enabled; }
    // Every screen of the last grab came through shared memory.
    bool lastGrabShared() const { return m_lastGrabShared; }

    // The monitors RandR reports, empty when it reports none.
    static QVector<captureGeometry::NamedMonitor> monitors();
    static MonitorInfo queryMonitorInfo(QScreen* screen);
    // The same from the monitors and X resources read once for a grab.
    static MonitorInfo queryMonitorInfo(QScreen* screen, const QVector<captureGeometry::NamedMonitor>& monitors,
                                        const QByteArray& resources);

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
    // One screen's pixels: its monitor's rectangle through shared memory,
    // else the toolkit's grab.
    QPixmap grabScreen(int index, QScreen* screen, const MonitorInfo& info, bool* shared);

    static void logDisplayEnvironment();
    static void logCaptureMetrics(const Screenshot& shot, const MonitorInfo& info);
    static double effectiveDevicePixelRatio(const Screenshot& shot);

    std::unique_ptr<SharedMemoryReader> m_shared;
    // Each screen's last picture: its memory serves the next grab once
    // nothing holds that picture any more.
    QVector<QImage> m_pictures;
    bool m_sharedEnabled = true;
    bool m_lastGrabShared = false;
};
