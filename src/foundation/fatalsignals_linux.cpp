#include "fatalsignals.h"

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxHooks = 4;

std::array<std::atomic<FatalSignals::Hook>, kMaxHooks> hooks{};
struct sigaction previousActions[kSignals.size()];
bool installed = false;
QMutex installMutex;

void restorePrevious(int signalNumber)
{
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == signalNumber) {
            sigaction(signalNumber, &previousActions[i], nullptr);
            return;
        }
    }
    signal(signalNumber, SIG_DFL);
}

void onFatalSignal(int signalNumber)
{
    for (auto& slot : hooks) {
        if (FatalSignals::Hook hook = slot.load())
            hook(signalNumber);
    }
    restorePrevious(signalNumber);
    // The signal is blocked while this handler runs: it is delivered again,
    // with the restored action, as soon as the handler returns.
    raise(signalNumber);
}

void installHandlers()
{
    // Stack overflows land here too: give the handler a stack of its own.
    static char* alternateStack = nullptr;
    if (!alternateStack) {
        const size_t size = 64 * 1024;
        alternateStack = static_cast<char*>(std::malloc(size));
        if (alternateStack) {
            stack_t stack{};
            stack.ss_sp = alternateStack;
            stack.ss_size = size;
            sigaltstack(&stack, nullptr);
        }
    }
    // backtrace() loads its unwinder on first use; do that now, not in the
    // handler.
    void* frames[4];
    backtrace(frames, 4);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &action, &previousActions[i]);
    installed = true;
}

void uninstallHandlers()
{
    for (size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &previousActions[i], nullptr);
    installed = false;
}

} // namespace

bool FatalSignals::addHook(Hook hook)
{
    if (!hook)
        return false;
    QMutexLocker lock(&installMutex);
    for (auto& slot : hooks) {
        if (slot.load() == hook)
            return false;
    }
    for (auto& slot : hooks) {
        if (!slot.load()) {
            slot.store(hook);
            if (!installed)
                installHandlers();
            return true;
        }
    }
    return false;
}

void FatalSignals::removeHook(Hook hook)
{
    QMutexLocker lock(&installMutex);
    bool any = false;
    for (auto& slot : hooks) {
        if (slot.load() == hook)
            slot.store(nullptr);
        any = any || slot.load();
    }
    if (!any && installed)
        uninstallHandlers();
}

bool FatalSignals::isInstalled()
{
    QMutexLocker lock(&installMutex);
    return installed;
}

void FatalSignals::writeText(int fd, const char* text, unsigned long size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        size -= static_cast<unsigned long>(written);
    }
}

void FatalSignals::writeNumber(int fd, long value)
{
    char digits[24];
    int count = 0;
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (value < 0)
        digits[count++] = '-';
    char text[24];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    writeText(fd, text, static_cast<unsigned long>(count));
}
