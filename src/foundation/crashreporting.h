#pragma once

// Setting up crash reporting for the application (CrashReportClient with
// the build's DSN, the logs folder's "/sentry" database, the User-Agent as
// release, the revision, architecture and client-id tags and the user).
namespace diagnostics {

// Starts the client; called early in main, before the application object.
void initCrashReporting();
// Gives the client the user of the current sign-in (after sign-in and
// sign-out).
void setCrashReportUser();
// Stops the client; called last in main.
void shutdownCrashReporting();

} // namespace diagnostics
