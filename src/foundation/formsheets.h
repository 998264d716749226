#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// The forms' style sheets carry placeholders: the brand colours
// ("@BRAND_REGULAR@", ...) and, for some widgets, "%1", "%2", ... that their
// code fills. A sheet still holding them does not parse: the style logs
// "Could not parse stylesheet" and keeps the failed reading (a frame then
// goes undrawn) when it reads the sheet during setupUi, before the code
// could fill it. setupForm sets a form up with every sheet whole from the
// first reading on.
namespace styles {

// The "%1", "%2", ... of a form's sheets, by the object name of the widget
// whose sheet holds them.
using SheetArguments = QHash<QString, QStringList>;

// `sheet` with the brand placeholders filled and "%1", "%2", ... replaced by
// `arguments` in that order.
QString filledSheet(QString sheet, const QStringList& arguments = {});

// While it lives, the sheets of `root` and the widgets below it are filled
// whenever a widget is added among them, polished or told its style changed
// (which is when the style reads sheets), and once more when it goes.
class FormSheetFiller : public QObject
{
public:
    FormSheetFiller(QWidget* root, SheetArguments arguments);
    ~FormSheetFiller() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QWidget* widget) const;
    void fillTree(QWidget* top) const;

    QPointer<QWidget> root;
    SheetArguments arguments;
};

// `form.setupUi(root)` with each sheet whole before it is applied.
template <class Form, class Root>
void setupForm(Form& form, Root* root, const SheetArguments& arguments = {})
{
    const FormSheetFiller filler(root, arguments);
    form.setupUi(root);
}

} // namespace styles
