/*
 * Turns the result of one send into the application's next step and its message. decide() looks at
 * a network error first, then at an error reply, and what passes both is a success. giveUpText()
 * words the failures, and mayHaveBeenMade() separately judges whether a failed send could still
 * have produced a vuza.
 */
#include "recognitionoutcome.h"

#include "apihandler.h"
#include "vuzaresult.h"

#include <QCoreApplication>

namespace recognition {

QString failureLogText(const VelquorAPI::NetError& error)
{
    return QStringLiteral("Recognition failed, net error: %1 %2").arg(error.code).arg(error.text);
}

bool isOutOfReach(int networkErrorCode)
{
    // QNetworkReply's errors of a connection that never came about: refused
    // (1), host not found (3), time-out (4), network down (7), no network
    // session (8), unknown network error (99), and every proxy error.
    switch (networkErrorCode) {
    case 1: case 3: case 4: case 7: case 8: case 99:
        return true;
    default:
        return networkErrorCode >= 101 && networkErrorCode <= 199;
    }
}

QString giveUpText(const VelquorAPI::NetError& error)
{
    // Tested first, so an unreachable service gets the advice about the connection instead of the
    // error's own text.
    if (isOutOfReach(error.code))
        return QCoreApplication::translate(
            "Application", "Could not access server. Please check your network connection and try again.");
    if (error.isError())
        return error.userText();
    return QCoreApplication::translate("Application", APIHandler::kGenericErrorText.toUtf8().constData());
}

bool mayHaveBeenMade(const VelquorAPI::ResultPtr& result)
{
    const auto vuzaResult = std::dynamic_pointer_cast<VelquorAPI::VuzaResult>(result);
    if (!vuzaResult || !vuzaResult->wholeRequestSent || !vuzaResult->netError.isError())
        return false;
    const int status = vuzaResult->netError.status;
    // Status 0 or a 2xx status passes; a 404 or a 500 is an answer that refuses, so it does not.
    return status == 0 || (status >= 200 && status < 300);
}

Outcome decide(const VelquorAPI::ResultPtr& result, int attempt)
{
    Outcome outcome;
    const auto vuzaResult = std::dynamic_pointer_cast<VelquorAPI::VuzaResult>(result);
    if (!vuzaResult)
        return outcome; // Invalid

    if (vuzaResult->netError.isError()) {
        // Only a lone service error is checked for the special cases; with two or more, the send
        // is repeated or given up like other network errors.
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
        // With kMaxAttempt at 3, attempts 0, 1 and 2 are repeated and attempt 3 gives up.
        if (attempt < kMaxAttempt) {
            outcome.action = Outcome::Retry;
            return outcome;
        }
        outcome.action = Outcome::GiveUp;
        outcome.message = giveUpText(vuzaResult->netError);
        return outcome;
    }

    if (vuzaResult->isError()) {
        outcome.action = Outcome::ShowError;
        if (vuzaResult->apiErrors.isEmpty()) {
            // The reply brought no text, so a default-built error is worded instead.
            outcome.message = giveUpText(VelquorAPI::NetError());
            return outcome;
        }
        for (const VelquorAPI::ApiError& error : vuzaResult->apiErrors)
            outcome.message += error.message + "\n";
        // An error reply can still carry a vuza, which the caller then goes on to.
        outcome.withVuza = bool(vuzaResult->vuza);
        return outcome;
    }

    outcome.action = Outcome::Success;
    outcome.withVuza = true;
    return outcome;
}

} // namespace recognition
