#pragma once

#include "result.h"

#include <QString>

#include <functional>

class PageMessage;
class QWidget;
namespace VelquorAPI {
class Request;
}

// How the multi-factor pages read a reply: the service's errors first,
// then a network failure, then an unsuccessful answer.
namespace mfareplies {

// The text to show for a failed reply, logged (and a network failure also
// sent to the event log); empty when the reply succeeded. `netFailure` is
// the sentence of a network failure, "%1 %2" taking the code and the text.
QString failureText(const VelquorAPI::Result& result, const QString& netFailure);


// Prepares a page for the answer to `request`, which the caller then
// executes: the page's message is hidden and the page disabled until the
// answer. Only the answer of the request last sent (the one in `current`)
// counts; an earlier one, or one whose page was left (`current` cleared),
// is dropped. A failed answer is shown in `message` and then `onFailure`
// runs (the page, enabled again, gives the focus back to its field); a good
// one goes to `onSuccess`. `current` and `message` belong to `page`.
void awaitAnswer(VelquorAPI::Request* request, QWidget* page, VelquorAPI::Request*& current, PageMessage& message,
                 const QString& netFailure, std::function<void(const VelquorAPI::ResultPtr&)> onSuccess,
                 std::function<void()> onFailure);

} // namespace mfareplies
