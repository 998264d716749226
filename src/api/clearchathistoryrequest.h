#pragma once

#include "request.h"

namespace VelquorAPI {

// Deletes a vuza's chat on the service ("/v4/vuzas/<id>/chat"); answers
// with a plain Result.
class ClearChatHistoryRequest : public Request
{
    Q_OBJECT

public:
    ClearChatHistoryRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    void exec(const QString& vuzaId);

signals:
    // Declared for the callers that connect it; the request has no progress
    // to report.
    void progress(int percent);

protected slots:
    void responseHandler();
};

} // namespace VelquorAPI
