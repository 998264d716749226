// What the client reports to the service: batches of usage events and log
// lines, feedback on a recognition, and the user's server-side settings.
#include "clientreports.h"
#include "routeinput.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <optional>

namespace standin {

namespace {

// Fixes the status at 400, so a caller chooses only the error's id and its message.
Reply invalid(const QString& id, const QString& message)
{
    return Reply::error(400, id, message);
}

// A signed-in caller's JSON object body, or the answer that refuses it.
struct JsonCall
{
    // The account in here is meant to be used only when refusal is empty.
    Authorization auth;
    QJsonObject body;
    // Handlers test this first and return it as their reply. When it is set, body has been left
    // empty.
    std::optional<Reply> refusal;
};

// Authorization comes before parsing, so a caller who is not signed in gets the denial whatever
// the body holds.
JsonCall readJsonCall(ServiceState& state, const RecordedRequest& request)
{
    JsonCall call{state.authorize(request), {}, std::nullopt};
    if (!call.auth) {
        call.refusal = call.auth.denied;
        return call;
    }
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body)
        call.refusal = invalid(QStringLiteral("invalid_json"), QStringLiteral("The request body is not a JSON object."));
    else
        call.body = *body;
    return call;
}

// JSON has one number type, so the value decides: 3 and 3.0 pass, 3.5 does not, and the string "3"
// fails the type test.
bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number);
}

// Why a log entry is unusable, or an empty text when it is fine.
QString logEntryProblem(const QJsonValue& value)
{
    if (!value.isObject())
        return QStringLiteral("an entry is not an object");
    const QJsonObject entry = value.toObject();
    // A missing, non-numeric, fractional, zero or negative timestamp gets the same text.
    if (!isInteger(entry.value(QStringLiteral("timestamp"))) || entry.value(QStringLiteral("timestamp")).toDouble() <= 0)
        return QStringLiteral("an entry has no timestamp");
    // toString gives empty text for anything that is not a string, so an event name of the wrong
    // type is treated as a missing one.
    const QString event = entry.value(QStringLiteral("event")).toString();
    if (event.isEmpty())
        return QStringLiteral("an entry has no event name");
    // The member may be left out, but once it is present it must be an object; an explicit null is
    // refused. The test of error_info below works the same way for strings.
    if (entry.contains(QStringLiteral("data")) && !entry.value(QStringLiteral("data")).isObject())
        return QStringLiteral("an entry's data is not an object");
    // Only entries named "log" need a message and a level. Other events pass with a timestamp and
    // a name.
    if (event == QLatin1String("log")) {
        if (!entry.value(QStringLiteral("message")).isString())
            return QStringLiteral("a log line has no message");
        const QString level = entry.value(QStringLiteral("level")).toString();
        // "warn" is what the main window and the editor bridge send for
        // their warnings.
        if (level != QLatin1String("info") && level != QLatin1String("warn") && level != QLatin1String("error"))
            return QStringLiteral("a log line has no valid level");
        if (entry.contains(QStringLiteral("error_info")) && !entry.value(QStringLiteral("error_info")).isString())
            return QStringLiteral("a log line's error_info is not a string");
    }
    return QString();
}

// Accepts a batch whole or not at all. Every entry is checked before the first one is stored, so
// one bad entry among twenty leaves the state as it was, and the client can send the corrected
// batch again without creating duplicates.
Reply uploadLogs(ServiceState& state, const RecordedRequest& request)
{
    const JsonCall call = readJsonCall(state, request);
    if (call.refusal)
        return *call.refusal;
    const Authorization& auth = call.auth;
    const QJsonObject* body = &call.body;
    const QJsonValue logs = body->value(QStringLiteral("logs"));
    if (!logs.isArray() || logs.toArray().isEmpty())
        return invalid(QStringLiteral("invalid_logs"), QStringLiteral("\"logs\" must be a non-empty array."));
    for (const QJsonValue& value : logs.toArray()) {
        const QString problem = logEntryProblem(value);
        if (!problem.isEmpty())
            return invalid(QStringLiteral("invalid_logs"), QStringLiteral("Invalid log batch: %1.").arg(problem));
    }

    // Taken only after the checks, which need nothing from the shared state, so refused batches
    // never hold up other requests here.
    auto guard = state.lock();
    ClientReports& reports = state.area<ClientReports>();
    for (const QJsonValue& value : logs.toArray())
        reports.logEntries.append(ClientReports::Entry{auth.account.id, value.toObject()});
    // Counts uploads, not entries: a batch of three lines adds three to logEntries and one here.
    ++reports.logBatches;
    return Reply::json(QJsonObject{{QStringLiteral("success"), true},
                                   {QStringLiteral("received"), logs.toArray().size()}});
}

