#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The platform's modal pickers (files, folders, colours), each reached
// through a function that tests replace to answer without a person. An
// empty function restores the real dialog.
namespace dialogs {

// Existing files, one or more; empty when cancelled.
using OpenFileNamesFunction =
    std::function<QStringList(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>;
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
void setOpenFileNamesFunction(OpenFileNamesFunction function);

// An existing folder (folders only, symbolic links not resolved); empty
// when cancelled.
using ExistingDirectoryFunction =
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder)>;
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder);
void setExistingDirectoryFunction(ExistingDirectoryFunction function);

// A colour; invalid when cancelled.
using ColorFunction = std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;
QColor getColor(const QColor& initial, QWidget* parent, const QString& title);
void setColorFunction(ColorFunction function);

} // namespace dialogs
