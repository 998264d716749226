#pragma once

// The gallery's tiles as the screen shows them, for the flows that look at
// the gallery from outside.
//
// Tiles are drawn in a graphics view, out of the accessibility tree's reach.
// The view is found by its accessible name ("Vuzas Gallery"); each tile's
// place follows from the view's rectangle, its scroll bar and the gallery's
// layout rules: tiles of one size (tilegeometry), newest first, row by row
// from the left, 20 pixels apart, the columns sharing the width left after
// the view's left margin and the scroll bar's room. A flow that gives each
// vuza a rendered picture of its own colour tells by the pixel in the middle
// of a tile's picture which vuza the tile shows.

#include "endtoend.h"
#include "tilegeometry.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QStyle>

class GalleryTiles
{
public:
    static constexpr int kMargin = 15; // the view's left margin in its page
    static constexpr int kGap = 20;    // between tiles
    static constexpr QRgb kBackground = 0xFFFFFFFF;
    // The picture the stand-in renders for a vuza it was given no colour for.
    static constexpr QRgb kStandinRendering = 0xFFABD3D1;

    // Where the tiles are at one moment.
    struct View
    {
        QRect view; // on the screen
        int columns = 2;
        int viewMode = 1;
        int scrollBarWidth = 0;
        double scroll = 0;
        double scrollMaximum = 0;

        bool isNull() const { return view.isEmpty(); }
        int tileWidth() const { return (view.width() - kMargin - scrollBarWidth - kGap * (columns - 1)) / columns; }
        // The tile at a place of the layout (0: the newest vuza's), on the screen.
        QRect tile(int place) const
        {
            const QRect bounds = tilegeometry::boundingRect(tileWidth(), viewMode);
            const QPoint scene((tileWidth() + kGap) * (place % columns), (place / columns) * (bounds.height() + kGap));
            return bounds.translated(view.topLeft() + scene - QPoint(0, qRound(scroll)));
        }
        QPoint picture(int place) const
        {
            const QRect bounds = tile(place);
            const QRect local(QPoint(0, 0), bounds.size());
            const QRect area = viewMode == 0 ? tilegeometry::listRect(local, viewMode)
                                             : tilegeometry::renderedRect(local, viewMode);
            return area.center() + bounds.topLeft();
        }
        QPoint deleteButton(int place) const
        {
            const QRect bounds = tile(place);
            return tilegeometry::deleteButtonRect(QRect(QPoint(0, 0), bounds.size())).center() + bounds.topLeft();
        }
        // The whole tile is on the screen.
        bool shows(int place) const { return view.contains(tile(place)); }
    };

    GalleryTiles(EndToEnd& e2e, int columns, int viewMode) : m_e2e(e2e), m_columns(columns), m_viewMode(viewMode) {}

    // The view and its scroll bar as they are now. A scroll bar that does
    // not show leaves its room all the same: its width of before, or the
    // style's when it never showed.
    View read()
    {
        View found;
        found.columns = m_columns;
        found.viewMode = m_viewMode;
        const QList<EndToEnd::Widget> all = m_e2e.widgets();
        for (const EndToEnd::Widget& widget : all)
            if (widget.role == QLatin1String("filler") && widget.name == QLatin1String("Vuzas Gallery"))
                found.view = widget.rect;
        for (const EndToEnd::Widget& widget : all)
            if (widget.role == QLatin1String("scroll bar") && found.view.contains(widget.rect)) {
                m_scrollBarWidth = widget.rect.width();
                found.scroll = widget.value;
                found.scrollMaximum = widget.maximum;
            }
        found.scrollBarWidth =
            m_scrollBarWidth > 0 ? m_scrollBarWidth : QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return found;
    }

    View waitForView()
    {
        View found;
        m_e2e.waitFor([&] { return !(found = read()).isNull(); }, 30000, QStringLiteral("the gallery's view"));
        return found;
    }

    static bool near(QRgb a, QRgb b)
    {
        return qAbs(qRed(a) - qRed(b)) <= 6 && qAbs(qGreen(a) - qGreen(b)) <= 6 && qAbs(qBlue(a) - qBlue(b)) <= 6;
    }

    // Waits until the pictures of the places from `first` on have these
    // colours (kBackground: no tile there), as far as the places are on the
    // screen, the first of them at least; where the tiles were then into `at`.
    bool waitForColors(View* at, int first, const QList<QRgb>& colors, const QString& what, int timeoutMs = 40000)
    {
        QString mismatch;
        // The accessibility tree is read again only now and then: on a busy
        // machine one read takes seconds, the screen's pixels a moment.
        QElapsedTimer sinceRead;
        const bool shown = m_e2e.waitFor(
            [&] {
                if (!sinceRead.isValid() || sinceRead.elapsed() > 2000 || at->isNull()) {
                    *at = read();
                    sinceRead.start();
                }
                if (at->isNull() || !at->shows(first)) {
                    mismatch = QStringLiteral("place %1 is not on the screen").arg(first);
                    sinceRead.invalidate();
                    return false;
                }
                const QImage screen = m_e2e.grabScreen(at->view);
                for (int i = 0; i < colors.size(); ++i) {
                    const int place = first + i;
                    if (!at->shows(place))
                        continue;
                    const QRgb pixel = screen.pixel(at->picture(place) - at->view.topLeft());
                    if (!near(pixel, colors.at(i))) {
                        mismatch = QStringLiteral("place %1 shows %2, not %3")
                                       .arg(place)
                                       .arg(QColor(pixel).name(), QColor(colors.at(i)).name());
                        return false;
                    }
                }
                return true;
            },
            timeoutMs, what);
        if (!shown)
            qWarning().noquote() << "gallery:" << mismatch;
        return shown;
    }

    // Hovers the tile's delete button, clicks it and says yes in the box.
    bool deleteTile(const View& at, int place)
    {
        const QPoint picture = at.picture(place);
        const QPoint button = at.deleteButton(place);
        if (!m_e2e.xdotool({"mousemove", QString::number(picture.x()), QString::number(picture.y())})
            || !m_e2e.xdotool({"mousemove", QString::number(button.x()), QString::number(button.y())})
            || !m_e2e.click(button))
            return false;
        return m_e2e.clickWidget(QStringLiteral("push button"), QStringLiteral("^Delete Dize$"))
               && m_e2e.waitForNoWindow(QStringLiteral("^%1$").arg(EndToEnd::kWindowTitle));
    }

private:
    EndToEnd& m_e2e;
    int m_columns;
    int m_viewMode;
    int m_scrollBarWidth = 0;
};
