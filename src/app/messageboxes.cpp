/*
 * Shows the application's message boxes, or hands each request to a replacement function when one
 * is set. The three waiting kinds go through show(), which asks handler() first and falls back on
 * the static QMessageBox calls; notice() makes its own box because it must return at once.
 */
#include "messageboxes.h"

#include <QMessageBox>

namespace messageboxes {

namespace {

Handler& handler()
{
    // One shared instance for the process, built at the first call; while it is empty the real
    // boxes appear.
    static Handler instance;
    return instance;
}

void show(Kind kind, QWidget* parent, const QString& title, const QString& text)
{
    if (handler()) {
        handler()(kind, parent, title, text);
        return;
    }
    switch (kind) {
    case Kind::Information:
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        break;
    case Kind::Warning:
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
        break;
    case Kind::Critical:
        QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
        break;
    // Does nothing here, since notice() builds its box itself.
    case Kind::Notice:
        break;
    }
}

} // namespace

void information(QWidget* parent, const QString& title, const QString& text)
{
    show(Kind::Information, parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    show(Kind::Warning, parent, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    show(Kind::Critical, parent, title, text);
}

QPointer<QWidget> notice(QWidget* parent, const QString& title, const QString& text)
{
    if (handler()) {
        handler()(Kind::Notice, parent, title, text);
        return nullptr;
    }
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // The box deletes itself when closed, and the returned QPointer then turns null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

void setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

} // namespace messageboxes
