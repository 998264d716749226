#include "formsheets.h"

#include "styles.h"

#include <QApplication>
#include <QEvent>

namespace styles {

QString filledSheet(QString sheet, const QStringList& arguments)
{
    sheet = brandColored(sheet);
    for (int i = arguments.size() - 1; i >= 0; --i) // "%10" before "%1"
        sheet.replace(QLatin1Char('%') + QString::number(i + 1), arguments.at(i));
    return sheet;
}

FormSheetFiller::FormSheetFiller(QWidget* root_, SheetArguments arguments_)
    : root(root_), arguments(std::move(arguments_))
{
    qApp->installEventFilter(this);
}

FormSheetFiller::~FormSheetFiller()
{
    qApp->removeEventFilter(this);
    if (root)
        fillTree(root);
}

bool FormSheetFiller::eventFilter(QObject* watched, QEvent* event)
{
    // The style reads a sheet when a widget is polished and when its style
    // changes (a widget's first sheet changes it): before either, and when
    // setupUi adds the next widget, the sheets so far are filled.
    const QEvent::Type type = event->type();
    if ((type != QEvent::Polish && type != QEvent::StyleChange && type != QEvent::ChildAdded)
        || !watched->isWidgetType() || !root)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // setupUi builds the pages of stacks and tabs without a parent first.
    QWidget* top = widget->window();
    if (top != root && !top->isAncestorOf(root))
        fillTree(top);
    fillTree(root);
    return false;
}

void FormSheetFiller::fillTree(QWidget* top) const
{
    fill(top);
    for (QWidget* widget : top->findChildren<QWidget*>())
        fill(widget);
}

void FormSheetFiller::fill(QWidget* widget) const
{
    const QString sheet = widget->styleSheet();
    if (sheet.isEmpty())
        return;
    const QString whole = filledSheet(sheet, arguments.value(widget->objectName()));
    if (whole != sheet)
        widget->setStyleSheet(whole);
}

} // namespace styles
