/*
 * Turns text into percent-encoded ASCII for request addresses; only the path form rejects values,
 * since dots survive the encoding.
 */
#include "pathsegment.h"

#include <QUrl>

namespace utils {

QString pathSegment(const QString& value)
{
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        return QString();
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString queryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace utils
