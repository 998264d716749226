/*
 * Requests one page of the PDF list and turns the reply into a PdfsResult. exec builds the query,
 * sends it and remembers the reply in a member, which abort needs to reach the running transfer.
 * The member is cleared either by abort or by responseHandler when that same reply finishes. The
 * older_query text read from one page can be passed back to exec as extraQuery to get the next.
 */
#include "getpdfsrequest.h"

#include "boundednetworkmanager.h"
#include "pdfsresult.h"
#include "replybounds.h"
#include "serveraddresses.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QUrl>

namespace VelquorAPI {

GetPdfsRequest::GetPdfsRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString GetPdfsRequest::className() const
{
    return QStringLiteral("GetPdfsRequest");
}

void GetPdfsRequest::exec(const QString& inputFile, int limit, const QString& extraQuery)
{
    // Joined with "&" below: the name "a b.pdf" with limit 20 and no extra query gives
    // "/v1/pdfs?deleted=0&input_file=a%20b.pdf&limit=20".
    QStringList parts{QStringLiteral("deleted=%1").arg(0)};
    if (!inputFile.isEmpty())
        parts.append(QStringLiteral("input_file=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(inputFile))));
    if (limit != -1)
        parts.append(QStringLiteral("limit=%1").arg(limit));
    if (!extraQuery.isEmpty())
        parts.append(extraQuery);

    QNetworkRequest request = newRequest(QStringLiteral("/v1/pdfs?%1").arg(parts.join(QLatin1Char('&'))));
    request.setRawHeader("Connection", "close");
    qDebug().noquote() << "[GetPdfsRequest] exec:" << request.url().toString();

    auto* ownManager = new BoundedNetworkManager(this);
    // Replaces the pointer to any earlier listing, so from here on abort reaches only this one.
    reply = ownManager->get(request);
    utils::boundReply(reply);
    connect(reply, &QNetworkReply::finished, this, &GetPdfsRequest::responseHandler);
}

void GetPdfsRequest::abort()
{
    if (!reply)
        return;
    qDebug().noquote() << "[GetPdfsRequest] aborting in-flight request";
    QNetworkReply* dropped = reply;
    reply = nullptr;
    // Must come before the abort: QNetworkReply::abort emits finished at once, which would run
    // responseHandler and report a result for a dropped listing.
    disconnect(dropped, nullptr, this, nullptr);
    dropped->abort();
    // With the handler disconnected, nothing else here disposes of the reply. Deletion is deferred
    // to the event loop.
    dropped->deleteLater();
}

void GetPdfsRequest::responseHandler()
{
    // Only the latest listing is the one abort() has to reach; an earlier
    // one finishing must not make it forget that.
    if (sender() == reply)
        reply = nullptr;

    auto result = std::make_shared<PdfsResult>();
    ReplyHandling how;
    how.invalidSenderText = QStringLiteral("responseHandler: invalid sender");
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit);
    how.replied = [](QNetworkReply* finished, int status) {
        qDebug().noquote() << "[GetPdfsRequest] responseHandler: status=" << status << "error=" << finished->error()
                           << "url=" << finished->url().toString();
    };
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        const QJsonValue pdfs = object.value(QStringLiteral("pdfs"));
        if (!pdfs.isArray()) {
            logInvalidResults(body, QStringLiteral("Response doesn't contain pdfs array:"));
            return;
        }
        const QJsonArray list = pdfs.toArray();
        for (const QJsonValue& entry : list) {
            const VelquorPDFPtr pdf = entry.isObject() ? VelquorPDF::fromJson(entry.toObject()) : VelquorPDFPtr();
            // One unusable entry ends the reading: if the third of five fails, the first two stay
            // in the result and older_query is not read.
            if (!pdf) {
                logInvalidResults(body);
                return;
            }
            result->pdfs.append(pdf);
        }
        // A missing or non-object pagination yields an empty object here, so olderQuery is simply
        // left unset.
        const QJsonValue olderQuery = object.value(QStringLiteral("pagination")).toObject().value(QStringLiteral("older_query"));
        if (olderQuery.isString())
            result->olderQuery = olderQuery.toString();
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
