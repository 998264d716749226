#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

class VelquorConversion;
using VelquorConversionPtr = std::shared_ptr<VelquorConversion>;

// A conversion job on the service: per output format, the status of its
// conversion and the service's text for its output.
class VelquorConversion
{
public:
    // Empty when the object has no id.
    static VelquorConversionPtr fromJson(const QJsonObject& object);

    // Every format's conversion has completed (and there is at least one).
    bool isCompleted() const;
    // The format has an output and its conversion has completed.
    bool isFormatCompleted(const QString& key) const;

    QString id;
    QMap<QString, QString> conversionStatus; // format key to status
    QMap<QString, QString> outputFormats;    // format key to output
};
