#include "fuzzsupport.h"

#include "metatypes.h"
#include "testenvironment.h"

#include <QFileInfo>
#include <QApplication>

namespace {

void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

namespace fuzz {

void initialize()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The readers of stored files write through QSaveFile, which syncs to
    // disk: in memory, a fuzzer runs many times faster.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    TestEnvironment::prepare("fuzz");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a target sends may leave this machine.
    qputenv("VELQUOR_GATEWAY_URL", "http://127.0.0.1:9");
    qputenv("VELQUOR_ACCOUNTS_URL", "http://127.0.0.1:9");
    static int argc = 1;
    static char name[] = "velquor-fuzz";
    static char* argv[] = {name, nullptr};
    // Lives as long as the process: inputs are read one after the other.
    // Widgets too (the login pages read their own replies).
    new QApplication(argc, argv);
    TestEnvironment::setApplicationNames();
    metatypes::registerValueTypes();
    if (qEnvironmentVariableIntValue("VELQUOR_FUZZ_LOG") == 0)
        qInstallMessageHandler(dropMessage);
}

} // namespace fuzz
