#include "processstartup.h"

#include "application.h"
#include "commandlineoption.h"
#include "crashreportclient.h"
#include "crashreporting.h"
#include "inheritedfiles.h"
#include "logwriter.h"
#include "messageboxes.h"
#include "metatypes.h"
#include "minidumpwriter.h"
#include "applicationfilestightening.h"
#include "privatefiles.h"
#include "appdirs.h"
#include "provider.h"
#include "resourcesinit.h"
#include "startuprecovery.h"
#include "webengineflags.h"

#include <QDesktopWidget>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

namespace startup {

const char* const kOrganisationDomain = "velquor.example";

namespace {

std::function<bool()>& desktopCheck()
{
    static std::function<bool()> instance;
    return instance;
}

bool hasDesktop()
{
    if (desktopCheck())
        return desktopCheck()();
    return QApplication::desktop() != nullptr;
}

// Shuts crash reporting down when main's scope is left, however it is left.
struct CrashReportingGuard
{
    ~CrashReportingGuard() { diagnostics::shutdownCrashReporting(); }
};

QStringList argumentList(int argc, char** argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

void setDesktopCheck(std::function<bool()> check)
{
    desktopCheck() = std::move(check);
}

namespace {

// The web views' pictures are put together in software, unless the
// environment chose otherwise. Through OpenGL, a view that is hidden drops
// its drawing resources and builds them again when it shows, which on a
// desktop without a graphics driver (software OpenGL) costs a quarter of a
// second of a core each time the window comes up with a result, and a
// software OpenGL in the program holds some thirty megabytes once the views
// have shown; the pages are small, and drawing them in software costs next
// to nothing.
//
// Composed in software, nothing in the program draws with OpenGL; the web
// engine would still make an OpenGL context at start, to share with views
// that never use it, and with it load the system's OpenGL (Mesa's software
// rasteriser and LLVM on a desktop without a graphics driver): some fifty
// megabytes held for the life of the program. Without OpenGL on the X
// connection that context is not made.
void composeWebViewsInSoftware()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (qgetenv("QT_QUICK_BACKEND") == "software" && qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

// Everything from the provider on, and its teardown in reverse order: the
// dump writer, the log writer, the application.
int runApplication(int& argc, char** argv)
{
    VelquorAPI::Provider::instance();

    Application app(argc, argv);
    applicationStands();

    // A start that finds another instance running builds no web view and
    // must leave the running instance's profile alone: the web-engine
    // markers are only counted by starts that go on.
    if (app.setupSingleInstance())
        recoverWebEngine();

    if (!hasDesktop()) {
        messageboxes::critical(nullptr, QObject::tr("velquor-quarvint-tool"),
                               QObject::tr("Couldn't detect desktop on this system."));
        return 1;
    }

    LogWriter logWriter(QStringLiteral("velquor"), 14);
    std::unique_ptr<MiniDumpWriter> dumpWriter;
    if (kFullDumpOption.isSet())
        dumpWriter = std::make_unique<MiniDumpWriter>(utils::logsDir());

    const int exitCode = app.run();
    dumpWriter.reset();
    return exitCode;
}

// An exception that ended the program: its text goes to the standard error
// and, while crash reporting still runs, into a fatal event of its own.
void reportUnhandledException(const QString& what)
{
    const QString message = QStringLiteral("Unhandled exception: ") + what;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    CrashReportClient::captureMessage(CrashReportClient::Level::Fatal, QStringLiteral("main"), message);
}

} // namespace

int runProcess(int& argc, char** argv)
{
    inheritedfiles::keepFromChildren();
    QCoreApplication::setApplicationName(QStringLiteral("Velquor Quarvint Tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velquor"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    // Before the first setting is read: reading one parses the whole file,
    // and a stored value of a type not yet registered (the result format,
    // the hotkeys, the image preset) would read as nothing and be written
    // back so by the next change of any setting.
    metatypes::registerValueTypes();
    // The names fix where the settings, data and logs live: from here on
    // they are the user's alone, whatever an earlier run left.
    ApplicationFilesTightening tightening;

    resources::initialize();
    recoverGpu(argumentList(argc, argv));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withOwnPageFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    composeWebViewsInSoftware();

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    diagnostics::initCrashReporting();
    CrashReportingGuard crashReportingGuard;

    // Catching is what makes the objects of runApplication go in order: an
    // exception nobody catches ends the process where it stands.
    try {
        return runApplication(argc, argv);
    } catch (const std::exception& error) {
        reportUnhandledException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        reportUnhandledException(QStringLiteral("of an unknown type"));
    }
    return kUnhandledExceptionExitCode;
}

} // namespace startup
