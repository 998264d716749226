#pragma once

#include <cstdint>

class QThread;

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

    // A time given in milliseconds since 1970 as UTC text with milliseconds,
    // "2026-12-12T16:11:19.123Z" (24 characters and a zero), without
    // touching the C library's time zone state: usable in a hook.
    static constexpr int kUtcTimeTextSize = 25;
    static void utcTimeText(int64_t msSinceEpoch, char (&text)[kUtcTimeTextSize]);
    // The current time, as above.
    static void nowUtcTimeText(char (&text)[kUtcTimeTextSize]);

    // A stack overflow can only be reported on a thread that has a separate
    // stack for the handler. Gives the calling thread one (once: later calls
    // return at once, and a stack someone else set up is left as it is);
    // it is given back when the thread ends. Every thread the application
    // starts calls this before its work, through prepareOnStart or by
    // itself (pool jobs).
    static void useAlternateStack();
    // Makes the thread call useAlternateStack as it starts, before run().
    static void prepareOnStart(QThread* thread);
    // Whether the calling thread has a handler stack.
    static bool hasAlternateStack();
};
