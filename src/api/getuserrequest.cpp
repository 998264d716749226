/*
 * Asks the service about the signed-in user and reports a GetUserResult. Unlike requests that go
 * through handleReply, responseHandler takes and parses the reply itself, because it emits two
 * signals for each result.
 */
#include "getuserrequest.h"

#include "osversion.h"
#include "settingskeys.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace VelquorAPI {

namespace {

// Initialised when the program loads, so the pointer type is registered before a queued connection
// has to carry it.
const int getUserResultPtrTypeId =
    qRegisterMetaType<VelquorAPI::GetUserResultPtr>("VelquorAPI::GetUserResultPtr");

} // namespace

GetUserRequest::GetUserRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
    // Marks the constant as used, which keeps the compiler from warning about it.
    Q_UNUSED(getUserResultPtrTypeId);
}

QString GetUserRequest::className() const
{
    return QStringLiteral("GetUserRequest");
}

void GetUserRequest::exec()
{
    QNetworkRequest request = newRequest(QStringLiteral("/v1/user"), Body::Json);
    request.setRawHeader("OS-Architecture", utils::osArchitectureText().toLatin1());
    request.setRawHeader("Client-ID", settings::kClientID.value().toLocal8Bit());
    QNetworkReply* reply = get(request);
    connect(reply, &QNetworkReply::finished, this, &GetUserRequest::responseHandler);
}

void GetUserRequest::responseHandler()
{
    auto result = std::make_shared<GetUserResult>();
    // Without a reply, or with one that parseReply rejects, the result keeps its default user
    // fields and is still emitted below.
    if (QNetworkReply* reply = takeReply()) {
        QJsonDocument document;
        if (parseReply(reply, document, *result)) {
            const QJsonObject object = document.object();
            // The flag separates "none left" from "not told": both leave the count at 0, but only
            // the first sets the flag.
            if (object.contains(QLatin1String("remaining_vuzas"))) {
                result->hasRemainingVuzas = true;
                result->remainingVuzas = object.value(QLatin1String("remaining_vuzas")).toInt();
            }
            if (object.value(QLatin1String("username")).isString())
                result->username = object.value(QLatin1String("username")).toString();
        }
    }
    emit resultReady(result);
    emit finished(result);
}

} // namespace VelquorAPI
