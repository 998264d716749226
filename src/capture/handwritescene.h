#pragma once

#include "strokeaction.h"

#include <QGraphicsScene>
#include <QPen>
#include <QPolygonF>
#include <QVector>

#include <functional>

class QGraphicsPathItem;

// The pen canvas: strokes drawn with a tablet pen or the mouse, whole
// strokes erased, both undoable, and the strokes exported as point lists.
class HandwriteScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit HandwriteScene(QObject* parent = nullptr);
    ~HandwriteScene() override;

    static const QPen& drawPen();
    static const QPen& dimmedPen();
    static const QPen& eraserPen();

    void setDrawMode();
    void setEraseMode();
    bool isEraseMode() const { return m_eraseMode; }

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // Called after every change: stroke started, stroke ended, undo, redo.
    void setChangeCallback(std::function<void()> callback);

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    void clear();
    bool hasStrokes() const;
    bool isDrawingStroke() const;

    // Every stroke as the points drawn, the last drawn (or restored) first.
    QVector<QPolygonF> strokes() const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void startStroke(const QPointF& point);
    void addPoint(const QPointF& point);
    void endStroke();
    void changed();
    void pushAction(const StrokeAction& action);
    void dropRedo();
    void deleteDetached(const QVector<StrokeAction>& actions, const QVector<StrokeAction>& keep);

    QPolygonF m_points;
    QGraphicsPathItem* m_current = nullptr;
    bool m_eraseMode = false;
    bool m_enabled = true;
    bool m_tabletActive = false;
    QVector<StrokeAction> m_undo;
    QVector<StrokeAction> m_redo;
    std::function<void()> m_callback;
};
