#pragma once

#include "screengrabberx11.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

// A frameless window that shows a picture in which every pixel of a screen
// of up to 4096 x 4096 pixels has a colour of its own, so that a crop of a
// capture can be checked pixel by pixel against the place it came from.
class PatternWindow : public QWidget
{
public:
    static QRgb colorAt(int x, int y) { return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)); }

    static QImage pattern(const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = colorAt(x, y);
        }
        return image;
    }

    // Covers the given rectangle; the picture is drawn in device pixels, so
    // the pattern is exact at any device-pixel ratio.
    explicit PatternWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setGeometry(geometry);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Shows the window and waits until the root window really holds the
    // pattern.
    bool showOnScreen()
    {
        show();
        if (!QTest::qWaitForWindowExposed(this))
            return false;
        const qreal ratio = devicePixelRatioF();
        const QPoint probe(qRound(37 * ratio), qRound(53 * ratio));
        return QTest::qWaitFor(
            [probe] {
                const QImage pixel = ScreenGrabberX11::grabRootRect(QRect(probe, QSize(1, 1)));
                return !pixel.isNull() && (pixel.pixel(0, 0) | 0xff000000u) == colorAt(probe.x(), probe.y());
            },
            10000);
    }

    // The image is the pattern from the given origin on, pixel by pixel.
    static bool matches(const QImage& image, const QPoint& origin)
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                if ((rgb.pixel(x, y) | 0xff000000u) != colorAt(origin.x() + x, origin.y() + y)) {
                    qWarning() << "pixel" << x << y << "differs";
                    return false;
                }
            }
        }
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        QImage image = pattern(size() * ratio);
        image.setDevicePixelRatio(ratio);
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    }
};
