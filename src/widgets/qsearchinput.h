#pragma once

#include <QLineEdit>
#include <QString>

class QAction;

// The search field of the gallery: a magnifier inside the edit that lights
// up while the field has the focus; Return searches at once, and typing
// searches once, 500 ms after the last key release, unless the text is empty
// or equals the text searched last through typing.
class QSearchInput : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kDefaultTypingDelayMs = 500;

    explicit QSearchInput(QWidget* parent = nullptr);

    // The pause after the last key release; tests shorten it.
    void setTypingDelay(int milliseconds) { typingDelayMs = milliseconds; }
    QString lastSearchedText() const { return lastSearch; }
    QAction* searchAction() const { return action; }

signals:
    void DoSearch(QString text, bool isUpdating);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onTypingPaused(qint64 stamp);

    QAction* action = nullptr;
    QString lastSearch;
    qint64 lastKeyRelease = 0;
    int typingDelayMs = kDefaultTypingDelayMs;
};
