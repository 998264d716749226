/*
 * Reads the service's error list out of a JSON answer and sorts errors into kinds by their id.
 * parseApiErrors builds the ApiError entries, and the three predicates then compare the id with
 * the constants below. The comparison is exact and case-sensitive, and the message plays no part
 * in it.
 */
#include "apierror.h"

#include <QJsonArray>

namespace VelquorAPI {

// These strings must match the ids the service sends, letter for letter. A new limit id also has
// to be added to the matching predicate, or it counts as none of the three kinds.
const QString ERROR_VUZA_MAX_LIMIT = QStringLiteral("vuza_max_limit");
const QString ERROR_VUZA_PRO_MAX_LIMIT = QStringLiteral("vuza_pro_max_limit");
const QString ERROR_VUZA_ORG_MAX_LIMIT = QStringLiteral("vuza_org_max_limit");
const QString ERROR_PDF_PAGE_MAX_LIMIT = QStringLiteral("pdf_page_max_limit");
const QString ERROR_PDF_PAGE_PRO_MAX_LIMIT = QStringLiteral("pdf_page_pro_max_limit");
const QString ERROR_PDF_PAGE_ORG_MAX_LIMIT = QStringLiteral("pdf_page_org_max_limit");
const QString ERROR_DELINQUENT_USER = QStringLiteral("delinquent_user");
const QString ERROR_DELINQUENT_ORG = QStringLiteral("delinquent_org");
const QString ERROR_TOO_MANY_REQUESTS_MINUTE = QStringLiteral("too_many_requests_minute");
const QString ERROR_TOO_MANY_REQUESTS_DAY = QStringLiteral("too_many_requests_day");
const QString ERROR_TOO_MANY_REQUESTS_MONTH = QStringLiteral("too_many_requests_month");

bool ApiError::isMaxLimitError() const
{
    return id == ERROR_VUZA_MAX_LIMIT || id == ERROR_VUZA_PRO_MAX_LIMIT || id == ERROR_VUZA_ORG_MAX_LIMIT
        || id == ERROR_PDF_PAGE_MAX_LIMIT || id == ERROR_PDF_PAGE_PRO_MAX_LIMIT || id == ERROR_PDF_PAGE_ORG_MAX_LIMIT;
}

bool ApiError::isDelinquentError() const
{
    return id == ERROR_DELINQUENT_USER || id == ERROR_DELINQUENT_ORG;
}

bool ApiError::isRateLimitError() const
{
    return id == ERROR_TOO_MANY_REQUESTS_MINUTE || id == ERROR_TOO_MANY_REQUESTS_DAY
        || id == ERROR_TOO_MANY_REQUESTS_MONTH;
}

// Malformed entries do not spoil the good ones: from [{"id": "a", "message": "x"}, {"id": 5,
// "message": "y"}, "z"] just the first is kept, since the second has a numeric id and the third is
// no object.
QVector<ApiError> parseApiErrors(const QJsonObject& object)
{
    QVector<ApiError> errors;
    const QJsonValue list = object.value(QStringLiteral("errors"));
    // A missing key gives an undefined value, which is no array either, so an answer without
    // errors ends here.
    if (!list.isArray())
        return errors;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        const QJsonValue message = entry.value(QStringLiteral("message"));
        if (!id.isString() || !message.isString())
            continue;
        errors.append(ApiError{id.toString(), message.toString()});
    }
    return errors;
}

} // namespace VelquorAPI
