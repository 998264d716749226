// The stand-in's own routes for tests that drive the application from
// outside: faults set over HTTP, vuzas added with pictures of a colour of
// the test's choosing, an account's allowance of recognitions set anew (for
// runs of more captures than one allowance holds), and recognitions made to
// answer with new content each time.
#include "helperroutes.h"

#include "routeinput.h"
#include "servicestate.h"
#include "standinservice.h"
#include "vuzalistarea.h"
#include "vuzarecords.h"

#include <QJsonArray>

namespace standin {

namespace {

Reply setFault(StandinService& service, const RecordedRequest& request)
{
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    const QString path = body ? body->value(QStringLiteral("path")).toString() : QString();
    // The first segment is named, and is not this one: the helper routes
    // stay reachable whatever faults are set.
    const QString first = path.section(QLatin1Char('/'), 1, 1);
    if (!body || !path.startsWith(QLatin1Char('/')) || first.isEmpty() || first.contains(QLatin1Char('{'))
        || first == QLatin1String("standin"))
        return Reply::errors(400, {QStringLiteral("invalid_fault")});
    Fault fault;
    fault.status = body->value(QStringLiteral("status")).toInt(0);
    for (const QJsonValue& id : body->value(QStringLiteral("errors")).toArray())
        fault.errorIds.append(id.toString());
    fault.dropConnection = body->value(QStringLiteral("drop")).toBool(false);
    fault.delayMs = body->value(QStringLiteral("delay_ms")).toInt(0);
    fault.cutHalfway = body->value(QStringLiteral("cut")).toBool(false);
    fault.unframed = body->value(QStringLiteral("unframed")).toBool(false);
    fault.times = body->value(QStringLiteral("times")).toInt(-1);
    if (fault.status == 0 && !fault.dropConnection && !fault.cutHalfway && !fault.unframed && fault.delayMs <= 0)
        return Reply::errors(400, {QStringLiteral("invalid_fault")});
    service.setFault(body->value(QStringLiteral("method")).toString(QStringLiteral("*")), path, fault);
    return Reply::json(QJsonObject{});
}

// "#RRGGBB" as 0xRRGGBB; -1 for anything else.
qint64 colorOf(const QJsonValue& value)
{
    const QString text = value.toString();
    bool ok = false;
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    return text.size() == 7 && text.startsWith(QLatin1Char('#')) && ok ? qint64(rgb) : -1;
}

// The picture of one colour at the path, for the vuza routes to serve.
// Call while holding the lock.
void paintPicture(ServiceState& state, const QString& path, qint64 rgb, int width, int height)
{
    VuzaListArea::Picture picture;
    picture.bytes = solidBitmap(width, height, quint32(rgb));
    state.area<VuzaListArea>().pictures.insert(path, picture);
}

Reply addVuza(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body)
        return Reply::errors(400, {QStringLiteral("invalid_json")});
    const qint64 original = colorOf(body->take(QStringLiteral("original_color")));
    const qint64 rendered = colorOf(body->take(QStringLiteral("rendered_color")));
    QJsonObject vuza = *body;
    if (vuza.value(QStringLiteral("id")).toString().isEmpty())
        vuza.insert(QStringLiteral("id"), newServiceId());
    const QString id = vuza.value(QStringLiteral("id")).toString().toLower();
    const QString base = QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
    QJsonObject pictures;
    if (original >= 0)
        pictures.insert(QStringLiteral("original"),
                        QJsonObject{{QStringLiteral("url"), QStringLiteral("%1/images/%2/original.bmp").arg(base, id)}});
    if (rendered >= 0)
        pictures.insert(QStringLiteral("rendered"),
                        QJsonObject{{QStringLiteral("url"), QStringLiteral("%1/images/%2/rendered.bmp").arg(base, id)}});
    if (!pictures.isEmpty())
        vuza.insert(QStringLiteral("images"), QJsonObject{{QStringLiteral("fullsize"), pictures}});
    {
        auto guard = state.lock();
        if (original >= 0)
            paintPicture(state, QStringLiteral("/images/%1/original.bmp").arg(id), original, 320, 120);
        if (rendered >= 0)
            paintPicture(state, QStringLiteral("/images/%1/rendered.bmp").arg(id), rendered, 240, 60);
    }
    return Reply::json(addListedVuza(state, auth.account.id, vuza));
}

// {"remaining": N}: the recognitions the token's account has left.
Reply setAllowance(ServiceState& state, const RecordedRequest& request)
{
    const Authorization auth = state.authorize(request);
    if (!auth)
        return auth.denied;
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    const int remaining = body ? body->value(QStringLiteral("remaining")).toInt(-1) : -1;
    if (remaining < 0)
        return Reply::errors(400, {QStringLiteral("invalid_allowance")});
    state.updateAccount(auth.account.id, [remaining](Account& account) { account.remainingVuzas = remaining; });
    return Reply::json(QJsonObject{{QStringLiteral("remaining_vuzas"), remaining}});
}

// {"vary": true}: each recognition from now on answers with new content of
// its kind; {"vary": false}: with the kind's usual answer again.
Reply setAnswers(ServiceState& state, const RecordedRequest& request)
{
    const std::optional<QJsonObject> body = jsonObjectBody(request);
    if (!body || !body->value(QStringLiteral("vary")).isBool())
        return Reply::errors(400, {QStringLiteral("invalid_answers")});
    const bool vary = body->value(QStringLiteral("vary")).toBool();
    auto guard = state.lock();
    state.area<VuzaRecords>().answersVary = vary;
    return Reply::json(QJsonObject{{QStringLiteral("vary"), vary}});
}

} // namespace

void registerHelperRoutes(StandinService& service, ServiceState& state)
{
    StandinService* self = &service;
    ServiceState* shared = &state;
    service.route(QStringLiteral("POST"), QStringLiteral("/standin/faults"),
                  [self](const RecordedRequest& request) { return setFault(*self, request); });
    service.route(QStringLiteral("DELETE"), QStringLiteral("/standin/faults"), [self](const RecordedRequest&) {
        self->clearFaults();
        return Reply::json(QJsonObject{});
    });
    service.route(QStringLiteral("POST"), QStringLiteral("/standin/vuzas"),
                  [shared](const RecordedRequest& request) { return addVuza(*shared, request); });
    service.route(QStringLiteral("POST"), QStringLiteral("/standin/allowance"),
                  [shared](const RecordedRequest& request) { return setAllowance(*shared, request); });
    service.route(QStringLiteral("POST"), QStringLiteral("/standin/answers"),
                  [shared](const RecordedRequest& request) { return setAnswers(*shared, request); });
}

} // namespace standin
