#pragma once

#include <QNetworkAccessManager>

// The network access manager of the program: every request it sends asks
// for its answer as it is (no compression, unless the request names an
// encoding itself), and every reply is held to the bound of its kind from
// the moment it exists (utils::boundReply), whoever sends it.
class BoundedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit BoundedNetworkManager(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;
};
