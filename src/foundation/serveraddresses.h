#pragma once

#include <QString>

// Base addresses of the service, the application version and the
// User-Agent. The setting "SetStagingAPI" switches every address to staging
// at the next call; VELQUOR_ACCOUNTS_URL, VELQUOR_GATEWAY_URL and
// VELQUOR_WEBSITE_URL point the accounts site, the API hosts and the web
// site elsewhere (each read once per process, ignored on staging).
namespace utils {

// "03.00.0160", the one version the client reports.
QString appVersion();
// "Velquor Quillon Windows App v" and the version.
QString userAgent();

// The environment variable's value (UTF-8) when non-empty, else the default.
QString envOrDefault(const QString& name, const QString& defaultValue);

QString accountsUrl();
QString apiUrl();
QString gatewayUrl();
QString globalGatewayUrl();
QString siteUrl();
// The production web site as built, whatever the staging setting and
// VELQUOR_WEBSITE_URL (the update feed's installer addresses name it).
QString productionSiteUrl();
QString webAppUrl();

// VELQUOR_GATEWAY_URL (read once per process) when non-empty, else the
// default.
QString gatewayUrlFromEnv(const QString& defaultValue);

// Appends "expected_email=" and the signed-in e-mail, percent-encoded, with
// '?' or '&'; the URL unchanged when nobody is signed in.
QString addExpectedEmail(const QString& url);

// The user guide on the production web site, whatever the staging setting.
QString userGuideUrl();
// The terms of use on the production web site.
QString termsUrl();

} // namespace utils
