#include "mainwindowgeometry.h"

#include <QCoreApplication>

#include <algorithm>

namespace mainwindow {

QString titleSuffix(int page)
{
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
    return availableGeometry.adjusted(0, titleBarHeight, 0, 0);
}

Fit fitInto(QRect rect, const QRect& area)
{
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    if (rect.right() > area.right())
        rect.setWidth(std::max(kMinWidth, rect.width() - (rect.right() - area.right())));
    if (rect.bottom() > area.bottom())
        rect.setHeight(std::max(kMinHeight, rect.height() - (rect.bottom() - area.bottom())));
    Fit fit;
    fit.rect = rect;
    fit.tooLarge = rect.width() >= area.width() || rect.height() >= area.height();
    return fit;
}

QRect firstGeometry(const QRect& screen)
{
    const QSize size(screen.width() / 2, (screen.height() / 4) * 3);
    const QPoint centre = screen.center();
    return QRect(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
}

QRect resizedForPage(const QRect& current, const QSize& size)
{
    const int dw = (size.width() - current.width()) / 2;
    const int dh = size.height() - current.height();
    return current.adjusted(-dw, 0, dw, dh);
}

QRect changedBy(const QRect& current, int deltaWidth, int deltaHeight)
{
    QRect rect = current;
    rect.setWidth(std::max(kMinWidth, rect.width() + deltaWidth));
    rect.setHeight(std::max(kMinHeight, rect.height() + deltaHeight));
    return rect;
}

bool followContent(const QRect& current, const QSize& oldSize, const QSize& newSize, int minimumWidth,
                   QRect* result)
{
    if (newSize.isNull() || newSize.isEmpty())
        return false;
    const int width = std::max(newSize.width(), minimumWidth - 20);
    const int dw = width - oldSize.width();
    const int dh = newSize.height() - oldSize.height();
    QRect rect = current.adjusted(-(dw / 2), 0, dw / 2, dh);
    rect.setHeight(std::max(kMinHeight, rect.height()));
    rect.setWidth(std::max(kMinWidth, rect.width()));
    *result = rect;
    return true;
}

QSize scaledToScreen(const QSize& size, const QSize& oldScreen, const QSize& newScreen)
{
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
