/*
 * Packs the two strings into the JSON object the crash client takes; the client adds the
 * timestamp.
 */
#include "breadcrumbs.h"

#include "crashreportclient.h"

#include <QJsonObject>

namespace utils {

void addBreadcrumb(const QString& category, const QString& message)
{
    QJsonObject breadcrumb;
    breadcrumb.insert("message", message);
    breadcrumb.insert("category", category);
    CrashReportClient::addBreadcrumb(breadcrumb);
}

} // namespace utils
