#pragma once

#include <QByteArray>
#include <QString>

namespace standin {

class ServiceState;
class StandinService;

// The web site's update feed: GET "/win_app/version.json" answers with
// `versionBody`, GET "/win_app/installer/{name}" with `installer` (any
// name). Tests set both, in the process or with a PUT of the new content to
// "/standin/win_app/version.json" and "/standin/win_app/installer"; faults
// apply as on every route. Kept as area data of ServiceState (lock it while
// changing it).
struct UpdateArea
{
    // By default the feed offers the version the application already has.
    QByteArray versionBody = "{\"version\": \"03.00.0160\", \"percent\": 0}";
    QByteArray installer;
    // When not empty, the installer route answers 302 with this Location and
    // a small HTML page, as a web server does for a moved file.
    QString installerRedirect;
};

// The file beside the installer in which fakeInstallerScript() records its
// arguments.
inline QString fakeInstallerRecordName()
{
    return QStringLiteral("setup-arguments.txt");
}

// A "#!/bin/sh" installer that writes its arguments, one per line, to
// fakeInstallerRecordName() beside itself (the complete file appears at
// once) and exits 0.
QByteArray fakeInstallerScript();

// "/win_app/version.json" and "/win_app/installer/{name}", and the two
// "/standin/win_app/..." routes that set them.
void registerUpdateRoutes(StandinService& service, ServiceState& state);

} // namespace standin
