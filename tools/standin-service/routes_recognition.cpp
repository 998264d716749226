// Recognition: a captured picture as a multipart upload, handwriting strokes
// as JSON, and fetching a vuza by id. Every recognition uses up one of the
// account's remaining vuzas; at zero the service refuses with
// "vuza_max_limit" (or the pro or organisation id), and an account with a
// rate refuses the recognitions over it with 429. The answer is chosen from the input's shape (see
// recognitionanswers.h).
#include "recognitionanswers.h"
#include "routeinput.h"
#include "servicestate.h"
#include "standinservice.h"
#include "vuzarecords.h"
#include "vuzaroutes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRectF>

#include <cmath>
#include <limits>
#include <optional>

namespace standin {

namespace {

const QString kMaxLimit = QStringLiteral("vuza_max_limit");

// "http://<host>" of the service as the client addressed it.
QString baseOf(const RecordedRequest& request)
{
    return QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
}

// The vuza record as the service describes it.
QJsonObject vuzaObject(const QString& id, const QString& status, const RecognitionAnswer& answer,
                       const QString& createdAt, const QString& modifiedAt, const QString& base,
                       bool original)
{
    QJsonObject vuza{{QStringLiteral("id"), id},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("latex"), answer.latex},
                     {QStringLiteral("text"), answer.text},
                     {QStringLiteral("confidence"), answer.confidence},
                     {QStringLiteral("created_at"), createdAt},
                     {QStringLiteral("modified_at"), modifiedAt}};
    // The pictures: the uploaded one (none for strokes) and the rendered
    // result, served by the vuza list routes.
    const QString images = QStringLiteral("%1/images/%2/").arg(base, id);
    QJsonObject pictures{
        {QStringLiteral("rendered"), QJsonObject{{QStringLiteral("url"), images + "rendered.bmp"}}}};
    if (!original)
        pictures.insert(QStringLiteral("original"), QJsonValue::Null);
    else
        pictures.insert(QStringLiteral("original"),
                        QJsonObject{{QStringLiteral("url"), images + "original.jpg"}});
    vuza.insert(QStringLiteral("images"), QJsonObject{{QStringLiteral("fullsize"), pictures}});
    return vuza;
}

// When each account's recent recognitions were accepted (ms since the
// epoch), for the per-minute rate.
struct RecognitionTimes
{
    QMap<QString, QList<qint64>> accepted;
};

QString allowanceErrorId(const Account& account)
{
    if (account.organisation)
        return QStringLiteral("vuza_org_max_limit");
    return account.pro ? QStringLiteral("vuza_pro_max_limit") : kMaxLimit;
}

// Takes one recognition from the account's allowance, within its rate. The
// refusal when it may not have one now (429 over the rate, 403 with the
// allowance used up); `remaining` is what is left afterwards. Called with
// the state locked.
std::optional<Reply> takeRecognition(ServiceState& state, const QString& accountId, int* remaining)
{
    const std::optional<Account> account = state.account(accountId);
    if (!account)
        return Reply::errors(401, {QStringLiteral("unknown_account")});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<qint64>& times = state.area<RecognitionTimes>().accepted[accountId];
    while (!times.isEmpty() && now - times.first() >= 60000)
        times.removeFirst();
    if (account->recognitionsPerMinute > 0 && times.size() >= account->recognitionsPerMinute)
        return Reply::error(429, QStringLiteral("too_many_requests_minute"),
                            QStringLiteral("Too many requests in a minute: please wait a minute and try again."));
    bool taken = false;
    state.updateAccount(accountId, [&](Account& changed) {
        if (changed.remainingVuzas > 0) {
            --changed.remainingVuzas;
            taken = true;
        }
        *remaining = changed.remainingVuzas;
    });
    if (!taken)
        return Reply::errors(403, {allowanceErrorId(*account)});
    times.append(now);
    return std::nullopt;
}

// The answer to a new recognition: the vuza with the service's timings and
// the allowance, and the request id header.
Reply recognitionReply(const QJsonObject& vuza, int remaining, int readBodyMs, int ocrMs)
{
    QJsonObject body = vuza;
    body.insert(QStringLiteral("read_request_body"), QJsonObject{{QStringLiteral("time_ms"), readBodyMs}});
    body.insert(QStringLiteral("ocr_api_response"), QJsonObject{{QStringLiteral("time_ms"), ocrMs}});
    body.insert(QStringLiteral("remaining_vuzas"), remaining);
    Reply reply = Reply::json(body);
    reply.headers.append(qMakePair(QByteArray("velquor-request-id"), newServiceId().toLatin1()));
    return reply;
}

bool isJpeg(const QByteArray& bytes)
{
    return jpegFrameSize(bytes).isValid() && bytes.endsWith("\xFF\xD9");
}

Reply createFromPicture(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const RecordedPart* file = request.part(QStringLiteral("file"));
    if (!file || file->contentType != "image/jpeg" || !isJpeg(file->data))
        return Reply::errors(400, {QStringLiteral("invalid_image")});
    const RecordedPart* options = request.part(QStringLiteral("options_json"));
    if (!options || !QJsonDocument::fromJson(options->data).isObject())
        return Reply::errors(400, {QStringLiteral("invalid_options_json")});

    auto guard = state.lock();
    int remaining = 0;
    if (const std::optional<Reply> refusal = takeRecognition(state, auth.account.id, &remaining))
        return *refusal;

    const RecognitionKind kind = recognitionKindFor(jpegFrameSize(file->data));
    const QString id = newServiceId();
    const QString now = serviceTime();
    VuzaRecords::Entry entry;
    entry.accountId = auth.account.id;
    VuzaRecords& records = state.area<VuzaRecords>();
    entry.vuza = vuzaObject(id, QStringLiteral("completed"), recognitionAnswer(kind, records.nextVariant()), now,
                            now, baseOf(request), true);
    entry.completed = entry.vuza;
    entry.kind = recognitionKindName(kind);
    entry.image = file->data;
    records.entries.insert(id, entry);
    return recognitionReply(entry.vuza, remaining, 1 + file->data.size() / 4096, 240);
}

// The strokes' arrays when they are well formed: as many x as y arrays, one
// pair per stroke, of equal lengths, holding numbers only.
bool readStrokes(const QJsonObject& strokes, QRectF* bounds)
{
    const QJsonValue xs = strokes.value(QStringLiteral("x"));
    const QJsonValue ys = strokes.value(QStringLiteral("y"));
    if (!xs.isArray() || !ys.isArray() || xs.toArray().size() != ys.toArray().size())
        return false;
    double left = std::numeric_limits<double>::max();
    double top = left;
    double right = std::numeric_limits<double>::lowest();
    double bottom = right;
    for (int i = 0; i < xs.toArray().size(); ++i) {
        const QJsonValue x = xs.toArray().at(i);
        const QJsonValue y = ys.toArray().at(i);
        if (!x.isArray() || !y.isArray() || x.toArray().size() != y.toArray().size())
            return false;
        for (int j = 0; j < x.toArray().size(); ++j) {
            const QJsonValue px = x.toArray().at(j);
            const QJsonValue py = y.toArray().at(j);
            if (!px.isDouble() || !py.isDouble())
                return false;
            left = std::min(left, px.toDouble());
            right = std::max(right, px.toDouble());
            top = std::min(top, py.toDouble());
            bottom = std::max(bottom, py.toDouble());
        }
    }
    *bounds = left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
    return true;
}

Reply createFromStrokes(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body)
        return Reply::errors(400, {QStringLiteral("invalid_json")});
    QRectF bounds;
    if (!body->value(QStringLiteral("strokes")).isObject() ||
        !readStrokes(body->value(QStringLiteral("strokes")).toObject(), &bounds))
        return Reply::errors(400, {QStringLiteral("invalid_strokes")});
    if (!body->value(QStringLiteral("config")).toObject().value(QStringLiteral("vmd_version")).isString())
        return Reply::errors(400, {QStringLiteral("invalid_config")});
    for (const char* flag : {"include_diagrams", "include_diagram_text", "disable_itemize"}) {
        const QString name = QString::fromLatin1(flag);
        if (body->contains(name) && !body->value(name).isBool())
            return Reply::errors(400, {QStringLiteral("invalid_%1").arg(name)});
    }

