#include "mfareplies.h"

#include "apihandler.h"

#include <QDebug>

namespace mfareplies {

QString failureText(const VelquorAPI::Result& result, const QString& netFailure)
{
    if (!result.apiErrors.isEmpty()) {
        QString all;
        for (const VelquorAPI::ApiError& error : result.apiErrors)
            all += error.message + QLatin1Char('\n');
        qWarning().noquote() << all;
        return result.apiErrors.first().message;
    }
    if (result.netError.isError()) {
        const QString text = netFailure.arg(result.netError.code).arg(result.netError.text);
        qWarning().noquote() << text;
        APIHandler::sendLog(result.netError.text, QStringLiteral("error"), QString());
        return text;
    }
    if (result.isError()) {
        qWarning().noquote() << APIHandler::kGenericErrorText;
        return APIHandler::kGenericErrorText;
    }
    return QString();
}

} // namespace mfareplies
