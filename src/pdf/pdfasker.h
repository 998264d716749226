#pragma once

#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

// Every question the PDF pages put to the user: the open and save dialogs,
// the message boxes and the download menu. The pages go through the current
// asker, which shows the real modal ones; tests install their own to read
// the question and give the answer.
class PdfAsker
{
public:
    // One button of a box: a standard button (its own text) or one with a
    // text and a role. A hidden button only lets Escape and the window's
    // close button end the box.
    struct Button
    {
        QString text;
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        bool hidden = false;
    };

    struct Box
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        Qt::TextFormat textFormat = Qt::AutoText;
        QList<Button> buttons;
        int defaultButton = -1; // index into buttons, -1 for none
        bool fixedSize = false;
    };

    // One entry of a popup menu and the key it stands for.
    struct MenuEntry
    {
        QString text;
        QString key;
    };

    virtual ~PdfAsker();

    // The chosen files; empty when cancelled.
    virtual QStringList openFiles(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter);
    // The chosen path; empty when cancelled.
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter);
    // Shows the box modally; the index of the button that ended it, or -1
    // when it was closed without a choice.
    virtual int ask(QWidget* parent, const Box& box);
    // Runs the menu modally at the global point; the chosen entry's key, or
    // an empty text.
    virtual QString chooseFromMenu(QWidget* parent, const QPoint& globalPos, const QList<MenuEntry>& entries);

    // The real message box of a description (not shown).
    static QMessageBox* buildBox(QWidget* parent, const Box& box, QList<QAbstractButton*>* buttons);

    // A warning box with the application's name as title and one OK button.
    static Box warning(const QString& text, const QString& title = QString());

    // The asker the PDF pages use; the real one unless replaced. The caller
    // keeps ownership of a replacement; null puts the real one back.
    static PdfAsker* current();
    static void setCurrent(PdfAsker* asker);
};
