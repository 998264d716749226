#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

// Answers the message boxes that the code under test opens modally: while
// it lives it looks for shown boxes every 10 ms, records each one and
// presses the chosen button (OK by default; the default button, else the
// first, when the box has no such button).
class MessageBoxAnswerer : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QPointer<QWidget> parent;
        bool hadParent = false;
    };

    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answerShownBoxes(); });
        m_timer.start(10);
    }

    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const
    {
        QStringList list;
        for (const Box& box : m_boxes)
            list << box.text;
        return list;
    }
    void clear() { m_boxes.clear(); }

private:
    void answerShownBoxes()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->property("velquorAnswered").toBool())
                continue;
            box->setProperty("velquorAnswered", true);
            Box seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.parent = box->parentWidget();
            seen.hadParent = box->parentWidget() != nullptr;
            m_boxes.append(seen);
            QAbstractButton* button = box->button(m_answer);
            if (!button)
                button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
            else
                box->reject();
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QList<Box> m_boxes;
};
