#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

namespace VelquorAPI {

// The service's error ids that the client reacts to.
extern const QString ERROR_VUZA_MAX_LIMIT;
extern const QString ERROR_VUZA_PRO_MAX_LIMIT;
extern const QString ERROR_VUZA_ORG_MAX_LIMIT;
extern const QString ERROR_PDF_PAGE_MAX_LIMIT;
extern const QString ERROR_PDF_PAGE_PRO_MAX_LIMIT;
extern const QString ERROR_PDF_PAGE_ORG_MAX_LIMIT;
extern const QString ERROR_DELINQUENT_USER;
extern const QString ERROR_DELINQUENT_ORG;
extern const QString ERROR_TOO_MANY_REQUESTS_MINUTE;
extern const QString ERROR_TOO_MANY_REQUESTS_DAY;
extern const QString ERROR_TOO_MANY_REQUESTS_MONTH;

// One entry of the service's error list {"errors": [{"id", "message"}, ...]}.
struct ApiError
{
    QString id;
    QString message;

    bool isMaxLimitError() const;   // a vuza or PDF-page allowance is used up
    bool isDelinquentError() const; // the user's or organisation's account is unpaid
    bool isRateLimitError() const;  // too many requests this minute, day or month

    bool operator==(const ApiError& other) const { return id == other.id && message == other.message; }
};

// The entries of the object's "errors" array, in order; an element that is
// not an object with a string "id" and a string "message" is skipped. No
// array gives no entries.
QVector<ApiError> parseApiErrors(const QJsonObject& object);

} // namespace VelquorAPI
