/*
 * Carries a service call from address and headers to the parsed answer. newRequest() prepares the
 * call, the sending helpers pass each reply through bounded(), and handleReply() takes the
 * finished reply through failure, JSON and service-error checks before it emits finished.
 * parseReply() is a second path that does the checks but leaves emitting to its caller. A request
 * tied to a session also remembers its replies, so that endNow() can abort them and silence the
 * request when the sign-in ends.
 */
#include "request.h"

#include "apihandler.h"
#include "networkerrorname.h"
#include "pathsegment.h"
#include "replybounds.h"
#include "replyhelpers.h"
#include "serveraddresses.h"
#include "signinsession.h"
#include "webaddress.h"

#include <QHttpMultiPart>
#include <QMessageLogger>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <stdexcept>
#include <utility>

namespace VelquorAPI {

namespace {

// Registered during static initialization, so the type is known to Qt's meta-type system by name
// before any request is made. The constructor refers to the constant merely to keep it used.
const int resultPtrTypeId = qRegisterMetaType<VelquorAPI::ResultPtr>("VelquorAPI::ResultPtr");

} // namespace

Request::Request(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_token(token)
{
    Q_UNUSED(resultPtrTypeId);
    if (!manager)
        throw std::runtime_error("[VelquorAPI::Request] Network access manager is null");
}

Request::~Request() = default;

// Ties this request to a session, or to none for null. A session that has already ended won't
// signal again, so that case is handled on the spot instead of by a connection.
void Request::endWith(SignInSession* session)
{
    m_session = session;
    if (!session)
        return;
    if (session->hasEnded())
        endNow();
    else
        connect(session, &SignInSession::ended, this, &Request::endNow);
}

bool Request::hasEnded() const
{
    return m_session && m_session->hasEnded();
}

void Request::endNow()
{
    // The account's answer is no one's now: nothing of it is emitted.
    blockSignals(true);
    // The member is emptied first and the loop walks its own list, so nothing that abort() sets
    // off can change the list under the loop.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        // A reply deleted earlier reads as null through its QPointer, and one that has finished
        // has nothing left to abort.
        if (!reply || !reply->isRunning())
            continue;
        info() << "Ended with its sign-in:" << reply->url().path();
        // Its handlers do not run: there is nothing to read or report.
        disconnect(reply, nullptr, this, nullptr);
        // abort() emits finished before it returns, which is why the disconnect comes first. With
        // the handlers cut off, takeReply() won't schedule the deletion, so it is done here.
        reply->abort();
        reply->deleteLater();
    }
}

QDebug Request::info() const
{
    QDebug stream = QMessageLogger().info();
    stream.noquote() << QStringLiteral("[%1]").arg(className());
    return stream;
}

QDebug Request::warning() const
{
    QDebug stream = QMessageLogger().warning();
    stream.noquote() << QStringLiteral("[%1]").arg(className());
    return stream;
}

QNetworkRequest Request::newRequest(const QString& pathAndQuery, Body body, bool withToken) const
{
    // A path that would take the call (and its token) to another host gets
    // no address: the manager then fails it without sending anything.
    // A call of an ended sign-in gets none either: nothing goes out for an
    // account that has left, with its token or another.
    const bool ended = hasEnded();
    const QUrl address = ended ? QUrl() : utils::addressBelow(utils::apiUrl(), pathAndQuery);
    if (ended)
        info() << "Not sent: its sign-in has ended:" << pathAndQuery;
    else if (address.isEmpty())
        warning() << "Not sent: the path" << pathAndQuery << "would leave the service's host.";
    QNetworkRequest request(address);
    // m_token was fixed at construction, so a later sign-in does not change what this request
    // sends.
    if (withToken && !ended)
        request.setRawHeader("Authorization", QByteArray("Bearer ") + m_token.toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader, utils::userAgent());
    if (body == Body::Json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return request;
}

// Puts one value between prefix and suffix as a single path segment. When pathSegment() yields
// "12", "items/" and "/data" give "items/12/data"; when it yields nothing, the whole path is empty
// rather than "items//data", which would name something else.
QString Request::resourcePath(const QString& prefix, const QString& value, const QString& suffix)
{
    const QString segment = utils::pathSegment(value);
    return segment.isEmpty() ? QString() : prefix + segment + suffix;
}

void Request::refuse(const ResultPtr& result, const QString& value)
{
    warning() << "Not sent: the id" << value << "cannot name a resource.";
    result->netError.code = QNetworkReply::ProtocolInvalidOperationError;
    result->netError.text = QStringLiteral("Invalid resource id");
    // Queued, so finished comes after refuse() has returned, as it would for a real reply, and a
    // caller can still connect in between. With this as context, the call is dropped if the
    // request is deleted first.
    QMetaObject::invokeMethod(
        this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
}

QByteArray Request::jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QNetworkReply* Request::get(const QNetworkRequest& request) const
{
    return bounded(m_manager->get(request));
}

QNetworkReply* Request::deleteResource(const QNetworkRequest& request) const
{
    return bounded(m_manager->deleteResource(request));
}

QNetworkReply* Request::post(const QNetworkRequest& request, const QByteArray& body) const
{
    return bounded(m_manager->post(request, body));
}

QNetworkReply* Request::post(const QNetworkRequest& request, QIODevice* body) const
{
    QNetworkReply* reply = m_manager->post(request, body);
    // The device must stay readable until the upload ends, so the reply takes ownership and
    // deletes it along with itself. Callers must not free it.
    body->setParent(reply);
    return bounded(reply);
}

QNetworkReply* Request::sendJson(const QByteArray& verb, const QNetworkRequest& request, const QJsonObject& body) const
{
    if (verb == "POST")
        return post(request, jsonBody(body));
    // Verbs other than the exact text "POST" go out as custom requests, with the same JSON body.
    return bounded(m_manager->sendCustomRequest(request, verb, jsonBody(body)));
}

QNetworkReply* Request::postMultipart(const QNetworkRequest& request, QHttpMultiPart* body) const
{
    QNetworkReply* reply = m_manager->post(request, body);
    body->setParent(reply);
    return bounded(reply);
}

// Each sending helper ends here, so each reply gets its bounds and, with a session, a place in the
// list endNow() works through. Deleted replies are dropped first, so a request that polls many
// times doesn't pile up null entries.
QNetworkReply* Request::bounded(QNetworkReply* reply) const
{
    utils::boundReply(reply);
    if (m_session) {
        m_replies.removeAll(nullptr);
        m_replies.append(reply);
    }
    return reply;
}

// Slot body for a finished reply. Each way out emits finished once, with whatever the result holds
// by then; the hooks in how are optional.
void Request::handleReply(const ResultPtr& result, const ReplyHandling& how)
{
    QNetworkReply* reply = takeReply(how.invalidSenderText);
    if (!reply) {
        emit finished(result);
        return;
    }
    const int status = httpStatus(reply);
    // Runs before the failure check, so the hook sees failed replies too. It must leave the body
    // unread, as the steps below still need it.
    if (how.replied)
        how.replied(reply, status);
    if (takeFailure(reply, status, *result, how.policy)) {
        emit finished(result);
        return;
    }
    const QByteArray body = reply->readAll();
    QJsonObject object;
    if (!parseObject(body, &object)) {
        emit finished(result);
        return;
    }
    // Service errors normally end the handling. If goOnAfterErrors accepts the object, reading
    // continues, but the errors stay in the result.
    if (takeApiErrors(object, *result) && !(how.goOnAfterErrors && how.goOnAfterErrors(object))) {
        emit finished(result);
        return;
    }
    if (how.read)
        how.read(object, body);
    emit finished(result);
}

// Works only inside a slot called by the reply's signal, because it relies on sender(). The
// deletion is deferred, so the caller can go on reading the reply until control returns to the
// event loop.
QNetworkReply* Request::takeReply(const QString& invalidSenderText)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        warning() << invalidSenderText;
        return nullptr;
    }
    utils::restoreNetworkAccess(reply);
    reply->deleteLater();
    return reply;
}

int Request::httpStatus(QNetworkReply* reply)
{
    // Without an HTTP answer the attribute is missing and the status becomes 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Returns true for every network failure, whether or not a rule matches; the policy decides which
// service errors are kept and what is logged.
bool Request::takeFailure(QNetworkReply* reply, int status, Result& result, const ErrorPolicy& policy) const
{
    const QNetworkReply::NetworkError error = utils::replyError(reply);
    if (error == QNetworkReply::NoError)
        return false;
    result.netError = NetError::of(reply);
    // Qt's error text can contain the request's address, so the enumerator's name replaces it.
    // This has to happen before text is copied for the log below.
    if (policy.secretAddress)
        result.netError.text = networkErrorName(error);
    const QString text = result.netError.text;
    if (const ErrorPolicy::Rule* rule = policy.ruleFor(status)) {
        // With keepWholeList the errors are stored even if the test then fails. Otherwise only the
        // first error is stored, and only when it passes; later errors are not tested.
        const QVector<ApiError> errors = parseApiErrors(utils::replyJsonObject(reply));
        if (policy.keepWholeList)
            result.apiErrors = errors;
        if (!errors.isEmpty() && ErrorPolicy::passes(rule->test, errors.first())) {
            if (policy.logMatch) {
                warning() << (status == 403 ? "Found 403." : "Found 429.");
                info() << errors.first().message;
            }
            if (!policy.keepWholeList)
                result.apiErrors.append(errors.first());
            // A match returns before the general warning, so without logMatch it leaves no line
            // from here.
            return true;
        }
    }
    warning() << "Net error:" << error << text;
    return true;
}

// Accepts a top-level object only; an array or broken JSON is logged and leaves *object as it was.
bool Request::parseObject(const QByteArray& body, QJsonObject* object) const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isEmpty() || !document.isObject()) {
        warning() << "Failed to parse json:" << loggableBody(body);
        return false;
    }
    *object = document.object();
    return true;
}

