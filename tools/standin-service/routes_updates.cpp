// The web site's update feed and the installer it names.
#include "updatearea.h"

#include "servicestate.h"
#include "standinservice.h"

namespace standin {

namespace {

// Sends the stored bytes without parsing them, so a test can also serve a feed that is not valid
// JSON.
Reply versionFile(ServiceState& state, const RecordedRequest&)
{
    auto guard = state.lock();
    return Reply::raw(200, state.area<UpdateArea>().versionBody, "application/json");
}

// The file name in the path is not looked at: whatever name the feed gives, the answer is the
// redirect or the one stored installer.
Reply installer(ServiceState& state, const RecordedRequest&)
{
    auto guard = state.lock();
    const UpdateArea& area = state.area<UpdateArea>();
    // A redirect takes precedence over the stored bytes, which are not served as long as it is
    // set.
    if (!area.installerRedirect.isEmpty()) {
        Reply reply = Reply::raw(302,
                                 "<html><head><title>302 Found</title></head><body><h1>Found</h1>"
                                 "<p>The document has moved.</p></body></html>\n",
                                 "text/html");
        reply.headers.append({"Location", area.installerRedirect.toUtf8()});
        return reply;
    }
    return Reply::raw(200, area.installer, "application/octet-stream");
}

// "/standin/win_app/...": a test of the running program sets what the web
// site serves; the request's body is the new content.
Reply setVersionFile(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    // Replaces the whole body, unchecked; the next GET of the feed returns it.
    state.area<UpdateArea>().versionBody = request.body;
    return Reply::empty(204);
}

// Leaves a redirect alone, so new bytes set here are served only when no redirect is set.
Reply setInstaller(ServiceState& state, const RecordedRequest& request)
{
    auto guard = state.lock();
    state.area<UpdateArea>().installer = request.body;
    return Reply::empty(204);
}

} // namespace

QByteArray fakeInstallerScript()
{
    // The record is written under a ".part" name and renamed at the end, so a reader waiting for
    // the final name does not find half a list. The ": >" line empties or creates the file first,
    // so a run without arguments still leaves a record, an empty one. Each argument is written
    // with a line break after it.
    return "#!/bin/sh\n"
           "# Stand-in installer: records its arguments beside itself.\n"
           "record=\"$(dirname \"$0\")/" + fakeInstallerRecordName().toUtf8() + "\"\n"
           ": > \"$record.part\"\n"
           "for argument in \"$@\"; do\n"
           "    printf '%s\\n' \"$argument\" >> \"$record.part\"\n"
           "done\n"
           "mv \"$record.part\" \"$record\"\n"
           "exit 0\n";
}

void registerUpdateRoutes(StandinService& service, ServiceState& state)
{
    // The two GET routes are what the program asks for; the two PUT routes below set what these
    // return.
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/win_app/version.json"), versionFile);
    routeWithState(service, state, QStringLiteral("GET"), QStringLiteral("/win_app/installer/{name}"), installer);
    routeWithState(service, state, QStringLiteral("PUT"), QStringLiteral("/standin/win_app/version.json"),
                   setVersionFile);
    routeWithState(service, state, QStringLiteral("PUT"), QStringLiteral("/standin/win_app/installer"), setInstaller);
}

} // namespace standin
