#pragma once

#include "request.h"

#include <QPolygonF>
#include <QVector>

namespace VelquorAPI {

// Recognises handwriting: posts the pen strokes as JSON to
// "/v1/vuzas/strokes". Answers with a VuzaResult (as a rule a vuza that is
// still "processing") and fills lastRequestInfo.
class CreateVuzaFromStrokesRequest : public Request
{
    Q_OBJECT

public:
    CreateVuzaFromStrokesRequest(QNetworkAccessManager* manager, const QString& token,
                                 QObject* parent = nullptr);

    QString className() const override;

    // One polygon per stroke, points in the canvas's coordinates.
    void exec(const QVector<QPolygonF>& strokes);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