bool Request::takeApiErrors(const QJsonObject& object, Result& result) const
{
    // Replaces the whole list, so errors from an earlier step don't remain when this object has
    // none.
    result.apiErrors = parseApiErrors(object);
    if (result.apiErrors.isEmpty())
        return false;
    warning() << "Received error:" << joinedMessages(result.apiErrors);
    return true;
}

void Request::logInvalidResults(const QByteArray& body, const QString& text) const
{
    warning() << text << loggableBody(body);
}

QByteArray Request::loggableBody(const QByteArray& body) const
{
    if (!answerHoldsCredentials())
        return body;
    // Only the size is logged: an answer of 312 bytes shows as "(312 bytes, not shown: ...)".
    return QStringLiteral("(%1 bytes, not shown: the answer can hold credentials)").arg(body.size()).toUtf8();
}

// Returns true only for an object without service errors. The document is already filled when
// service errors make it false, so callers must go by the return value.
bool Request::parseReply(QNetworkReply* reply, QJsonDocument& document, Result& result) const
{
    const QNetworkReply::NetworkError error = utils::replyError(reply);
    if (error != QNetworkReply::NoError) {
        const int status = httpStatus(reply);
        result.netError = NetError::of(reply);
        const QString text = result.netError.text;
        QString joined;
        if (status == 403 || status == 429) {
            result.apiErrors = parseApiErrors(utils::replyJsonObject(reply));
            joined = joinedMessages(result.apiErrors);
        }
        warning() << "Net error:" << error << text << joined;
        // A failure with service messages stays in the local log. A 500 leaves joined empty and is
        // sent on; a 403 with a parsed error is not.
        if (joined.isEmpty())
            APIHandler::sendLog(text, QStringLiteral("error"), QString());
        return false;
    }
    const QByteArray body = reply->readAll();
    document = QJsonDocument::fromJson(body);
    if (document.isEmpty() || !document.isObject()) {
        warning() << "Failed to parse json:" << loggableBody(body);
        return false;
    }
    return !takeApiErrors(document.object(), result);
}

QString Request::joinedMessages(const QVector<ApiError>& errors)
{
    QString joined;
    // Each message ends with a line break, the last one too: "a" and "b" give "a\nb\n". No errors
    // give an empty text, which parseReply() tests for.
    for (const ApiError& error : errors)
        joined += error.message + QLatin1Char('\n');
    return joined;
}

} // namespace VelquorAPI
