#include "sendmessagerequest.h"

#include "replybounds.h"
#include "replyhelpers.h"
#include "sendmessageresult.h"

#include <QNetworkReply>

namespace VelquorAPI {

namespace {


// 402 and 429 with a rate-limit error first, 403 with a used-up allowance.
ErrorPolicy streamEndPolicy()
{
    return ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit).also(402, ErrorPolicy::Test::RateLimit);
}

bool isLimitStatus(int status)
{
    return status == 402 || status == 403 || status == 429;
}

} // namespace

SendMessageRequest::SendMessageRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString SendMessageRequest::className() const
{
    return QStringLiteral("SendMessageRequest");
}

void SendMessageRequest::exec(const QString& vuzaId, const QString& vuzaContent, const QString& query)
{
    text.clear();
    const QJsonObject body{{QStringLiteral("query"), query},
                           {QStringLiteral("vuza_id"), vuzaId},
                           {QStringLiteral("vuza_content"), vuzaContent}};
    QNetworkRequest request = newRequest(QStringLiteral("/v4/vuza-chat"), Body::Json);
    request.setRawHeader("Accept", "text/event-stream");
    m_events = EventStreamReader();
    text.clear();
    // Uncompressed, so that a stream that breaks off is told from one
    // that ended.
    utils::askForWholeAnswer(request, utils::AnswerKind::File, utils::EndCheck::Shown);
    QNetworkReply* reply = sendJson("POST", request, body);
    // The stream lives no longer than the request: deleting the request
    // before the stream has ended aborts it.
    reply->setParent(this);
    connect(reply, &QNetworkReply::readyRead, this, &SendMessageRequest::streamReceived);
    connect(reply, &QNetworkReply::finished, this, &SendMessageRequest::streamFinished);
}

void SendMessageRequest::streamReceived()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        warning() << "Invalid sender";
        return;
    }
    utils::restoreNetworkAccess(reply);
    // An error reply carries the service's error body, not events: leave
    // it whole for streamFinished.
    if (httpStatus(reply) >= 400)
        return;
    // Of the events completed by what arrived, the latest holds the whole
    // answer so far.
    const QList<QByteArray> events = m_events.feed(reply->readAll());
    if (!events.isEmpty())
        takeEvent(events.last());
}

void SendMessageRequest::takeEvent(const QByteArray& payload)
{
    auto result = std::make_shared<SendMessageResult>();
    result->failed = true;
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (document.isEmpty() || !document.isObject()) {
        warning() << "Failed to parse json:" << payload;
        return;
    }
    const QJsonValue generative = document.object().value(QLatin1String("generative"));
    if (!generative.isObject()) {
        warning() << "Invalid json body:" << payload;
        return;
    }
    if (generative.toObject().value(QLatin1String("type")).toString() != QLatin1String("text")) {
        warning() << "Answer type is not supported:" << payload;
        return;
    }
    const QJsonValue data = generative.toObject().value(QLatin1String("data"));
    if (!data.isString()) {
        warning() << "Answer text field is not correct:" << payload;
        return;
    }
    result->text = data.toString();
    result->failed = false;
    text = result->text;
    emit finished(result);
}

void SendMessageRequest::streamFinished()
{
    auto result = std::make_shared<SendMessageResult>();
    QNetworkReply* reply = takeReply();
    if (!reply) {
        emit finished(result);
        return;
    }
    const int status = httpStatus(reply);
    // The body as it stands, for the service's "message" when its error
    // list is empty; takeFailure reads the list itself.
    const QJsonObject object = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable())).object();
    if (takeFailure(reply, status, *result, streamEndPolicy())) {
        if (result->apiErrors.isEmpty() && isLimitStatus(status) && parseApiErrors(object).isEmpty() &&
            object.value(QLatin1String("message")).isString())
            result->message = object.value(QLatin1String("message")).toString();
        // What arrived before the stream broke off, shown as cut short.
        result->text = text;
        emit finished(result);
        return;
    }
    // The last event may end with the stream, without its line end.
    const QList<QByteArray> last = m_events.finish();
    if (!last.isEmpty())
        takeEvent(last.last());
    result->text = text;
    result->done = true;
    emit finished(result);
}

} // namespace VelquorAPI
