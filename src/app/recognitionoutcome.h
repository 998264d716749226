#pragma once

#include "result.h"

#include <QString>

namespace recognition {

// What the application does with the answer to one send of a picture.
struct Outcome
{
    enum Action {
        Invalid,    // not a vuza result: log, nothing else
        MaxLimit,   // the allowance is used up: the limit dialog for `errorId`
        RateLimit,  // too many requests: the rate-limit dialog with `message`
        Delinquent, // unpaid account: a warning box with `message`
        Retry,      // a network error with attempts left: send again later
        GiveUp,     // a network error, attempts used up: show `message`
        ShowError,  // the service refused: show `message`; go on to the vuza when `withVuza`
        Success     // hand the vuza on
    };
    Action action = Invalid;
    QString errorId;
    QString message;
    bool logFailure = false; // a remote log entry "Recognition failed, net error: ..."
    bool withVuza = false;
};

// The last attempt that is still repeated: 0 is the first send, so a picture
// is sent at most four times.
constexpr int kMaxAttempt = 3;

// Decides, in the fixed order: result kind, network error (service error id
// first, then repeat or give up), error reply, success.
Outcome decide(const VelquorAPI::ResultPtr& result, int attempt);

// A send that failed after the whole picture had gone out, its answer cut
// or never come (no refusal of the service): the service may have made the
// vuza all the same.
bool mayHaveBeenMade(const VelquorAPI::ResultPtr& result);

// The remote log line of a failed send.
QString failureLogText(const VelquorAPI::NetError& error);

// Whether a network error means that the service could not be reached
// (nothing was answered), as opposed to an answer that was an error.
bool isOutOfReach(int networkErrorCode);

// For a service out of reach "Could not access server. ..."; for another
// network failure what failed in words, with the service's own message when
// it sent one; the generic text when there was no network failure.
QString giveUpText(const VelquorAPI::NetError& error);

} // namespace recognition
