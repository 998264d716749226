#pragma once

#include <QColor>
#include <QRect>
#include <QString>

// The pure rules of a gallery tile: its size by width and view mode, where
// its buttons and pictures go, the confidence bar and the age text.
namespace tilegeometry {

constexpr int kHeaderHeight = 40;
constexpr int kBarWidth = 35;

// (0, 0, width, 40 + width / 2) in modes 0 and 1, (0, 0, width, 40 + 2 *
// (width / 2)) in mode 2 and any other mode.
QRect boundingRect(int width, int viewMode);
QRect deleteButtonRect(const QRect& bounds);
QRect webButtonRect(const QRect& bounds);
// The list picture's and the rendered picture's areas; an empty rectangle
// for a part the mode does not show.
QRect listRect(const QRect& bounds, int viewMode);
QRect renderedRect(const QRect& bounds, int viewMode);

// `picture` scaled to fill `bound` in one dimension, centred in it;
// `picture` itself when it has no area.
QRect fittedRect(const QRect& picture, const QRect& bound);

// The bar's background and its filled part for a confidence (the bar
// itself when the confidence is 1, empty width at 0), given the line
// height of the age text.
QRect confidenceBar(const QRect& bounds, int lineHeight);
QRect confidenceFill(const QRect& bar, double confidence);

struct AgeText
{
    QString text;
    QColor color; // invalid when nothing is drawn
};
// How long ago `createdAt` was at `now` (both Unix seconds, UTC); a time in
// the future counts as now, 0 means unknown.
AgeText ageText(qint64 createdAt, qint64 now);

} // namespace tilegeometry
