#include "recognitionoutcome.h"

#include "apihandler.h"
#include "vuzaresult.h"

#include <QCoreApplication>

namespace recognition {

QString failureLogText(const VelquorAPI::NetError& error)
{
    return QStringLiteral("Recognition failed, net error: %1 %2").arg(error.code).arg(error.text);
}

QString giveUpText(int networkErrorCode)
{
    if (networkErrorCode == 3 || networkErrorCode == 99)
        return QCoreApplication::translate(
            "Application", "Could not access server. Please check your network connection and try again.");
    return QCoreApplication::translate("Application", APIHandler::kGenericErrorText.toUtf8().constData());
}

Outcome decide(const VelquorAPI::ResultPtr& result, int attempt)
{
    Outcome outcome;
    const auto vuzaResult = std::dynamic_pointer_cast<VelquorAPI::VuzaResult>(result);
    if (!vuzaResult)
        return outcome; // Invalid

    if (vuzaResult->netError.isError()) {
        if (vuzaResult->apiErrors.size() == 1) {
            const VelquorAPI::ApiError& error = vuzaResult->apiErrors.first();
            if (error.isMaxLimitError()) {
                outcome.action = Outcome::MaxLimit;
                outcome.errorId = error.id;
                return outcome;
            }
            if (error.isRateLimitError()) {
                outcome.action = Outcome::RateLimit;
                outcome.message = error.message;
                return outcome;
            }
            if (error.isDelinquentError()) {
                outcome.action = Outcome::Delinquent;
                outcome.message = error.message;
                return outcome;
            }
        }
        outcome.logFailure = true;
        if (attempt < kMaxAttempt) {
            outcome.action = Outcome::Retry;
            return outcome;
        }
        outcome.action = Outcome::GiveUp;
        outcome.message = giveUpText(vuzaResult->netError.code);
        return outcome;
    }

    if (vuzaResult->isError()) {
        outcome.action = Outcome::ShowError;
        if (vuzaResult->apiErrors.isEmpty()) {
            outcome.message = giveUpText(0);
            return outcome;
        }
        for (const VelquorAPI::ApiError& error : vuzaResult->apiErrors)
            outcome.message += error.message + "\n";
        outcome.withVuza = bool(vuzaResult->vuza);
        return outcome;
    }

    outcome.action = Outcome::Success;
    outcome.withVuza = true;
    return outcome;
}

} // namespace recognition
