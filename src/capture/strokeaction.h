#pragma once

class QGraphicsPathItem;

// One undoable step of the handwriting scene: a drawn stroke (undo removes
// it) or a stroke the eraser removed (undo puts it back).
struct StrokeAction
{
    QGraphicsPathItem* item = nullptr;
    bool erased = false;
};
