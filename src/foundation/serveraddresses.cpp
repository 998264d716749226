/*
 * Builds the service's addresses from built-in hosts, the staging setting and environment
 * overrides. The setting is read at each call, so it takes effect at once, while an override is
 * kept in a function's static after its first use. The staging test comes before the override in
 * the functions that have both.
 */
#include "serveraddresses.h"

#include "settingsaccessors.h"
#include "settingskeys.h"

#include <QUrl>

namespace utils {

namespace {

// Production and staging hosts come from the build configuration.
const char* const kAccountsHost = VELQUOR_ACCOUNTS_HOST;
const char* const kApiHost = VELQUOR_API_HOST;
const char* const kGatewayHost = VELQUOR_GATEWAY_HOST;
const char* const kGlobalGatewayHost = VELQUOR_GLOBAL_GATEWAY_HOST;
const char* const kWebsiteHost = VELQUOR_WEBSITE_HOST;
const char* const kWebAppHost = VELQUOR_WEBAPP_HOST;
// One staging API host serves the main API, the gateway and the global gateway.
const char* const kStagingAccountsHost = VELQUOR_STAGING_ACCOUNTS_HOST;
const char* const kStagingApiHost = VELQUOR_STAGING_API_HOST;
const char* const kStagingWebsiteHost = VELQUOR_STAGING_WEBSITE_HOST;
const char* const kStagingWebAppHost = VELQUOR_STAGING_WEBAPP_HOST;

bool staging()
{
    return settings::kSetStagingAPI.value();
}

// One environment variable replaces the main API, gateway and global gateway hosts alike, since
// all three pass through here.
QString apiHostOr(const char* productionHost)
{
    if (staging())
        return QString::fromUtf8(kStagingApiHost);
    return gatewayUrlFromEnv(QString::fromUtf8(productionHost));
}

// For addresses without an environment override: only the setting chooses.
QString stagingOr(const char* stagingHost, const char* productionHost)
{
    return QString::fromUtf8(staging() ? stagingHost : productionHost);
}

} // namespace

QString appVersion()
{
    return QStringLiteral("03.00.0160");
}

QString userAgent()
{
    return QStringLiteral("Velquor Quillon Windows App v") + appVersion();
}

QString envOrDefault(const QString& name, const QString& defaultValue)
{
    // An unset variable and one set to nothing both come back empty, so both give the default.
    const QByteArray value = qgetenv(name.toLocal8Bit().constData());
    return value.isEmpty() ? defaultValue : QString::fromUtf8(value);
}

QString accountsUrl()
{
    if (staging())
        return QString::fromUtf8(kStagingAccountsHost);
    // Initialised on the first call made off staging; later changes to the environment are not
    // seen.
    static const QString accounts =
        envOrDefault(QStringLiteral("VELQUOR_ACCOUNTS_URL"), QString::fromUtf8(kAccountsHost));
    return accounts;
}

QString gatewayUrlFromEnv(const QString& defaultValue)
{
    // Cached with an empty default, not with defaultValue: the callers pass different hosts, and a
    // cached default would give the first caller's host to the others.
    static const QString gateway = envOrDefault(QStringLiteral("VELQUOR_GATEWAY_URL"), QString());
    return gateway.isEmpty() ? defaultValue : gateway;
}

QString apiUrl()
{
    return apiHostOr(kApiHost);
}

QString gatewayUrl()
{
    return apiHostOr(kGatewayHost);
}

QString globalGatewayUrl()
{
    return apiHostOr(kGlobalGatewayHost);
}

QString siteUrl()
{
    if (staging())
        return QString::fromUtf8(kStagingWebsiteHost);
    static const QString site = envOrDefault(QStringLiteral("VELQUOR_WEBSITE_URL"), QString::fromUtf8(kWebsiteHost));
    return site;
}

QString productionSiteUrl()
{
    return QString::fromUtf8(kWebsiteHost);
}

QString webAppUrl()
{
    return stagingOr(kStagingWebAppHost, kWebAppHost);
}

QString addExpectedEmail(const QString& url)
{
    const QString email = authInfo().first;
    if (email.isEmpty())
        return url;
    // An address ending in "/login" gets "?expected_email=", one ending in "/login?a=1" gets
    // "&expected_email=".
    const QChar joint = url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    // Encoding turns '@' into "%40" and '+' into "%2B", so a plus in the e-mail isn't taken for a
    // space.
    return url + joint + QStringLiteral("expected_email=") +
           QString::fromLatin1(QUrl::toPercentEncoding(email));
}

QString userGuideUrl()
{
    return productionSiteUrl() + QStringLiteral("/docs/quillon/windows-overview");
}

QString termsUrl()
{
    return QString::fromUtf8(kWebsiteHost) + QStringLiteral("/terms");
}

} // namespace utils
