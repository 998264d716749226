#pragma once

#include "standinservice.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace standin {

// The request's body when it is a JSON object.
inline std::optional<QJsonObject> jsonObjectBody(const RecordedRequest& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The service's time text: UTC, ISO 8601 with "Z".
inline QString serviceTime(const QDateTime& time = QDateTime::currentDateTimeUtc())
{
    return time.toUTC().toString(Qt::ISODate);
}

// A new id in the service's form: 32 lower-case hexadecimal digits.
inline QString newServiceId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

} // namespace standin
