/*
 * Builds a conversion job from a service object and answers whether the whole job or one format is
 * done. Statuses and outputs are parsed into separate maps whose keys may differ: isCompleted
 * looks at the statuses alone, while isFormatCompleted needs the key in both.
 */
#include "velquorconversion.h"

#include "outputformats.h"

#include <QJsonValue>

namespace {

const QString kConversionCompleted = QStringLiteral("completed");

} // namespace

VelquorConversionPtr VelquorConversion::fromJson(const QJsonObject& object)
{
    auto conversion = std::make_shared<VelquorConversion>();
    conversion->id = object.value(QStringLiteral("id")).toString();

    const QJsonValue statuses = object.value(QStringLiteral("conversion_status"));
    if (statuses.isObject()) {
        const QJsonObject map = statuses.toObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // An entry with an unknown format is dropped here, so its status, even an unfinished
            // one, cannot hold back isCompleted.
            if (!it.value().isObject() || !isKnownOutputFormat(it.key()))
                continue;
            const QJsonValue status = it.value().toObject().value(QStringLiteral("status"));
            if (status.isString())
                conversion->conversionStatus.insert(it.key(), status.toString());
        }
    }

    const QJsonValue outputs = object.value(QStringLiteral("output_formats"));
    if (outputs.isObject())
        conversion->outputFormats = parseOutputFormats(outputs.toObject());

    return conversion->id.isEmpty() ? VelquorConversionPtr() : conversion;
}

bool VelquorConversion::isCompleted() const
{
    // With no usable status the loop below would find nothing unfinished and report the job as
    // completed.
    if (conversionStatus.isEmpty())
        return false;
    for (const QString& status : conversionStatus) {
        if (status != kConversionCompleted)
            return false;
    }
    return true;
}

bool VelquorConversion::isFormatCompleted(const QString& key) const
{
    return outputFormats.contains(key) && conversionStatus.contains(key) &&
           conversionStatus.value(key) == kConversionCompleted;
}
