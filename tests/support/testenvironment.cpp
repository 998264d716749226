#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir* temporaryHome()
{
    // Deliberately leaked until exit: the folder must outlive every object
    // that may still write a log or a setting while the process winds down.
    static QTemporaryDir* dir = nullptr;
    return dir ? dir : (dir = new QTemporaryDir(QDir::tempPath() + "/velquor-test-XXXXXX"));
}

void removeHomeAtExit()
{
    delete temporaryHome();
}

void setPath(const char* variable, const QString& path)
{
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

void TestEnvironment::prepare(const char* argv0)
{
    Q_UNUSED(argv0);
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsSet("VELQUOR_CHILD_CASE")) {
        // A child case runs in the home its parent gave it (inherited or
        // chosen by the test), so the two can look at the same files.
        setApplicationNames();
        return;
    }
    QTemporaryDir* dir = temporaryHome();
    if (!dir->isValid())
        qFatal("cannot create a temporary home for the test");
    std::atexit(removeHomeAtExit);

    const QString root = dir->path();
    setPath("HOME", root);
    setPath("XDG_CONFIG_HOME", root + "/.config");
    setPath("XDG_DATA_HOME", root + "/.local/share");
    setPath("XDG_CACHE_HOME", root + "/.cache");
    setPath("XDG_STATE_HOME", root + "/.local/state");
    // The runtime folder holds per-user sockets (the single-instance guard):
    // each test process gets its own, private as the real one is.
    setPath("XDG_RUNTIME_DIR", root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setApplicationNames();
}

QString TestEnvironment::home()
{
    return qEnvironmentVariable("HOME");
}

void TestEnvironment::setApplicationNames()
{
    QCoreApplication::setApplicationName("Velquor Test");
    QCoreApplication::setOrganizationName("Velquor Test");
    QCoreApplication::setOrganizationDomain("velquor.example");
}
