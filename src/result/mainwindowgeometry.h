#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// The main window's decisions about its size and its pages, as pure
// functions of rectangles, sizes and page indices.
namespace mainwindow {

// The smallest a computed rectangle is made (not the widget's minimum).
constexpr int kMinWidth = 672;
constexpr int kMinHeight = 376;

// The pages of the main window's stack, by their fixed index.
enum Page
{
    GalleryPage = 0,
    VuzaViewPage = 1,
    EditPage = 2,
    CreatePage = 3,
    HandwritePage = 4,
    PdfListPage = 5,
    PdfConverterPage = 6,
    PageCount = 7,
};

// What the window title adds to the application name on a page.
QString titleSuffix(int page);

// The free area of a screen: its available geometry below a title bar.
QRect freeArea(const QRect& availableGeometry, int titleBarHeight);

struct Fit
{
    QRect rect;
    // The rectangle fills the area or more in one direction at least.
    bool tooLarge = false;
};

// Moves the rectangle into the area (right, left, bottom, top in that
// order), then shrinks what still sticks out, not below the smallest size.
Fit fitInto(QRect rect, const QRect& area);

// The window's first rectangle on a screen: half its width and three
// quarters of its height, centred.
QRect firstGeometry(const QRect& screen);

// The window keeps the place and the width the user gave it: a page or a
// result changes its height only. The rectangle with the height `height`,
// not below the smallest height.
QRect withHeight(const QRect& current, int height);

// The rectangle grown at the bottom by the delta, not below the smallest
// height.
QRect changedBy(const QRect& current, int deltaHeight);

// The vuza view's content went from oldSize to newSize: the window's height
// follows it. False (nothing to do) for a null or empty newSize.
bool followContent(const QRect& current, const QSize& oldSize, const QSize& newSize, QRect* result);

// The rectangle kept within the area by its height: its top left corner and
// width stay, it ends at the area's bottom at the latest; only where the
// smallest height does not fit below its top is it moved up.
QRect fitHeightInto(QRect rect, const QRect& area);

// A page size carried from one screen to another in proportion, truncated.
QSize scaledToScreen(const QSize& size, const QSize& oldScreen, const QSize& newScreen);

// The size the vuza view asks for; 0 or negative in either direction means
// the pages' own size.
QSize fixedWindowSize(int width, int height, const QSize& pagesSize);

// Where leaving the handwriting page goes, by the page it was opened from:
// the vuza view, the text page, the two PDF pages, or else the gallery.
Page returnFromHandwriting(int previousPage);

} // namespace mainwindow
