#pragma once

#include <QHttpPart>
#include <QString>

class QFileDevice;

// Builders of the fields of a multipart/form-data body.
namespace utils {

// A field or file name as the quoted value of a Content-Disposition
// parameter. Double quotes, CR and LF would end the value or the header
// early and are percent-escaped, as browsers do in form uploads.
QByteArray quotedFormValue(const QString& text);

// A file field: Content-Type from the MIME database (by the file's name),
// Content-Disposition with the field name and the file's name without its
// folder; the body is everything the device still has to read.
QHttpPart makeFilePart(QFileDevice* file, const QString& name);

// A text field: the text as UTF-8, announced as "text/plain; charset=utf-8".
QHttpPart makeTextPart(const QString& name, const QString& text);

} // namespace utils
