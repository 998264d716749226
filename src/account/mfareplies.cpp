/*
 * Reads the answer to a multi-factor request and steers the page that waits for it. awaitAnswer
 * arms the handler and locks the page but does not start the request, so the caller runs it
 * afterwards. When the answer comes, failureText turns it into a text: a non-empty one goes to the
 * page's message, an empty one lets the success callback run.
 */
#include "mfareplies.h"

#include "apihandler.h"
#include "pagemessage.h"
#include "request.h"

#include <QDebug>
#include <QWidget>

namespace mfareplies {

QString failureText(const VelquorAPI::Result& result, const QString& netFailure)
{
    // With errors "A" and "B" the log gets both on separate lines, while the user sees just "A".
    if (!result.apiErrors.isEmpty()) {
        QString all;
        for (const VelquorAPI::ApiError& error : result.apiErrors)
            all += error.message + QLatin1Char('\n');
        qWarning().noquote() << all;
        return result.apiErrors.first().message;
    }
    if (result.netError.isError()) {
        // The first arg() fills %1 with the code and the second fills %2 with the text, so the
        // sentence must hold both markers.
        const QString text = netFailure.arg(result.netError.code).arg(result.netError.text);
        qWarning().noquote() << text;
        APIHandler::sendLog(result.netError.text, QStringLiteral("error"), QString());
        return text;
    }
    // Reached when the reply is unsuccessful but carries neither a service error nor a network
    // error, so there is nothing more specific to show.
    if (result.isError()) {
        qWarning().noquote() << APIHandler::kGenericErrorText;
        return APIHandler::kGenericErrorText;
    }
    return QString();
}

void awaitAnswer(VelquorAPI::Request* request, QWidget* page, VelquorAPI::Request*& current, PageMessage& message,
                 const QString& netFailure, std::function<void(const VelquorAPI::ResultPtr&)> onSuccess,
                 std::function<void()> onFailure)
{
    current = request;
    page->setEnabled(false);
    message.hide();
    // The page is the connection's context: once it is destroyed the handler no longer runs, which
    // keeps the captured references to its `current` and `message` valid. `current` is captured by
    // reference so that the comparison sees what the page set after this call.
    QObject::connect(request, &VelquorAPI::Request::finished, page,
                     [request, page, &current, &message, netFailure, onSuccess, onFailure](VelquorAPI::ResultPtr result) {
                         request->deleteLater();
                         if (request != current)
                             return;
                         // Cleared before the callbacks run, so a callback that sends a new
                         // request does not have its pointer wiped afterwards.
                         current = nullptr;
                         if (!result) {
                             qWarning().noquote()
                                 << QStringLiteral("[%1] Invalid request result").arg(page->metaObject()->className());
                             return;
                         }
                         page->setEnabled(true);
                         const QString failure = failureText(*result, netFailure);
                         if (!failure.isEmpty()) {
                             message.show(failure);
                             if (onFailure)
                                 onFailure();
                             return;
                         }
                         onSuccess(result);
                     });
}

} // namespace mfareplies
