#pragma once

#include <QGraphicsView>

// A graphics view that hands tablet events straight to its scene.
class TabletGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit TabletGraphicsView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
