#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// The formats a conversion produces, each with its key (as the service names
// it), display name and file extension. Lookups are exact and case-sensitive.

// The extension of a format key; empty for an unknown key.
QString outputFormatExtension(const QString& key);
// The display name of a format key; empty for an unknown key.
QString outputFormatName(const QString& key);
// The key of a display name, for the formats a conversion can produce ("PDF"
// is not one of them); empty for any other name.
QString outputFormatFromName(const QString& name);

// Whether a conversion can produce the format (every key but "pdf").
bool isKnownOutputFormat(const QString& key);

// Format key to the service's text, for the string members of an
// "output_formats" object whose keys a conversion can produce.
QMap<QString, QString> parseOutputFormats(const QJsonObject& object);
