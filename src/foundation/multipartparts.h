#pragma once

#include <QHttpPart>
#include <QString>

class QFileDevice;

// Builders of the fields of a multipart/form-data body.
namespace utils {

// A file field: Content-Type from the MIME database (by the file's name),
// Content-Disposition with the field name and the file's name without its
// folder; the body is everything the device still has to read.
QHttpPart makeFilePart(QFileDevice* file, const QString& name);

// A text field: the text as UTF-8, announced as "text/plain; charset=utf-8".
QHttpPart makeTextPart(const QString& name, const QString& text);

} // namespace utils
