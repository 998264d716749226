#pragma once

#include "standinservice.h"

#include <QJsonArray>
#include <QJsonObject>

namespace standin {

// The request record as JSON, for a process that reads the record of a
// stand-in running elsewhere (velquor-standin answers GET "/standin/requests"
// with it). Bodies and part data travel in Base64.
QJsonObject requestToJson(const RecordedRequest& request);
RecordedRequest requestFromJson(const QJsonObject& object);

QJsonArray requestsToJson(const QList<RecordedRequest>& requests);
QList<RecordedRequest> requestsFromJson(const QJsonArray& array);

} // namespace standin
