/*
 * Posts a conversion job and turns the reply into a ConversionResult. exec and execText differ in
 * the source fields they put into the body; both hand it to send, which adds the file name and
 * format, posts it and connects responseHandler. That handler emits finished on every path, also
 * when there is no reply or it could not be parsed.
 */
#include "createconversionrequest.h"

#include "conversionresult.h"

#include <QNetworkReply>

namespace VelquorAPI {

CreateConversionRequest::CreateConversionRequest(QNetworkAccessManager* manager, const QString& token,
                                                 QObject* parent)
    : Request(manager, token, parent)
{
}

QString CreateConversionRequest::className() const
{
    return QStringLiteral("CreateConversionRequest");
}

void CreateConversionRequest::exec(const QString& pdfUuid, const QString& filename, const QString& format)
{
    send(QJsonObject{{QStringLiteral("pdf_uuid"), pdfUuid}}, filename, format);
}

void CreateConversionRequest::execText(const QString& vmdText, const QString& filename, const QString& format)
{
    send(QJsonObject{{QStringLiteral("vmd"), vmdText}, {QStringLiteral("originalFileType"), QStringLiteral("vuza")}},
         filename, format);
}

void CreateConversionRequest::send(QJsonObject body, const QString& filename, const QString& format)
{
    body.insert(QStringLiteral("filename"), filename);
    // The format is the key, not the value: "docx" gives {"docx": true}.
    body.insert(QStringLiteral("formats"), QJsonObject{{format, true}});
    QNetworkReply* reply = sendJson("POST", newRequest(QStringLiteral("/v1/conversions"), Body::Json), body);
    connect(reply, &QNetworkReply::finished, this, &CreateConversionRequest::responseHandler);
}

void CreateConversionRequest::responseHandler()
{
    auto result = std::make_shared<ConversionResult>();
    QNetworkReply* reply = takeReply();
    QJsonDocument document;
    if (reply && parseReply(reply, document, *result)) {
        const QString problem = result->readConversion(document.object());
        // An unusable record is just logged here. The result still goes out with a null
        // conversion, which its isError reports.
        if (!problem.isEmpty())
            logInvalidResults(document.toJson(QJsonDocument::Indented), problem);
    }
    emit finished(result);
}

} // namespace VelquorAPI
