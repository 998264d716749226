#pragma once

#include "errorpolicy.h"
#include "result.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace VelquorAPI {

class SignInSession;

// The base of every call of the service: one short-lived object per call,
// made by the Provider, answered once through `finished`.
//
// A request class adds its path, its body and what it reads from the reply:
//
//   void GetThingRequest::exec(const QString& id)
//   {
//       QNetworkReply* reply = manager()->get(newRequest("/v1/things/" + id));
//       connect(reply, &QNetworkReply::finished, this, &GetThingRequest::responseHandler);
//   }
//   void GetThingRequest::responseHandler()
//   {
//       auto result = std::make_shared<ThingResult>();
//       ReplyHandling how;
//       how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimit);
//       how.read = [&](const QJsonObject& object, const QByteArray& body) {
//           result->thing = Thing::fromJson(object["thing"].toObject());
//           if (!result->thing)
//               logInvalidResults(body);
//       };
//       handleReply(result, how);
//   }
//
// The caller connects `finished`, calls exec once, and deletes the request
// (deleteLater) in its slot; a request never deletes itself and keeps no
// reply, so the same object may be sent again.
class Request : public QObject
{
    Q_OBJECT

public:
    // Throws std::runtime_error when the manager is null.
    Request(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);
    ~Request() override;

    // The class's own unqualified name ("CreateVuzaRequest"): the prefix of
    // its log lines.
    virtual QString className() const = 0;

    // Log streams that already hold "[<className>]"; strings are written
    // as they are, without quotes.
    QDebug info() const;
    QDebug warning() const;

    // The answer can hold a credential (a token, a login id, backup codes):
    // its body is never logged, only its size.
    virtual bool answerHoldsCredentials() const { return false; }

    // Makes the call part of the work of one sign-in (the Provider does this
    // for a request made for a session): when the session ends, the call
    // ends with it: its replies on their way are aborted, it emits nothing
    // any more, and an exec from then on sends nothing. The owner still
    // deletes it.
    void endWith(SignInSession* session);
    // Its session has ended: the call is over for good.
    bool hasEnded() const;

signals:
    void finished(VelquorAPI::ResultPtr result);

protected:
    // How a handler departs from the shared reply steps (all optional).
    struct ReplyHandling
    {
        ErrorPolicy policy;
        // Runs right after the reply was taken, failed or not, with its HTTP
        // status (0 when absent): recording status and headers.
        std::function<void(QNetworkReply* reply, int status)> replied;
        // A good reply whose error list is non-empty ends the handling,
        // unless this says to go on and read the members all the same.
        std::function<bool(const QJsonObject& object)> goOnAfterErrors;
        // Reads the members into the result. A member without which the
        // result is useless: log it (logInvalidResults) and return.
        std::function<void(const QJsonObject& object, const QByteArray& body)> read;
        // The warning when the sender is not a reply.
        QString invalidSenderText = QStringLiteral("Invalid sender");
    };

    QNetworkAccessManager* manager() const { return m_manager; }
    const QString& token() const { return m_token; }

    // Sending. The address is the main API base followed by the path (and
    // query), or none at all (the call then fails as a network error, with a
    // log line) when the path would leave the base's host; headers: "Authorization: Bearer <token>" (unless withToken is
    // false), the User-Agent, and the JSON content type when asked.
    enum class Body { None, Json };
    QNetworkRequest newRequest(const QString& pathAndQuery, Body body = Body::None, bool withToken = true) const;
    // The prefix, then a value of the service as one encoded path segment
    // (utils::pathSegment), then the suffix; empty when the value cannot
    // name a resource, and the call must then be refused.
    static QString resourcePath(const QString& prefix, const QString& value, const QString& suffix = QString());
    // Answers with a failure, queued as a reply would be, for a call that
    // was not sent because `value` cannot name a resource.
    void refuse(const ResultPtr& result, const QString& value);
    // A JSON body in its indented form.
    static QByteArray jsonBody(const QJsonObject& object);
    // Every call goes out through these, which bound the size of its
    // answer (utils::boundReply).
    QNetworkReply* get(const QNetworkRequest& request) const;
    QNetworkReply* deleteResource(const QNetworkRequest& request) const;
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body) const;
    // Posts a body read from a device as it is sent, which then lives
    // exactly as long as the reply.
    QNetworkReply* post(const QNetworkRequest& request, QIODevice* body) const;
    // Sends a JSON body with POST or another verb ("PATCH", "PUT", "DELETE").
    QNetworkReply* sendJson(const QByteArray& verb, const QNetworkRequest& request, const QJsonObject& body) const;
    // Posts a multipart body, which then lives exactly as long as the reply.
    QNetworkReply* postMultipart(const QNetworkRequest& request, QHttpMultiPart* body) const;

    // The shared reply handler: takes the sender as the reply, examines a
    // failure by the policy, parses the body, takes the service's errors,
    // lets `read` fill the result, and emits `finished` exactly once on
    // every path. Call it from the class's responseHandler slot.
    void handleReply(const ResultPtr& result, const ReplyHandling& how);

    // Its steps, for the few handlers that compose them differently. Each
    // logs what it finds; none emits.
    //
    // The sender as a reply, with network access restored and the reply
    // scheduled for deletion; nullptr (after logging invalidSenderText) when
    // the sender is no reply.
    QNetworkReply* takeReply(const QString& invalidSenderText = QStringLiteral("Invalid sender"));
    static int httpStatus(QNetworkReply* reply);
    // For a failed reply: records the network error and applies the policy.
    // Returns false (touching nothing) when the reply did not fail.
    bool takeFailure(QNetworkReply* reply, int status, Result& result, const ErrorPolicy& policy) const;
    // The body as a JSON object; logs "Failed to parse json:" and the raw
    // body and gives false when it is empty or not an object.
    bool parseObject(const QByteArray& body, QJsonObject* object) const;
    // Sets the result's service errors from the object; when there are
    // any, logs "Received error:" with their messages and returns true.
    bool takeApiErrors(const QJsonObject& object, Result& result) const;
    // "Received invalid results:" (or the given text) and the raw body.
    void logInvalidResults(const QByteArray& body, const QString& text = QStringLiteral("Received invalid results:")) const;

    // The shared check of the requests without limit handling of their own:
    // true when the reply is a JSON object without errors, left in
    // `document`. On a failure with status 403 or 429 every entry of the
    // error list is kept; a failure that the service does not explain also
    // goes to the remote log.
    bool parseReply(QNetworkReply* reply, QJsonDocument& document, Result& result) const;

    static QString joinedMessages(const QVector<ApiError>& errors);

    // A body as a log line may show it: the body itself, or only its size
    // when the answer can hold a credential.
    QByteArray loggableBody(const QByteArray& body) const;

private:
    // Bounds the answer's size and keeps the reply, to abort it when the
    // session ends.
    QNetworkReply* bounded(QNetworkReply* reply) const;
    void endNow();

    QNetworkAccessManager* m_manager;
    QString m_token;
    QPointer<SignInSession> m_session;
    mutable QList<QPointer<QNetworkReply>> m_replies;
};

} // namespace VelquorAPI
