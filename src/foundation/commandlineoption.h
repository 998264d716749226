#pragma once

#include <QString>

// One command-line switch of the application.
class CommandLineOption
{
public:
    explicit CommandLineOption(const QString& name);

    QString name() const;
    // Whether an element of the application's argument list (program path
    // included) equals the switch exactly.
    bool isSet() const;

private:
    QString m_name;
};

// The switches the start-up and restart code act on.
extern const CommandLineOption kFullDumpOption;         // "--full-dump"
extern const CommandLineOption kHardwareOpenGlOption;   // "--hardware-opengl"
extern const CommandLineOption kHideStartBalloonOption; // "--hide-start-balloon"
extern const CommandLineOption kSoftwareOpenGlOption;   // "--software-opengl"
