/*
 * Turns pen strokes into the JSON body of a recognition request, and the reply into a VuzaResult.
 * exec builds and posts the body; responseHandler then gives handleReply the policy and callbacks
 * for this request. Both write to the shared lastRequestInfo: the send clock first, then the reply
 * clock and the reply's details.
 */
#include "createvuzafromstrokesrequest.h"

#include "lastrequestinfo.h"
#include "settingskeys.h"
#include "vuzaresult.h"

#include <QJsonArray>
#include <QNetworkReply>

namespace VelquorAPI {

CreateVuzaFromStrokesRequest::CreateVuzaFromStrokesRequest(QNetworkAccessManager* manager,
                                                           const QString& token, QObject* parent)
    : Request(manager, token, parent)
{
}

QString CreateVuzaFromStrokesRequest::className() const
{
    return QStringLiteral("CreateVuzaFromStrokesRequest");
}

void CreateVuzaFromStrokesRequest::exec(const QVector<QPolygonF>& strokes)
{
    // Taken before the body is built, so the time up to replyClock includes turning the strokes
    // into JSON.
    lastRequestInfo.sendClock = clockMs();
    const QNetworkRequest request = newRequest(QStringLiteral("/v1/vuzas/strokes"), Body::Json);

    // One inner array per stroke, with x and y filled in step, so that equal indexes name the same
    // point: strokes (1,2)(3,4) and (5,6) give x [[1,3],[5]] and y [[2,4],[6]].
    QJsonArray xs;
    QJsonArray ys;
    for (const QPolygonF& stroke : strokes) {
        QJsonArray x;
        QJsonArray y;
        for (const QPointF& point : stroke) {
            x.append(point.x());
            y.append(point.y());
        }
        xs.append(x);
        ys.append(y);
    }
    const bool diagrams = settings::kEnhancedDiagramData.value();
    QJsonObject body;
    body.insert(QStringLiteral("strokes"), QJsonObject{{QStringLiteral("x"), xs}, {QStringLiteral("y"), ys}});
    body.insert(QStringLiteral("config"),
                QJsonObject{{QStringLiteral("vmd_version"), QStringLiteral("1.2.17")}});
    body.insert(QStringLiteral("include_diagrams"), diagrams);
    body.insert(QStringLiteral("include_diagram_text"), diagrams);
    // The field has the opposite sense of the setting: with itemizing on, false is sent.
    body.insert(QStringLiteral("disable_itemize"), !settings::kItemizeLists.value());

    QNetworkReply* reply = sendJson("POST", request, body);
    connect(reply, &QNetworkReply::finished, this, &CreateVuzaFromStrokesRequest::responseHandler);
}

void CreateVuzaFromStrokesRequest::responseHandler()
{
    lastRequestInfo.replyClock = clockMs();
    auto result = std::make_shared<VuzaResult>();
    ReplyHandling how;
    how.policy = ErrorPolicy::limits(ErrorPolicy::Test::MaxLimitOrDelinquent);
    how.replied = [](QNetworkReply* reply, int status) { lastRequestInfo.recordReply(reply, status); };
    // The callback holds its own share of result, which keeps it alive for as long as the callback
    // exists.
    how.read = [this, result](const QJsonObject& object, const QByteArray& body) {
        lastRequestInfo.recordBody(object, QStringLiteral("strokes"));
        if (!result->read(object))
            logInvalidResults(body);
    };
    handleReply(result, how);
}

} // namespace VelquorAPI
