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
    // Whether a canvas of that size, four bytes a pixel, is made at all: its
    // pixels take no more bytes than an int counts (2 GiB). The system
    // grants far larger ones before their memory is used, and filling one
    // then takes the machine's memory until the program is killed; past
    // this bound the picture is refused, and the user asked for a lower
    // resolution.
    static bool canvasFits(const QSize& canvas);
    // The canvas widened or narrowed so that columns of the first tile's
    // width fill it exactly.
    static QSize fitToColumns(const QSize& canvas, const QRect& firstTile);
    // The tile after `tile` (the first one from a null rectangle), row by
    // row, left to right; a null rectangle when the canvas is covered.
    static QRect nextTileRect(const QRect& tile, const QSize& canvas);
    // The resolution as dots per metre.
    static int dotsPerMeter(int dpi);
};
