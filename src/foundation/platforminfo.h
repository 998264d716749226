#pragma once

#include <QString>

// What the desktop session is, read once from the environment.
class PlatformInfo
{
public:
    static const PlatformInfo& instance();

    int sessionType() const { return m_sessionType; } // 1 X11, 2 Wayland, 0 other
    int desktop() const { return m_desktop; }         // 2 KDE, 1 GNOME, 0 other
    int gnomeVersion() const { return m_gnomeVersion; }

    bool isWayland() const { return m_sessionType == 2; }
    bool isGnome() const { return m_desktop == 1; }
    // No tray limitation is detected on this platform.
    bool isTrayUnsupported() const { return false; }

    // Writes "OS:" and the operating system's text to the info log.
    void logOs() const;

    // Builds the description from the given environment texts and files;
    // instance() uses the real environment and system files.
    static PlatformInfo describe(const QString& sessionTypeVariable, const QString& currentDesktopVariable,
                                 const QString& gnomeVersionFile, const QString& gnomeShellProgram);

private:
    PlatformInfo() = default;

    int m_sessionType = 0;
    int m_desktop = 0;
    int m_gnomeVersion = -1;
};
