#pragma once

#include <QGraphicsView>

// The gallery's view of the tile scene; tells the page of every scroll step.
class VuzasView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit VuzasView(QWidget* parent = nullptr);

signals:
    void PositionChanged();

protected:
    void scrollContentsBy(int dx, int dy) override;
};
