#pragma once

#include <QString>

// Gives the test process a home of its own: settings, data, cache, state and
// logs all land below one temporary folder that is removed when the process
// ends. Must run before the application object is created.
class TestEnvironment
{
public:
    static void prepare(const char* argv0);

    // The temporary home of this process.
    static QString home();

    // Application, organisation and domain names used by the tests; they fix
    // where the settings store lives, as start-up does for the application.
    static void setApplicationNames();
};
