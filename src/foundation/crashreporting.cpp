/*
 * Configures the crash client, fills its scope and stops it. The client ignores tags and users
 * until it is initialized, so init has to come before them.
 */
#include "crashreporting.h"

#include "appdirs.h"
#include "buildrevision.h"
#include "crashreportclient.h"
#include "osversion.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "settingskeys.h"

#include <QJsonObject>

#ifndef VELQUOR_CRASH_REPORT_DSN
#define VELQUOR_CRASH_REPORT_DSN ""
#endif

namespace diagnostics {

void initCrashReporting()
{
    CrashReportOptions options;
    options.dsn = QStringLiteral(VELQUOR_CRASH_REPORT_DSN);
    const QString logs = utils::logsDir();
    // An empty logs path stays empty instead of turning into "/sentry" at the root; the client
    // then has no envelope folder and writes nothing.
    options.databasePath = logs.isEmpty() ? QString() : logs + QStringLiteral("/sentry");
    options.release = utils::userAgent();
    CrashReportClient::init(options);

    CrashReportClient::setTag(QStringLiteral("revision"), utils::revisionText());
    CrashReportClient::setTag(QStringLiteral("os.architecture"), utils::osArchitectureText());
    CrashReportClient::setTag(QStringLiteral("client.id"), settings::kClientID.value());
    setCrashReportUser();
}

void setCrashReportUser()
{
    // setUser replaces the whole user object, so both fields are given each time.
    QJsonObject user;
    user.insert(QStringLiteral("ip_address"), QStringLiteral("{{auto}}"));
    user.insert(QStringLiteral("email"), utils::authInfo().first);
    CrashReportClient::setUser(user);
}

void shutdownCrashReporting()
{
    CrashReportClient::shutdown();
}

} // namespace diagnostics
