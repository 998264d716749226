#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// An X server of the test's own (Xvfb) at a free display number, for tests
// that change what every client of a display shares (the key map) or that
// start whole programs on a desktop. Stopped with the object. While no
// client is connected the server starts afresh, so each child run on it
// finds the default key map.
class OwnXDisplay
{
public:
    explicit OwnXDisplay(const QString& screen = QStringLiteral("1280x800x24"));
    ~OwnXDisplay();
    OwnXDisplay(const OwnXDisplay&) = delete;
    OwnXDisplay& operator=(const OwnXDisplay&) = delete;

    bool isUp() const { return m_xvfb.state() == QProcess::Running; }
    QString name() const { return m_name; } // ":123"
    // The test's environment with DISPLAY set to this server.
    QProcessEnvironment environment() const { return m_env; }

    // Runs a program on this display to its end: its exit code, -1 when it
    // crashed or did not finish; output and errors together in `output`.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) const;

private:
    QString m_name;
    QProcess m_xvfb;
    QProcessEnvironment m_env;
};
