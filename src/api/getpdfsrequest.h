#pragma once

#include "request.h"

#include <QPointer>

class QNetworkReply;

namespace VelquorAPI {

// Lists the user's PDFs page by page (PdfsResult). The same object can be
// sent again for the next page, and a listing that is no longer needed can
// be dropped with abort(). Each listing goes through a network access
// manager of its own (released with the request) and closes its
// connection.
class GetPdfsRequest : public Request
{
    Q_OBJECT

public:
    GetPdfsRequest(QNetworkAccessManager* manager, const QString& token, QObject* parent = nullptr);

    QString className() const override;

    // The query: "deleted=0", then "input_file=" with the percent-encoded
    // name when it is not empty, "limit=" unless the limit is -1, and the
    // extra query (the previous page's olderQuery) as it stands.
    void exec(const QString& inputFile, int limit, const QString& extraQuery);

    // Drops the listing in flight: no `finished` comes for it. Nothing
    // happens when none is in flight.
    void abort();

protected slots:
    void responseHandler();

private:
    QPointer<QNetworkReply> reply; // the latest listing, while it runs
};

} // namespace VelquorAPI
