// A vuza's chat: a question answered as a server-sent event stream whose
// events carry the growing answer, and clearing the chat.
#include "routeinput.h"
#include "servicestate.h"
#include "standinservice.h"
#include "vuzarecords.h"
#include "vuzaroutes.h"

#include <QJsonArray>

namespace standin {

namespace {

// How many events carry the growing answer, and the pause between them.
constexpr int kAnswerEvents = 4;
constexpr int kEventIntervalMs = 40;

// A deterministic answer made from the question and the vuza's content.
QString answerFor(const QString& query, const QString& content)
{
    // Content of nothing but white space counts as empty here. The size is in UTF-16 units, so a
    // character outside the basic plane counts as two.
    const int length = content.trimmed().size();
    const QString about =
        length == 0   ? QStringLiteral("This vuza has no recognised content yet.")
        : length == 1 ? QStringLiteral("This vuza holds one character of recognised content.")
                      : QStringLiteral("This vuza holds %1 characters of recognised content.").arg(length);
    // Both values go in with one arg call, which replaces the markers in a single pass. With two
    // chained calls, a "%2" typed in the question would be taken for the second marker.
    return QStringLiteral("You asked: \"%1\". %2 For instance, \\( a^{2}+b^{2}=c^{2} \\) relates the sides "
                          "of a right triangle, and the same steps apply here.")
        .arg(query.trimmed(), about);
}

// The compact form has no line breaks, and those inside strings are escaped. textEvent depends on
// this, because a line break would end the event's data line early.
QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One server-sent event carrying the answer so far.
QByteArray textEvent(const QString& text)
{
    const QJsonObject generative{{QStringLiteral("type"), QStringLiteral("text")},
                                 {QStringLiteral("data"), text}};
    // The empty line made by the two line breaks is what ends an event for the client.
    return "event: message\ndata: " + jsonText(QJsonObject{{QStringLiteral("generative"), generative}}) +
           "\n\n";
}

// The answer in growing prefixes that end at word boundaries, the last
// one whole.
QStringList growingPrefixes(const QString& answer, int count)
{
    const QStringList words = answer.split(QLatin1Char(' '));
    QStringList prefixes;
    for (int i = 1; i <= count; ++i) {
        // The i-th prefix takes i/count of the words, rounded down: 10 words and a count of 4 give
        // ends 2, 5, 7 and 10. The last step always reaches the full size, so the last prefix is
        // the whole answer. The minimum of 1 matters when there are fewer words than steps.
        const int end = std::max(1, int(words.size() * i / count));
        const QString prefix = words.mid(0, end).join(QLatin1Char(' '));
        // Short answers repeat a prefix, and the repeats are dropped: 3 words in 4 steps give ends
        // 1, 1, 2 and 3, so only three events are sent.
        if (prefixes.isEmpty() || prefixes.last() != prefix)
            prefixes.append(prefix);
    }
    return prefixes;
}

// Checks the caller, the accepted type and the body before it takes the lock, then stores the
// finished exchange and builds the stream from the same answer. The chat therefore holds the whole
// answer before the first event goes out.
Reply ask(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    if (!request.header("accept").contains("text/event-stream"))
        return Reply::errors(406, {QStringLiteral("event_stream_required")});
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body)
        return Reply::errors(400, {QStringLiteral("invalid_json")});
    const QJsonValue query = body->value(QStringLiteral("query"));
    const QJsonValue vuzaId = body->value(QStringLiteral("vuza_id"));
    const QJsonValue content = body->value(QStringLiteral("vuza_content"));
    if (!query.isString() || query.toString().trimmed().isEmpty())
        return Reply::errors(400, {QStringLiteral("invalid_query")});
    // Unlike the question, the content may be empty, and answerFor has a sentence for that case.
    // It only has to be a string.
    if (!vuzaId.isString() || !content.isString())
        return Reply::errors(400, {QStringLiteral("invalid_vuza")});

    // The entry found next points into the shared state, so the lock is taken before the lookup
    // and held until the function returns.
    auto guard = state.lock();
    VuzaRecords::Entry* entry = state.area<VuzaRecords>().find(auth.account.id, vuzaId.toString());
    if (!entry)
        return Reply::errors(404, {QStringLiteral("vuza_not_found")});

    const QString answer = answerFor(query.toString(), content.toString());
    const QString askedAt = serviceTime();
    const QJsonObject queryJson{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("data"), query}};
    const QJsonObject answerJson{{QStringLiteral("type"), QStringLiteral("text")},
                                 {QStringLiteral("data"), answer}};
    // The question and the answer are stored as JSON text inside strings, not as nested objects,
    // so a reader has to parse them a second time. The question is kept as it was typed, while the
    // answer quotes it trimmed.
    entry->chat.append(QJsonObject{{QStringLiteral("id"), newServiceId()},
                                   {QStringLiteral("query"), QString::fromUtf8(jsonText(queryJson))},
                                   {QStringLiteral("answer"), QString::fromUtf8(jsonText(answerJson))},
                                   {QStringLiteral("asked_at"), askedAt},
                                   {QStringLiteral("answered_at"), serviceTime()}});

    Reply reply;
    reply.contentType = "text/event-stream";
    reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    // A line that starts with a colon is a comment in an event stream. Clients ignore it, but it
    // gives the stream a first chunk ahead of the answer.
    reply.chunks.append(": answering\n\n");
    for (const QString& prefix : growingPrefixes(answer, kAnswerEvents))
        reply.chunks.append(textEvent(prefix));
    reply.chunkIntervalMs = kEventIntervalMs;
    return reply;
}

Reply clearChat(ServiceState& state, const RecordedRequest& request)
{
    return withOwnVuza(state, request, [](VuzaRecords::Entry& entry) {
        // The count has to be read before the clearing. An empty chat is no error and answers with
        // 0 removed.
        const int removed = entry.chat.size();
        entry.chat.clear();
        return Reply::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("removed"), removed}});
    });
}

// A deterministic step-by-step solution in Markdown for a LaTeX problem.
Reply solve(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    // A body that is not a JSON object, a missing "latex", one that is not a string and one of
    // only white space all end as empty text, so a single check below refuses them all.
    const QString latex = body ? body->value(QStringLiteral("latex")).toString().trimmed() : QString();
    if (latex.isEmpty())
        return Reply::error(400, QStringLiteral("invalid_latex"), QStringLiteral("\"latex\" must be a non-empty string."));
    const QString summary =
        QStringLiteral("## Solution\n\nThe problem is $%1$.\n\n1. Read the expression: it has %2 characters.\n"
                       "2. Simplify it step by step.\n\n**Answer:** $%1$")
            .arg(latex)
            .arg(latex.size());
    return Reply::json(QJsonObject{{QStringLiteral("mSummary"), summary}});
}

} // namespace

// The chat's two routes name their vuza differently: ask reads "vuza_id" from the body, while
// clearChat has the id in its path.
void registerChatRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/solve"), solve);
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v4/vuza-chat"), ask);
    routeWithState(service, state, QStringLiteral("DELETE"), QStringLiteral("/v4/vuzas/{id}/chat"), clearChat);
}

} // namespace standin