    auto guard = state.lock();
    int remaining = 0;
    if (const std::optional<Reply> refusal = takeRecognition(state, auth.account.id, &remaining))
        return *refusal;

    const QSize size(int(std::ceil(bounds.width())), int(std::ceil(bounds.height())));
    const RecognitionKind kind = recognitionKindFor(size);
    const QString id = newServiceId();
    const QString now = serviceTime();
    VuzaRecords& records = state.area<VuzaRecords>();
    VuzaRecords::Entry entry;
    entry.accountId = auth.account.id;
    entry.completed = vuzaObject(id, QStringLiteral("completed"), recognitionAnswer(kind, records.nextVariant()),
                                 now, now, baseOf(request), false);
    entry.pendingFetches = records.strokesFetchesUntilCompleted;
    entry.vuza = entry.pendingFetches > 0 ? vuzaObject(id, QStringLiteral("processing"), RecognitionAnswer(),
                                                       now, now, baseOf(request), false)
                                          : entry.completed;
    entry.kind = recognitionKindName(kind);
    records.entries.insert(id, entry);
    return recognitionReply(entry.vuza, remaining, 1 + request.body.size() / 4096, 90);
}

Reply fetchVuza(ServiceState& state, const RecordedRequest& request)
{
    return withOwnVuza(state, request, [](VuzaRecords::Entry& entry) {
        if (entry.pendingFetches > 0) {
            --entry.pendingFetches;
            return Reply::json(entry.vuza);
        }
        if (entry.vuza != entry.completed) {
            entry.completed.insert(QStringLiteral("modified_at"), serviceTime());
            entry.vuza = entry.completed;
        }
        return Reply::json(entry.vuza);
    });
}

} // namespace

void registerRecognitionRoutes(StandinService& service, ServiceState& state)
{
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/vuzas-multipart"), createFromPicture);
    routeWithState(service, state, QStringLiteral("POST"), QStringLiteral("/v1/vuzas/strokes"), createFromStrokes);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/v1/vuzas/{id}"), fetchVuza);
}

} // namespace standin