// Requires a vuza id and an integer rating; the category flags and the comment are optional. The
// body is stored as it came, so members that are not checked here are kept too. The vuza id is
// only tested for being non-empty text and is not looked up.
Reply ocrFeedback(ServiceState& state, const RecordedRequest& request)
{
    const JsonCall call = readJsonCall(state, request);
    if (call.refusal)
        return *call.refusal;
    const Authorization& auth = call.auth;
    const QJsonObject* body = &call.body;
    if (body->value(QStringLiteral("vuza_id")).toString().isEmpty())
        return invalid(QStringLiteral("invalid_vuza_id"), QStringLiteral("\"vuza_id\" is missing."));
    if (!isInteger(body->value(QStringLiteral("ocr_feedback"))))
        return invalid(QStringLiteral("invalid_feedback"), QStringLiteral("\"ocr_feedback\" must be an integer."));
    if (body->contains(QStringLiteral("mistake_category"))) {
        const QJsonValue category = body->value(QStringLiteral("mistake_category"));
        if (!category.isObject())
            return invalid(QStringLiteral("invalid_feedback"), QStringLiteral("\"mistake_category\" must be an object."));
        // An empty category object has no flags to test and is accepted.
        for (const QJsonValue& flag : category.toObject()) {
            if (!flag.isBool())
                return invalid(QStringLiteral("invalid_feedback"),
                               QStringLiteral("\"mistake_category\" members must be booleans."));
        }
    }
    if (body->contains(QStringLiteral("comment")) && !body->value(QStringLiteral("comment")).isString())
        return invalid(QStringLiteral("invalid_feedback"), QStringLiteral("\"comment\" must be a string."));

    auto guard = state.lock();
    state.area<ClientReports>().ocrFeedback.append(ClientReports::Entry{auth.account.id, *body});
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

// A milestone event: {"app_id", "name", "platform", "version"[, "metadata"]}.
Reply postEvent(ServiceState& state, const RecordedRequest& request)
{
    const JsonCall call = readJsonCall(state, request);
    if (call.refusal)
        return *call.refusal;
    // Each of these must be non-empty text. A version sent as the number 2 reads as empty and is
    // reported as missing. The first one that fails decides the message.
    for (const char* key : {"app_id", "name", "platform", "version"}) {
        if (call.body.value(QLatin1String(key)).toString().isEmpty())
            return invalid(QStringLiteral("invalid_event"), QStringLiteral("\"%1\" is missing.").arg(QLatin1String(key)));
    }
    if (call.body.contains(QStringLiteral("metadata")) && !call.body.value(QStringLiteral("metadata")).isObject())
        return invalid(QStringLiteral("invalid_event"), QStringLiteral("\"metadata\" must be an object."));
    auto guard = state.lock();
    // The whole body is kept, including optional metadata and members that were not checked.
    state.area<ClientReports>().events.append(ClientReports::Entry{call.auth.account.id, call.body});
    return Reply::json(QJsonObject{{QStringLiteral("success"), true}});
}

Reply userSettings(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    // The settings come with the account that authorize returned, so nothing is looked up again
    // and no lock is taken here.
    return Reply::json(auth.account.settings);
}

Reply changeUserSettings(ServiceState& state, const RecordedRequest& request)
{
    const JsonCall call = readJsonCall(state, request);
    if (call.refusal)
        return *call.refusal;
    const Authorization& auth = call.auth;
    const QJsonObject* body = &call.body;
    // All members are checked before the account is touched, so a request with one unknown setting
    // changes nothing. An empty object passes and simply gets the current settings back.
    for (auto it = body->constBegin(); it != body->constEnd(); ++it) {
        if (it.key() != QLatin1String("improve_velquor"))
            return invalid(QStringLiteral("invalid_setting"), QStringLiteral("Unknown setting \"%1\".").arg(it.key()));
        if (!it.value().isBool())
            return invalid(QStringLiteral("invalid_setting"), QStringLiteral("\"%1\" must be a boolean.").arg(it.key()));
    }
    QJsonObject settings;
    // The callback captures local variables by reference, so it has to run before updateAccount
    // returns. It merges the sent members into the stored settings and copies the result out, so
    // the reply also shows settings that the request did not mention.
    state.updateAccount(auth.account.id, [&](Account& account) {
        for (auto it = body->constBegin(); it != body->constEnd(); ++it)
            account.settings.insert(it.key(), it.value());
        settings = account.settings;
    });
    return Reply::json(settings);
}

} // namespace

void registerClientReportRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/logs"), uploadLogs);
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/user/ocr_feedback"), ocrFeedback);
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/events"), postEvent);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/user/settings"), userSettings);
    routeWithState(service, state, QStringLiteral("PATCH"), QStringLiteral("/v1/user/settings"), changeUserSettings);
}

} // namespace standin
