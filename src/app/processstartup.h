#pragma once

#include <functional>

// The whole life of the process around the one application object: recovery
// from starts that died, value types, identity, high DPI, crash reporting,
// the provider, the application, the log writer and the optional dump
// writer, then the teardown in reverse order (also when an exception leaves).
namespace startup {

// The organisation's web domain, part of the application's identity.
extern const char* const kOrganisationDomain;

// The exit code of a process that an exception ended: the objects that
// stood were destroyed in reverse order and crash reporting was shut down.
constexpr int kUnhandledExceptionExitCode = 3;

// Returns the process exit code.
int runProcess(int& argc, char** argv);

// Whether a desktop was found; X11 always has one, tests replace the check.
// An empty check restores the real one.
void setDesktopCheck(std::function<bool()> check);

} // namespace startup
