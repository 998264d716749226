/*
 * Builds form parts whose headers carry escaped names and whose bodies are held in memory.
 */
#include "multipartparts.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkRequest>

namespace utils {

QByteArray quotedFormValue(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The name a"b.pdf becomes "a%22b.pdf". A percent sign already in the text is left as it is.
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}

QHttpPart makeFilePart(QFileDevice* file, const QString& name)
{
    QHttpPart part;
    // Without a file the part is still made, with an empty file name and an empty body.
    const QString fileName = file ? QFileInfo(file->fileName()).fileName() : QString();
    // Goes by the extension alone, so the content is not read here and the device's position stays
    // put.
    const QString mimeType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    part.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=") + quotedFormValue(name) + "; filename=" + quotedFormValue(fileName));
    // Reads from the current position, so the device must already be open; the part holds the
    // bytes and does not need the device afterwards.
    part.setBody(file ? file->readAll() : QByteArray());
    return part;
}

QHttpPart makeTextPart(const QString& name, const QString& text)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain; charset=utf-8"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=") + quotedFormValue(name));
    part.setBody(text.toUtf8());
    return part;
}

} // namespace utils
