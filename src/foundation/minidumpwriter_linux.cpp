/*
 * Prepares the crash file's path in a plain byte array while the process is healthy and hooks into
 * the fatal signal handling. When a signal arrives, the hook creates the file and writes through
 * raw descriptors, using only what was prepared. The state is global to the process, so one writer
 * at a time is assumed.
 */
#include "minidumpwriter.h"

#include "fatalsignals.h"

#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kDumpName[] = "/velquor-quarvint-tool.dmp";

QString dumpPathText;
// The path as the handler needs it, prepared when the writer is made.
std::array<char, 4096> dumpPathBytes{};
// Tells the handler that the path bytes are complete; it is set after they are copied.
std::atomic<bool> dumpArmed{false};

void writeText(int fd, const char* text)
{
    FatalSignals::writeText(fd, text, std::strlen(text));
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Copies through a stack buffer until the read gives nothing more, since files under /proc do not
// report their length in advance. A source that cannot be opened adds nothing.
void copyFile(int fd, const char* path)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        FatalSignals::writeText(fd, buffer, static_cast<unsigned long>(got));
    }
    ::close(source);
}

void onFatalSignal(int signalNumber)
{
    MiniDumpWriter::writeDump(signalNumber);
}

} // namespace

MiniDumpWriter::MiniDumpWriter(const QString& folder)
{
    dumpPathText = folder + QLatin1String(kDumpName);
    const QByteArray path = QFile::encodeName(dumpPathText);
    // Strictly less leaves room for the closing zero: at most 4095 bytes fit. With a longer path
    // the writer stays unarmed and writeDump() returns 0.
    if (path.size() < static_cast<int>(dumpPathBytes.size())) {
        std::memcpy(dumpPathBytes.data(), path.constData(), static_cast<size_t>(path.size()) + 1);
        dumpArmed = true;
    }
    FatalSignals::addHook(&onFatalSignal);
}

MiniDumpWriter::~MiniDumpWriter()
{
    // The hook goes before the state it relies on is cleared.
    FatalSignals::removeHook(&onFatalSignal);
    dumpArmed = false;
    dumpPathText.clear();
}

QString MiniDumpWriter::dumpPath()
{
    return dumpPathText;
}

int MiniDumpWriter::writeDump(int signalNumber)
{
    if (!dumpArmed.load())
        return 0;
    const int fd = ::open(dumpPathBytes.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    writeText(fd, "Velquor crash dump\nsignal: ");
    FatalSignals::writeNumber(fd, signalNumber);
    writeText(fd, " (");
    writeText(fd, signalName(signalNumber));
    writeText(fd, ")\npid: ");
    FatalSignals::writeNumber(fd, static_cast<long>(::getpid()));
    writeText(fd, "\nthread: ");
    FatalSignals::writeNumber(fd, static_cast<long>(::gettid()));
    writeText(fd, "\n\nbacktrace:\n");
    void* frames[128];
    const int depth = backtrace(frames, 128);
    // Writes straight to the descriptor; backtrace_symbols() would allocate its result, which can
    // hang if the crash happened inside the allocator.
    backtrace_symbols_fd(frames, depth, fd);
    writeText(fd, "\nmemory map:\n");
    copyFile(fd, "/proc/self/maps");
    ::close(fd);
    return 1;
}
