/*
 * Works out a tile's rectangles and age text from the arguments alone, keeping no state.
 * boundingRect() gives the tile's size, and the button, picture and bar rectangles are derived
 * from it. They place some parts at fixed offsets from 0, so they expect bounds that start at (0,
 * 0).
 */
#include "tilegeometry.h"

#include <QCoreApplication>

#include <algorithm>

namespace tilegeometry {

QRect boundingRect(int width, int viewMode)
{
    // Halved before doubling, so the height matches two parts of equal whole pixels: width 301
    // gives 150 each and a height of 340.
    const int half = width / 2;
    const bool both = viewMode != 0 && viewMode != 1;
    return QRect(0, 0, width, kHeaderHeight + (both ? 2 * half : half));
}

QRect deleteButtonRect(const QRect& bounds)
{
    return QRect(bounds.x() + bounds.width() - 30, 10, 20, 20);
}

QRect webButtonRect(const QRect& bounds)
{
    return QRect(bounds.x() + bounds.width() - 60, 10, 20, 20);
}

namespace {

QRect pictureArea(const QRect& bounds)
{
    return QRect(0, kHeaderHeight, bounds.width(), bounds.height());
}

} // namespace

QRect listRect(const QRect& bounds, int viewMode)
{
    if (viewMode == 1)
        return QRect();
    QRect area = pictureArea(bounds);
    // Replaces the height from pictureArea(), which is that of the whole tile; renderedRect() does
    // the same.
    area.setHeight(bounds.width() / 2);
    return area;
}

QRect renderedRect(const QRect& bounds, int viewMode)
{
    if (viewMode == 0)
        return QRect();
    const int half = bounds.width() / 2;
    QRect area = pictureArea(bounds);
    if (viewMode != 1)
        area.moveTop(listRect(bounds, viewMode).bottom());
    area.setHeight(half);
    return area;
}

QRect fittedRect(const QRect& picture, const QRect& bound)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return picture;
    // Fits the dimension that exceeds the bound by more pixels, which can leave the other too
    // large. A picture of 1000 x 500 in a bound of 200 x 50 first becomes 200 x 100, then 100 x
    // 50.
    QRect result = picture;
    // Each pass fits one dimension; two passes always end inside the bound,
    // the limit only guards against a degenerate bound.
    for (int pass = 0; pass < 4; ++pass) {
        const int dw = result.width() - bound.width();
        const int dh = result.height() - bound.height();
        int width;
        int height;
        if (dw <= dh) {
            height = bound.height();
            // The product is taken in 64 bits, as two large int sides could overflow.
            width = int(qint64(height) * result.width() / result.height());
        } else {
            width = bound.width();
            height = int(qint64(width) * result.height() / result.width());
        }
        result = QRect(0, 0, width, height);
        if (width <= bound.width() && height <= bound.height() && width > 0 && height > 0)
            break;
        // A very thin picture can round to 0 (1000 x 1 in 100 x 100 gives 100 x 0), and another
        // pass would divide by it.
        if (width <= 0 || height <= 0)
            break;
    }
    result.moveTo(bound.x() + (bound.width() - result.width()) / 2,
                  bound.y() + (bound.height() - result.height()) / 2);
    return result;
}

QRect confidenceBar(const QRect& bounds, int lineHeight)
{
    return QRect(bounds.width() - 105, lineHeight - 3, kBarWidth, 6);
}

QRect confidenceFill(const QRect& bar, double confidence)
{
    QRect fill = bar;
    // Only the right edge moves. With a bar 35 wide, confidence 0.5 takes off int(17.5) = 17
    // pixels and leaves 18.
    fill.setRight(bar.right() - int((1.0 - confidence) * kBarWidth));
    return fill;
}

AgeText ageText(qint64 createdAt, qint64 now)
{
    if (createdAt == 0)
        return AgeText();
    // A creation time ahead of this clock counts as 0 seconds old.
    const qint64 seconds = std::max<qint64>(0, now - createdAt);
    if (seconds < 60)
        return AgeText{QCoreApplication::translate("VuzaGraphicsItem", "a moment ago"), QColor("#0F0F0F")};
    struct Unit
    {
        qint64 seconds;
        const char* name;
    };
    // Largest unit first, since the first that fits at least once wins: 13 days give "1 week ago".
    // The minute row catches the rest, as at least 60 seconds have passed here.
    static const Unit units[] = {{2592000, "month"}, {604800, "week"}, {86400, "day"}, {3600, "hour"}, {60, "minute"}};
    for (const Unit& unit : units) {
        const qint64 n = seconds / unit.seconds;
        if (n >= 1) {
            QString name = QString::fromLatin1(unit.name);
            if (n != 1)
                name += QLatin1Char('s');
            return AgeText{QStringLiteral("%1 %2 ago").arg(n).arg(name), QColor("#83838B")};
        }
    }
    return AgeText();
}

} // namespace tilegeometry
