#pragma once

#include <QRect>
#include <QSize>

// The numbers of an off-screen result render: font size and view width for
// a preset, the canvas for a rendered size, the tiles that cover it and the
// resolution stamped into the picture.
class ImageRenderGeometry
{
public:
    // Largest side of a tile rendered at once.
    static constexpr int kMaxTile = 1000;

    // The page's font size in pixels for a font size in points at a
    // resolution (dots per inch).
    static double fontPixels(int dpi, int fontSizePoints);
    // How much larger than the page's usual 12-pixel font that is.
    static double scale(double fontPixels);
    // The width of the view for a screen width and scale.
    static int viewWidth(int screenWidth, double scale);
    // The canvas around a rendered content size: the page's margins and
    // padding included.
    static QSize canvasSize(const QSize& content);
    // The canvas widened or narrowed so that columns of the first tile's
    // width fill it exactly.
    static QSize fitToColumns(const QSize& canvas, const QRect& firstTile);
    // The tile after `tile` (the first one from a null rectangle), row by
    // row, left to right; a null rectangle when the canvas is covered.
    static QRect nextTileRect(const QRect& tile, const QSize& canvas);
    // The resolution as dots per metre.
    static int dotsPerMeter(int dpi);
};
