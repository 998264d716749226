#pragma once

// The process's fatal-signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT), shared by everything that wants to write something when the
// process dies. A hook runs inside the signal handler, so it may use only
// async-signal-safe calls on data it prepared beforehand. After the hooks
// the handler puts back the action that was there before the first hook was
// added (normally the default one) and raises the signal again.
class FatalSignals
{
public:
    using Hook = void (*)(int signalNumber);

    // Installs the handlers with the first hook; false when all places for
    // hooks are taken or the hook is already there.
    static bool addHook(Hook hook);
    // Restores the earlier actions once the last hook is gone.
    static void removeHook(Hook hook);
    static bool isInstalled();

    // Async-signal-safe writing for hooks: all of the bytes (retrying after
    // interruptions), and a number in decimal.
    static void writeText(int fd, const char* text, unsigned long size);
    static void writeNumber(int fd, long value);
};
