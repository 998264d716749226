/*
 * Stateless arithmetic that takes a render from resolution and font size to a canvas and the tiles
 * covering it. fitToColumns needs the first rectangle from nextTileRect, so that tile is computed
 * before the canvas width is final.
 */
#include "imagerendergeometry.h"

#include "webviewwrapper.h"

#include <cmath>
#include <limits>

double ImageRenderGeometry::fontPixels(int dpi, int fontSizePoints)
{
    return dpi / 96.0 * fontSizePoints * 0.95;
}

double ImageRenderGeometry::scale(double fontPixels)
{
    // Integer division comes first, so a default size of 16 gives 12 and 18 gives 12 too.
    const int pageFontPixels = WebViewWrapper::defaultFontSize() / 4 * 3;
    return fontPixels / pageFontPixels;
}

int ImageRenderGeometry::viewWidth(int screenWidth, double scale)
{
    return static_cast<int>((screenWidth / 2 - 20) * scale + 10.0);
}

QSize ImageRenderGeometry::canvasSize(const QSize& content)
{
    const int margin = WebViewWrapper::defaultFontSize();
    return QSize(content.width() + 2 * margin + 10, content.height() + margin);
}

bool ImageRenderGeometry::canvasFits(const QSize& canvas)
{
    constexpr qint64 kMostBytes = std::numeric_limits<int>::max();
    // Widening before the multiplication keeps large sides from overflowing int.
    return !canvas.isEmpty() && qint64(canvas.width()) * canvas.height() <= kMostBytes / 4;
}

QSize ImageRenderGeometry::fitToColumns(const QSize& canvas, const QRect& firstTile)
{
    // A 2500-pixel canvas with 833-pixel tiles becomes 2499 wide; the leftover pixel would
    // otherwise start a fourth column.
    if (firstTile.width() > 0 && canvas.width() / firstTile.width() > 1)
        return QSize(firstTile.width() * (canvas.width() / firstTile.width()), canvas.height());
    return canvas;
}

QRect ImageRenderGeometry::nextTileRect(const QRect& tile, const QSize& canvas)
{
    if (tile.isNull()) {
        int width = canvas.width();
        if (width > kMaxTile) {
            const int n = static_cast<int>(std::ceil(canvas.width() / double(kMaxTile)));
            if (n > 1)
                width = canvas.width() / n;
        }
        return QRect(0, 0, width, qMin(canvas.height(), kMaxTile));
    }
    QRect next = tile.translated(tile.width(), 0);
    if (next.left() < canvas.width())
        return next;
    next.moveLeft(0);
    next.translate(0, tile.height());
    // Only the top edge is tested, so the last row may reach below the canvas: at height 1500 it
    // spans 1000 to 1999.
    if (next.top() < canvas.height())
        return next;
    return QRect();
}

int ImageRenderGeometry::dotsPerMeter(int dpi)
{
    return static_cast<int>(dpi / 0.0254);
}
