/*
 * Each picker first looks for a replacement function and falls back to Qt's static dialog when
 * there is none. The replacements sit in function-local statics, one per picker, which the getter
 * and setter share for the life of the process. Nothing locks them.
 */
#include "dialogfunctions.h"

#include <QColorDialog>
#include <QFileDialog>

namespace dialogs {

namespace {

OpenFileNamesFunction& openFileNamesFunction()
{
    // Made empty on the first call, so a setter may run at any time, even during static
    // initialisation; an empty std::function tests as false.
    static OpenFileNamesFunction function;
    return function;
}

ExistingDirectoryFunction& existingDirectoryFunction()
{
    static ExistingDirectoryFunction function;
    return function;
}

ColorFunction& colorFunction()
{
    static ColorFunction function;
    return function;
}

} // namespace

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    if (openFileNamesFunction())
        return openFileNamesFunction()(parent, caption, folder, filter);
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

void setOpenFileNamesFunction(OpenFileNamesFunction function)
{
    openFileNamesFunction() = std::move(function);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder)
{
    if (existingDirectoryFunction())
        return existingDirectoryFunction()(parent, caption, folder);
    // Options passed here replace Qt's default, which is ShowDirsOnly, so that flag has to be
    // repeated beside DontResolveSymlinks.
    return QFileDialog::getExistingDirectory(parent, caption, folder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void setExistingDirectoryFunction(ExistingDirectoryFunction function)
{
    existingDirectoryFunction() = std::move(function);
}

QColor getColor(const QColor& initial, QWidget* parent, const QString& title)
{
    if (colorFunction())
        return colorFunction()(initial, parent, title);
    return QColorDialog::getColor(initial, parent, title);
}

void setColorFunction(ColorFunction function)
{
    colorFunction() = std::move(function);
}

} // namespace dialogs
