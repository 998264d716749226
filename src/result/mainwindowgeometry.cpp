/*
 * Computes the main window's rectangles, title suffixes and return page from arguments alone, so a
 * caller applies the results itself. Height changes run through one chain: followContent calls
 * changedBy, which calls withHeight, where the minimum height is enforced. Edges follow QRect's
 * inclusive convention: bottom is top + height - 1.
 */
#include "mainwindowgeometry.h"

#include <QCoreApplication>

#include <algorithm>

namespace mainwindow {

QString titleSuffix(int page)
{
    // The first translate argument is the lookup context, so it has to match the translation
    // files. An index without a case gives an empty suffix.
    switch (page) {
    case GalleryPage:
        return QCoreApplication::translate("LatexResultDialog", " - Vuzas Gallery");
    case VuzaViewPage:
        return QCoreApplication::translate("LatexResultDialog", " - Dize View");
    case EditPage:
        return QCoreApplication::translate("LatexResultDialog", " - Dize Edit");
    case CreatePage:
    case HandwritePage:
        return QCoreApplication::translate("LatexResultDialog", " - Dize Create");
    case PdfListPage:
        return QCoreApplication::translate("LatexResultDialog", " - PDFs List");
    case PdfConverterPage:
        return QCoreApplication::translate("LatexResultDialog", " - PDF Converter");
    default:
        return QString();
    }
}

QRect freeArea(const QRect& availableGeometry, int titleBarHeight)
{
    // Only the top edge moves down, so the area loses that height and its bottom stays.
    return availableGeometry.adjusted(0, titleBarHeight, 0, 0);
}

Fit fitInto(QRect rect, const QRect& area)
{
    // Left is checked after right, and top after bottom, so a rectangle larger than the area ends
    // up overhanging right and below, where the shrinking cuts. With an area from 0 to 999, a
    // width of 1200 moves to left -200, then to left 0 and right 1199.
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    // Continuing that example, 1200 - (1199 - 999) gives 1000. In an area 600 wide the result is
    // 672 and still sticks out.
    if (rect.right() > area.right())
        rect.setWidth(std::max(kMinWidth, rect.width() - (rect.right() - area.right())));
    if (rect.bottom() > area.bottom())
        rect.setHeight(std::max(kMinHeight, rect.height() - (rect.bottom() - area.bottom())));
    Fit fit;
    fit.rect = rect;
    // Measured after the shrinking, so a rectangle cut to exactly the area's width counts as too
    // large.
    fit.tooLarge = rect.width() >= area.width() || rect.height() >= area.height();
    return fit;
}

QRect firstGeometry(const QRect& screen)
{
    // A 1920 x 1080 screen at the origin gives 960 x 810 at (479, 134). The smallest sizes are not
    // applied here.
    const QSize size(screen.width() / 2, (screen.height() / 4) * 3);
    const QPoint centre = screen.center();
    return QRect(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
}

QRect withHeight(const QRect& current, int height)
{
    QRect rect = current;
    rect.setHeight(std::max(kMinHeight, height));
    return rect;
}

QRect changedBy(const QRect& current, int deltaHeight)
{
    return withHeight(current, current.height() + deltaHeight);
}

bool followContent(const QRect& current, const QSize& oldSize, const QSize& newSize, QRect* result)
{
    // The result is left untouched on false.
    if (newSize.isNull() || newSize.isEmpty())
        return false;
    *result = changedBy(current, newSize.height() - oldSize.height());
    return true;
}

QRect fitHeightInto(QRect rect, const QRect& area)
{
    // The 1 is needed because bottom is inclusive: top 800 and bottom 1079 leave 280 rows.
    const int room = area.bottom() - rect.top() + 1;
    if (rect.height() > room)
        rect.setHeight(std::max(kMinHeight, room));
    // Reached when the minimum height won: 376 from top 800 ends at 1175, so the top moves up to
    // 704.
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    return rect;
}

QSize scaledToScreen(const QSize& size, const QSize& oldScreen, const QSize& newScreen)
{
    // Guards the divisions below; the size is then returned unscaled.
    if (oldScreen.width() <= 0 || oldScreen.height() <= 0)
        return size;
    const double x = double(newScreen.width()) / double(oldScreen.width());
    const double y = double(newScreen.height()) / double(oldScreen.height());
    return QSize(int(size.width() * x), int(size.height() * y));
}

QSize fixedWindowSize(int width, int height, const QSize& pagesSize)
{
    if (width > 0 && height > 0)
        return QSize(width, height);
    return pagesSize;
}

Page returnFromHandwriting(int previousPage)
{
    // The cast is made only for the listed pages; the edit page, the handwriting page itself and
    // unknown indices go to the gallery.
    switch (previousPage) {
    case VuzaViewPage:
    case CreatePage:
    case PdfListPage:
    case PdfConverterPage:
        return Page(previousPage);
    default:
        return GalleryPage;
    }
}

} // namespace mainwindow
