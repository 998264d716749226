/*
 * Reports a deadly signal on standard error from inside its handler, then lets the signal end the
 * process. install() registers onSignal, which builds its line piece by piece through put() and
 * putNumber(), using stack buffers only, since the heap may be locked or broken at that moment. A
 * stack trace is added for faults, after the line about the sender.
 */
#include "signalreport.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

// Only async-signal-safe calls from here on.

void put(const char* text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// The digits of a number in the given base, written backwards into the
// buffer's end; returns where they start.
char* digitsOf(unsigned long value, unsigned base, char* buffer, size_t size)
{
    // Filled from the end: 255 in base 16 puts 'f', then 'f' before it, and returns the address of
    // "ff".
    char* at = buffer + size - 1;
    *at = '\0';
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && at > buffer);
    return at;
}

void putNumber(unsigned long value, unsigned base = 10)
{
    // The longest 64-bit number has 20 decimal digits, so 24 bytes hold it with its terminator.
    char buffer[24];
    if (base == 16)
        put("0x");
    put(digitsOf(value, base, buffer, sizeof(buffer)));
}

// The sender's name as "/proc/<pid>/comm" gives it, without its newline.
void putProcessName(pid_t pid)
{
    char number[24];
    char path[48] = "/proc/";
    std::strcat(path, digitsOf(static_cast<unsigned long>(pid), 10, number, sizeof(number)));
    std::strcat(path, "/comm");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        put("gone");
        return;
    }
    // One byte is held back from the read for the terminator set below.
    char name[64];
    const ssize_t length = ::read(fd, name, sizeof(name) - 1);
    ::close(fd);
    if (length <= 0) {
        put("?");
        return;
    }
    name[length] = '\0';
    if (char* newline = std::strchr(name, '\n'))
        *newline = '\0';
    put(name);
}

bool isFault(int signalNumber)
{
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL || signalNumber == SIGFPE
           || signalNumber == SIGABRT;
}

void onSignal(int signalNumber, siginfo_t* info, void*)
{
    put("\n=== the test process got signal ");
    putNumber(static_cast<unsigned long>(signalNumber));
    put(" (");
    // Gives the name without its prefix ("TERM"), or null for a number it doesn't know.
    put(sigabbrev_np(signalNumber) ? sigabbrev_np(signalNumber) : "?");
    put(")");
    // Codes of 0 or less mark a signal sent by a process, and only then is si_pid read; for a
    // kernel-raised fault si_addr is read instead.
    if (info && info->si_code <= 0) {
        // Sent by a process (kill, raise, abort).
        put(" from process ");
        putNumber(static_cast<unsigned long>(info->si_pid));
        put(" (");
        if (info->si_pid == ::getpid())
            put("itself");
        else
            putProcessName(info->si_pid);
        put(")");
    } else if (info && isFault(signalNumber)) {
        put(" at address ");
        putNumber(reinterpret_cast<unsigned long>(info->si_addr), 16);
    } else {
        put(" from the kernel");
    }
    put(" ===\n");
    if (isFault(signalNumber)) {
        void* frames[48];
        const int count = backtrace(frames, 48);
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

} // namespace

void SignalReport::install()
{
    // backtrace() loads its unwinder on first use: not in the handler.
    void* frames[4];
    backtrace(frames, 4);

    struct sigaction action {};
    action.sa_sigaction = onSignal;
    // With SA_RESETHAND a second fault inside the handler meets the default action instead of
    // entering the handler again.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
        sigaction(signalNumber, &action, nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers report faults themselves.
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
#endif
}
