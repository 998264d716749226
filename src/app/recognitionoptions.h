#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Sets `key` of `object` to a JSON array of `values`, in order.
void setJsonStringArray(QJsonObject& object, const QString& key, const QStringList& values);

namespace recognition {

// The options document sent beside each new picture: "config" (delimiters
// and formatting switches from the settings) and "metadata" (the client).
// Builds it for the application version `version` and counts the picture
// ("countTakenScreenshots" + 1, "LastScreenshot" now), so it is built once
// per picture and a repeat resends the same bytes.
QJsonObject buildOptions(const QString& version);

// The document as sent: indented JSON, UTF-8.
QByteArray serializeOptions(const QJsonObject& options);

} // namespace recognition
