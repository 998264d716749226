#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// Small text helpers shared by the forms and drop areas.
namespace utils {

// The user text for a service error id about the e-mail field, or an empty
// text when the id is not about it.
QString emailErrorText(const QString& errorId);
// The same for the password field.
QString passwordErrorText(const QString& errorId);

// The local files of a drop, in order; with a non-empty extension list only
// those whose "." + lower-case suffix is in the list (e.g. ".pdf").
QStringList localFilesFromMimeData(const QMimeData* data, const QStringList& extensions);

// The whole text of a file; empty when it cannot be opened.
QString readTextFile(const QString& path);

} // namespace utils
