#pragma once

// The narrow view the updater holds of the application.
class AppInterface
{
public:
    virtual ~AppInterface() = default;

    // True while the user is not busy with a window of the application.
    virtual bool isIdle() const = 0;
};
