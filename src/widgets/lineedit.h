#pragma once

#include <QLineEdit>
#include <QPointer>

#include <QLabel>

// A line edit for the code boxes of the sign-in pages: it reports Backspace,
// Left and Right before handling them as usual, and shows its placeholder
// in a label of its own, centred over the field.
class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget* parent = nullptr);

    // An empty text removes the placeholder label.
    void setPlaceholderText(const QString& text);
    // The base class's setText; the placeholder shows exactly when the text
    // is empty.
    void setText(const QString& text);

    // The placeholder label, or null.
    QLabel* placeholderLabel() const { return placeholder; }

signals:
    void backspacePressed();
    void leftPressed();
    void rightPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<QLabel> placeholder;
};
