/*
 * Puts questions to the user through modal Qt dialogs and gives the answers back as plain values:
 * paths, a button index or a menu key. A box is first built from its description and then run, and
 * its buttons keep the order of the description, so an index into one list fits the other. A
 * shared instance does the asking unless a replacement has been set.
 */
#include "pdfasker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

namespace {

// Returned by reference, so that setCurrent() can write the same pointer that current() reads.
PdfAsker*& replacement()
{
    static PdfAsker* asker = nullptr;
    return asker;
}

} // namespace

PdfAsker::~PdfAsker() = default;

QStringList PdfAsker::openFiles(QWidget* parent, const QString& caption, const QString& directory,
                                const QString& filter)
{
    QFileDialog dialog(parent, caption, directory, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selectedFiles();
}

QString PdfAsker::saveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

// The caller passes an empty button list, because the default button and the answer in ask() are
// both found by position in it. It also deletes the box, unless the parent goes first.
QMessageBox* PdfAsker::buildBox(QWidget* parent, const Box& box, QList<QAbstractButton*>* buttons)
{
    auto* messageBox = new QMessageBox(box.icon, box.title, box.text, QMessageBox::NoButton, parent);
    messageBox->setTextFormat(box.textFormat);
    for (const Button& button : box.buttons) {
        QAbstractButton* made = nullptr;
        if (button.standard != QMessageBox::NoButton)
            made = messageBox->addButton(button.standard);
        else
            made = messageBox->addButton(button.text, button.role);
        if (button.standard != QMessageBox::NoButton && !button.text.isEmpty())
            made->setText(button.text);
        if (button.hidden)
            made->hide();
        // Hidden buttons are listed too; leaving one out would shift the indexes after it.
        buttons->append(made);
    }
    if (box.defaultButton >= 0 && box.defaultButton < buttons->size()) {
        if (auto* push = qobject_cast<QPushButton*>(buttons->at(box.defaultButton)))
            messageBox->setDefaultButton(push);
    }
    if (box.fixedSize)
        messageBox->setFixedSize(messageBox->sizeHint());
    return messageBox;
}

int PdfAsker::ask(QWidget* parent, const Box& box)
{
    QList<QAbstractButton*> buttons;
    QMessageBox* messageBox = buildBox(parent, box, &buttons);
    messageBox->exec();
    // Must be read before the box is deleted, as it owns its buttons. With Yes, No and a hidden
    // Cancel, Escape can end the box on index 2, which is then reported as -1.
    const int answer = buttons.indexOf(messageBox->clickedButton());
    const bool hidden = answer >= 0 && box.buttons.at(answer).hidden;
    delete messageBox;
    return hidden ? -1 : answer;
}

QString PdfAsker::chooseFromMenu(QWidget* parent, const QPoint& globalPos, const QList<MenuEntry>& entries)
{
    QMenu menu(parent);
    for (const MenuEntry& entry : entries)
        menu.addAction(entry.text)->setData(entry.key);
    // The action belongs to the local menu, so its key is copied out before the menu goes.
    const QAction* chosen = menu.exec(globalPos);
    return chosen ? chosen->data().toString() : QString();
}

PdfAsker::Box PdfAsker::warning(const QString& text, const QString& title)
{
    Box box;
    box.icon = QMessageBox::Warning;
    box.title = title.isEmpty() ? QApplication::applicationName() : title;
    box.text = text;
    box.textFormat = Qt::PlainText;
    Button ok;
    ok.standard = QMessageBox::Ok;
    box.buttons.append(ok);
    return box;
}

PdfAsker* PdfAsker::current()
{
    static PdfAsker real;
    return replacement() ? replacement() : &real;
}

void PdfAsker::setCurrent(PdfAsker* asker)
{
    replacement() = asker;
}
