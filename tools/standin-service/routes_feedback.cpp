// The user's feedback: a form with the message, its kind and category, the
// client's platform and version, and any attached files.
#include "feedbackarea.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace standin {

namespace {

// Checks the form completely before taking the lock, so a refused form leaves no entry behind. An
// accepted one is stored with all its parts, attached files included, under the sender's account.
Reply sendFeedback(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    // Only the start is compared, because the boundary parameter follows the type in the same
    // header.
    if (!request.header("content-type").startsWith("multipart/form-data"))
        return Reply::errors(400, {QStringLiteral("invalid_form")});
    static const QStringList fields{"platform", "version", "source", "text", "support_type", "category"};
    for (const QString& name : fields) {
        // Tests only that the part is there, not what it holds. The error names the first one
        // absent, such as "missing_text".
        if (!request.part(name))
            return Reply::errors(400, {QStringLiteral("missing_") + name});
    }
    // Attachments must be numbered: "file0" and "file12" match, while "file" and "file1a" are
    // refused as unknown fields.
    static const QRegularExpression fileName(QStringLiteral("^file[0-9]+$"));
    for (const RecordedPart& part : request.parts) {
        if (!fields.contains(part.name) && !fileName.match(part.name).hasMatch())
            return Reply::errors(400, {QStringLiteral("unknown_field")});
    }

    auto guard = state.lock();
    state.area<FeedbackArea>().entries.append(FeedbackArea::Entry{auth.account.id, request.parts});
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

} // namespace

void registerFeedbackRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/user/feedback"), sendFeedback);
}

} // namespace standin
