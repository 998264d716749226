#pragma once

#include <QKeySequenceEdit>

// A key-sequence field that holds one key combination only: the one pressed
// last. The base class would collect up to four.
class SingleKeySequenceEdit : public QKeySequenceEdit
{
    Q_OBJECT

public:
    explicit SingleKeySequenceEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
