#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets the user move a frameless window by dragging anywhere on it: a left
// press remembers where, a move of more than 5 pixels moves the window, a
// release ends the drag. Never consumes an event.
class MouseDragging : public QObject
{
    Q_OBJECT

public:
    explicit MouseDragging(QWidget* target);
    ~MouseDragging() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint* m_windowStart = nullptr;
    QPoint* m_pressStart = nullptr;
    QWidget* m_target = nullptr;
};
