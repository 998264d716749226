#include "multipartparts.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkRequest>

namespace utils {

namespace {

QByteArray quoted(const QString& text)
{
    // A double quote would end the parameter early; it cannot appear in a
    // field or file name we send, so it is escaped the way forms do it.
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    return '"' + bytes + '"';
}

} // namespace

QHttpPart makeFilePart(QFileDevice* file, const QString& name)
{
    QHttpPart part;
    const QString fileName = file ? QFileInfo(file->fileName()).fileName() : QString();
    const QString mimeType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    part.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=") + quoted(name) + "; filename=" + quoted(fileName));
    part.setBody(file ? file->readAll() : QByteArray());
    return part;
}

QHttpPart makeTextPart(const QString& name, const QString& text)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain; charset=utf-8"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=") + quoted(name));
    part.setBody(text.toUtf8());
    return part;
}

} // namespace utils
