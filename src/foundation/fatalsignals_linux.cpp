#include "fatalsignals.h"

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <execinfo.h>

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
