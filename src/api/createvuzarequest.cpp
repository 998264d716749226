/*
 * Posts a picture with its options and reads the reply into a VuzaResult. exec assembles the two
 * parts, sends them and watches the upload; responseHandler copies what was seen of the upload
 * into the result and leaves the rest to handleReply. The clocks and reply details go into the
 * shared lastRequestInfo.
 */
#include "createvuzarequest.h"

#include "lastrequestinfo.h"
#include "vuzaresult.h"

#include <QHttpMultiPart>
#include <QNetworkReply>

namespace VelquorAPI {

CreateVuzaRequest::CreateVuzaRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString CreateVuzaRequest::className() const
{
    return QStringLiteral("CreateVuzaRequest");
}

void CreateVuzaRequest::exec(const QByteArray& image, const QByteArray& options)
{
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("image/jpeg"));
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray(R"(form-data; name="file"; filename="image.jpg")"));
    file.setBody(image);
    body->append(file);
    QHttpPart optionsPart;
    optionsPart.setHeader(QNetworkRequest::ContentDispositionHeader,
                          QByteArray(R"(form-data; name="options_json")"));
    optionsPart.setBody(options);
    body->append(optionsPart);

    const QNetworkRequest request = newRequest(QStringLiteral("/v1/vuzas-multipart"));
    // Taken once the parts are assembled, so that work is not counted in the time up to
    // replyClock.
    lastRequestInfo.sendClock = clockMs();
    QNetworkReply* reply = postMultipart(request, body);
    // Cleared for each exec, so that a flag left by an earlier upload does not count for this one.
    m_wholeRequestSent = false;
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // Without the test for a positive total, a report of 0 of 0 would pass as a complete
        // upload.
        if (total > 0 && sent == total)
            m_wholeRequestSent = true;
    });
    connect(reply, &QNetworkReply::finished, this, &CreateVuzaRequest::responseHandler);
}

void CreateVuzaRequest::responseHandler()
{
    lastRequestInfo.replyClock = clockMs();
    auto result = std::make_shared<VuzaResult>();
    result->wholeRequestSent = m_wholeRequestSent;
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimitOrDelinquent);
    how.replied = [](QNetworkReply* reply, int status) { lastRequestInfo.recordReply(reply, status); };
    // A vuza made despite the service's errors is still read; the errors
    // stay in the result.
    how.goOnAfterErrors = [](const QJsonObject& object) {
        // A missing id yields an undefined value and a numeric one is not a string, so both leave
        // the errors as the end of the handling.
        return object.value(QLatin1String("id")).isString();
    };
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        // Recorded before the body is read, so lastRequestInfo is filled even when read rejects
        // the object.
        lastRequestInfo.recordBody(object, QStringLiteral("crop"));
        if (!result->read(object))
            logInvalidResults(body);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
