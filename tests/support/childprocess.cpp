/*
 * Keeps a table of named cases and passes one name through an environment variable to a new copy
 * of the same executable. Both processes fill the table during static initialisation, so the child
 * finds the name its parent asked for. The case's return value travels back as the exit code.
 */
#include "childprocess.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QSettings>

#include <cstdio>

namespace {

const char* const kCaseVariable = "VELQUOR_CHILD_CASE";

QHash<QString, ChildProcess::Case>& cases()
{
    // Built on first use, since cases register from static initialisers of other source files,
    // whose order is not fixed.
    static QHash<QString, ChildProcess::Case> registry;
    return registry;
}

} // namespace

bool ChildProcess::registerCase(const char* name, Case body)
{
    // A name registered twice keeps only the later body.
    cases().insert(QString::fromLatin1(name), std::move(body));
    return true;
}

QString ChildProcess::requestedCase()
{
    return qEnvironmentVariable(kCaseVariable);
}

int ChildProcess::runRequestedCase()
{
    const QString name = requestedCase();
    const auto it = cases().constFind(name);
    if (it == cases().constEnd()) {
        fprintf(stderr, "unknown child case: %s\n", qPrintable(name));
        return 2;
    }
    return (*it)();
}

void ChildProcess::start(QProcess& process, const QString& caseName, const QProcessEnvironment& environment,
                         const QStringList& arguments)
{
    // Settings values still waiting to be written reach the file the child
    // reads: a settings object writes the process's unwritten ones.
    QSettings().sync();
    QProcessEnvironment env = environment;
    // Replaces a name already in the given environment, such as one inherited when a child starts
    // another.
    env.insert(kCaseVariable, caseName);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), arguments);
}

ChildResult ChildProcess::run(const QString& caseName, const QProcessEnvironment& environment, int timeoutMs,
                             const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    start(process, caseName, environment, arguments);

    ChildResult result;
    // Each wait has the full timeout, so 60000 ms can become nearly 120000. On failure exitCode
    // stays -1 and crashed false.
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    return result;
}
