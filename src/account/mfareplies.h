#pragma once

#include "result.h"

#include <QString>

// How the multi-factor pages read a reply: the service's errors first,
// then a network failure, then an unsuccessful answer.
namespace mfareplies {

// The text to show for a failed reply, logged (and a network failure also
// sent to the event log); empty when the reply succeeded. `netFailure` is
// the sentence of a network failure, "%1 %2" taking the code and the text.
QString failureText(const VelquorAPI::Result& result, const QString& netFailure);

} // namespace mfareplies
