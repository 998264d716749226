#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// The notice above an edit whose vuza changed elsewhere (on another device)
// after the edit began: it says so and asks the user to keep the edit or
// take the new text; until they choose, the edit is not saved.
class DraftConflictNotice : public QFrame
{
    Q_OBJECT

public:
    explicit DraftConflictNotice(QWidget* parent = nullptr);

    // Shows the notice for the vuza's new text (in the label's tool tip).
    void showFor(const QString& newText);

signals:
    void keepDraft();
    void takeNewText();

private:
    QLabel* m_label;
    QPushButton* m_keep;
    QPushButton* m_take;
};
