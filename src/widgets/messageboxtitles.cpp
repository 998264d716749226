#include "messageboxtitles.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>

MessageBoxTitles::MessageBoxTitles(QObject* parent) : QObject(parent) {}

void MessageBoxTitles::install(QCoreApplication* application)
{
    application->installEventFilter(new MessageBoxTitles(application));
}

int MessageBoxTitles::neededWidth(const QString& title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
}

void MessageBoxTitles::fitTitle(QMessageBox* box)
{
    // The buttons' row spans the whole box: its least width holds the box
    // that wide through every sizing the box does by itself.
    auto* buttons = box->findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
    if (!buttons || !box->layout())
        return;
    const QMargins margins = box->layout()->contentsMargins();
    buttons->setMinimumWidth(neededWidth(box->windowTitle()) - margins.left() - margins.right());
}

bool MessageBoxTitles::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched))
            fitTitle(box);
    }
    return false;
}
