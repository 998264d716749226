#include "getconversionoutputrequest.h"

#include "conversionoutputresult.h"
#include "partialdownloads.h"
#include "replybounds.h"
#include "transferprogress.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <unistd.h>

namespace VelquorAPI {

namespace {

// "application/json; charset=utf-8" is JSON too: the MIME type without its
// parameters, compared without regard to case.
bool isJsonType(const QVariant& contentType)
{
    const QString mimeType = contentType.toString().section(QLatin1Char(';'), 0, 0).trimmed();
    return mimeType.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0;
}

} // namespace

GetConversionOutputRequest::GetConversionOutputRequest(QNetworkAccessManager* manager, const QString& token,
                                                       QObject* parent)
    : Request(manager, token, parent)
{
}

QString GetConversionOutputRequest::className() const
{
    return QStringLiteral("GetConversionOutputRequest");
}

void GetConversionOutputRequest::setFolder(const QString& folder)
{
    m_folder = folder;
}

void GetConversionOutputRequest::exec(const QString& path)
{
    const QString folder = m_folder.isEmpty() ? QDir::tempPath() : m_folder;
    // What downloads that were killed left there goes first.
    partialdownloads::removeLeftovers(folder);
    // Readable by the user only until it has a name of its own.
    m_writeError.clear();
    m_file = partialdownloads::createPartialDownload(folder, &m_writeError);
    QNetworkRequest request = newRequest(path, Body::Json);
    utils::askForWholeAnswer(request);
    QNetworkReply* reply = get(request);
    connect(reply, &QNetworkReply::readyRead, this, &GetConversionOutputRequest::dataReceived);
    connect(reply, &QNetworkReply::finished, this, &GetConversionOutputRequest::responseHandler);
    connect(reply, &QNetworkReply::downloadProgress, this, &GetConversionOutputRequest::downloadProgressHandler);
}

bool GetConversionOutputRequest::write(QFile& file, QNetworkReply* reply)
{
    if (!m_writeError.isEmpty())
        return false;
    const QByteArray data = reply->readAll();
    // A write cut short is tried again for the rest: that one fails with
    // the reason (a full disk, a file too large), which the short one
    // does not give.
    for (qint64 written = 0; written < data.size();) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            m_writeError = file.errorString();
            return false;
        }
        written += count;
    }
    return true;
}

void GetConversionOutputRequest::dataReceived()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // An error answer is the service's, read whole when it has come.
    if (!reply || httpStatus(reply) >= 400)
        return;
    if (m_file && !write(*m_file, reply))
        reply->abort();
}

void GetConversionOutputRequest::responseHandler()
{
    auto result = std::make_shared<ConversionOutputResult>();
    // The file goes with this handler unless the result takes it, and it
    // goes before the result is told: nothing of a failed download is left
    // by the time its failure shows.
    std::unique_ptr<QTemporaryFile> file = std::move(m_file);
    const auto tell = [this, &file, &result] {
        file.reset();
        emit finished(result);
    };
    QNetworkReply* reply = takeReply();
    if (!reply) {
        tell();
        return;
    }
    if (file && m_writeError.isEmpty() && utils::replyError(reply) == QNetworkReply::NoError
        && httpStatus(reply) < 400) {
        const bool written = write(*file, reply) && file->flush() && ::fsync(file->handle()) == 0;
        if (!written && m_writeError.isEmpty())
            m_writeError = file->errorString();
    }
    if (!file || !m_writeError.isEmpty()) {
        warning() << "Can't write the download to" << (file ? file->fileName() : m_folder) + ":" << m_writeError;
        result->netError.code = QNetworkReply::UnknownContentError;
        result->netError.text = QStringLiteral("The download could not be written to disk: %1").arg(m_writeError);
        result->netError.localFailure = result->netError.text;
        result->writeError = m_writeError;
        tell();
        return;
    }
    if (takeFailure(reply, httpStatus(reply), *result, ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit))) {
        tell();
        return;
    }
    // An answer of the service is small: a body past the bound of JSON
    // answers is a file whatever its type says, and is never parsed.
    const qint64 size = file->size();
    if (isJsonType(reply->header(QNetworkRequest::ContentTypeHeader))
        && size <= utils::replyBound(utils::AnswerKind::Json).whole) {
        file->seek(0);
        const QByteArray body = file->readAll();
        QJsonObject object;
        if (!parseObject(body, &object) || takeApiErrors(object, *result)) {
            tell();
            return;
        }
    }
    if (size == 0) {
        result->output = std::make_shared<VelquorConversionOutput>();
        logInvalidResults(QByteArray());
    } else {
        result->output = std::make_shared<VelquorConversionOutput>(std::move(file));
    }
    tell();
}

void GetConversionOutputRequest::downloadProgressHandler(qint64 bytesReceived, qint64 bytesTotal)
{
    if (const std::optional<int> percent = transferPercent(bytesReceived, bytesTotal))
        emit progress(*percent);
}

} // namespace VelquorAPI
