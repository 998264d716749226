#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// Runs a piece of a test in a fresh process: the test executable starts
// itself again and runs only the named child case. Needed where the code
// under test caches something once per process (environment overrides,
// signal handlers) or is expected to crash.
//
//   VELQUOR_CHILD_CASE(stagingHosts) { ...; CHILD_VERIFY(x == y); return 0; }
//   const ChildResult r = ChildProcess::run("stagingHosts", env);
//   QCOMPARE(r.exitCode, 0);
struct ChildResult
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray output; // standard output and standard error together
};

class ChildProcess
{
public:
    using Case = std::function<int()>;

    static ChildResult run(const QString& caseName,
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                           int timeoutMs = 60000, const QStringList& arguments = QStringList());

    // Starts the named case in `process` without waiting for it, for cases
    // that run side by side or talk with the test while they run.
    static void start(QProcess& process, const QString& caseName,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      const QStringList& arguments = QStringList());

    // Registration, used by VELQUOR_CHILD_CASE.
    static bool registerCase(const char* name, Case body);

    // Called by the test main: the case this process was started for, or
    // nothing when it is the parent.
    static QString requestedCase();
    static int runRequestedCase();
};

#define VELQUOR_CHILD_CASE(name)                                                                        \
    static int childCase_##name();                                                                      \
    static const bool childCaseRegistered_##name = ChildProcess::registerCase(#name, childCase_##name); \
    static int childCase_##name()

#define CHILD_VERIFY(condition)                                                                     \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            fprintf(stderr, "CHILD_VERIFY failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            return 1;                                                                               \
        }                                                                                           \
    } while (false)

#define CHILD_COMPARE(actual, expected)                                                                \
    do {                                                                                               \
        if (!((actual) == (expected))) {                                                               \
            fprintf(stderr, "CHILD_COMPARE failed: %s == %s (%s:%d)\n", #actual, #expected, __FILE__, \
                    __LINE__);                                                                         \
            return 1;                                                                                  \
        }                                                                                              \
    } while (false)
