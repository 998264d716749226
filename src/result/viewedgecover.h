#pragma once

#include <QColor>
#include <QWidget>

// Paints the last device row or column of a web view in the page's
// background where the view's own drawing leaves it unwritten. The views
// are drawn in software: each view's picture is a new image of its size in
// device pixels, and at a fractional scale where that size rounds down
// (200 px at 1.042 is 208.4 device pixels), the image's last row or column
// is never drawn and shows whatever the memory held: coloured dashes or a
// black line along the view's edge. The cover is the last two logical
// pixels of that edge (the page's margin), above the view's drawing widget
// (also a new one after a renderer restart), and lets the mouse through.
class ViewEdgeCover : public QWidget
{
    Q_OBJECT

public:
    // `edge`: Qt::BottomEdge or Qt::RightEdge of `view`.
    ViewEdgeCover(QWidget* view, Qt::Edge edge);

    void setColor(const QColor& color);

    // Whether a view `logical` pixels long leaves its last device line
    // unwritten at this scale.
    static bool leavesLastLineUnwritten(int logical, qreal ratio);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* view;
    Qt::Edge edge;
    QColor color = Qt::white;
};
