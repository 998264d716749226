/*
 * Runs registered hooks when one of five fatal signals arrives, then raises the signal again under
 * the action that was in force before. addHook and removeHook change the slots under a mutex, and
 * the first and last hook bring the handlers in and out. The handler reads the slots as atomics,
 * since it must not wait for a lock. A stack overflow leaves no room to run it, so a thread can be
 * given a handler stack, owned by a thread_local object.
 */
#include "fatalsignals.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxHooks = 4;

// Null marks a free slot. Atomic because a signal on one thread may read a slot while another
// thread changes it.
std::array<std::atomic<FatalSignals::Hook>, kMaxHooks> hooks{};
// Entry i belongs to kSignals[i] and is filled by installHandlers.
struct sigaction previousActions[kSignals.size()];
bool installed = false;
QMutex installMutex;

// Without this step the signal raised again would enter onFatalSignal once more, endlessly. The
// default action serves a number that is not in kSignals.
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

// The handler stack of one thread: mapped with an inaccessible page below
// it, so a handler that runs out of it stops there instead of writing over
// other memory; taken back and unmapped when the thread ends.
class AlternateStack
{
public:
    void setUp()
    {
        if (m_memory)
            return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return; // set up by someone else (a library, a sanitizer): theirs stays
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t size = 64 * 1024;
#ifdef _SC_SIGSTKSZ
        // Four times the system's suggested size counts only when it exceeds 64 KiB: 20000 gives
        // 80000, while 8192 gives 32768 and leaves 65536.
        const long wanted = sysconf(_SC_SIGSTKSZ);
        if (wanted > 0 && static_cast<size_t>(wanted) * 4 > size)
            size = static_cast<size_t>(wanted) * 4;
#endif
        // Rounded up to whole pages: with 4096-byte pages, 80000 becomes 81920.
        size = (size + page - 1) / page * page;
        void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        // Stacks grow downwards, so the lowest page is the guard and the usable stack starts one
        // page above the mapping.
        mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, size + page);
            return;
        }
        // Set only once the stack is in use, so the destructor never switches off a stack that
        // this object did not set up.
        m_memory = memory;
        m_size = size + page;
    }
    bool isSetUp() const { return m_memory; }
    ~AlternateStack()
    {
        if (!m_memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Switched off before unmapping, or a signal in between would run its handler on memory
        // that is gone.
        sigaltstack(&off, nullptr);
        munmap(m_memory, m_size);
    }

private:
    void* m_memory = nullptr;
    size_t m_size = 0;
};

thread_local AlternateStack threadStack;

void installHandlers()
{
    // Stack overflows land here too: the handler needs a stack of its own
    // on every thread (the others get theirs as they start).
    FatalSignals::useAlternateStack();
    // backtrace() loads its unwinder on first use; do that now, not in the
    // handler.
    void* frames[4];
    backtrace(frames, 4);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_ONSTACK the kernel would ignore the alternate stack and run the handler on the
    // overflowed one.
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
    // All slots are searched for a duplicate before one is taken, because removals leave gaps:
    // with an empty slot 0 and the hook in slot 1, stopping at the gap would register it twice.
    for (auto& slot : hooks) {
        if (slot.load() == hook)
            return false;
    }
    for (auto& slot : hooks) {
        if (!slot.load()) {
            // Stored before the handlers go in, so that a signal arriving right after finds the
            // hook.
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
        // Checked after the slot is cleared, so only the remaining hooks count.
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
        // write may take only part of the bytes; the loop then goes on with the rest. An error
        // other than an interruption drops what is left.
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
    // Negated as unsigned, because the smallest long has no positive counterpart.
    unsigned long rest = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Runs at least once, so zero gives "0". Digits come lowest first: -305 is collected as "503-"
    // and then reversed.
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

void FatalSignals::useAlternateStack()
{
    threadStack.setUp();
}

void FatalSignals::prepareOnStart(QThread* thread)
{
    // The started signal is emitted in the new thread, and a direct connection runs the call
    // there. A queued one would give the stack to the thread the QThread object lives in.
    QObject::connect(thread, &QThread::started, thread, &FatalSignals::useAlternateStack, Qt::DirectConnection);
}

bool FatalSignals::hasAlternateStack()
{
    // Asks the system, not threadStack, so a stack set up by someone else counts too.
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

namespace {

// Pads with zeros and writes no terminator: 7 with count 3 gives "007". The value must not be
// negative.
void putDigits(char* at, int64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

void FatalSignals::utcTimeText(int64_t msSinceEpoch, char (&text)[kUtcTimeTextSize])
{
    constexpr int64_t msPerDay = 86400000;
    int64_t days = msSinceEpoch / msPerDay;
    int64_t msOfDay = msSinceEpoch % msPerDay;
    // Division rounds towards zero, so times before 1970 borrow a day: -1 ms becomes day -1 and
    // 86399999 ms, printed as 23:59:59.999.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar),
    // counted in 400-year eras from 0000-03-01.
    const int64_t shifted = days + 719468;
    // With years starting in March the leap day comes last. For 1970-01-01, shifted is 719468: era
    // 4, day 135080 of it, year 369, day 306, month 10 from March, which gives January 1 of 369 +
    // 1600 + 1.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Kept to four digits, so the text always fits its fixed layout.
    if (year < 0)
        year = 0;
    if (year > 9999)
        year = 9999;

    putDigits(text, year, 4);
    text[4] = '-';
    putDigits(text + 5, month, 2);
    text[7] = '-';
    putDigits(text + 8, day, 2);
    text[10] = 'T';
    putDigits(text + 11, msOfDay / 3600000, 2);
    text[13] = ':';
    putDigits(text + 14, msOfDay / 60000 % 60, 2);
    text[16] = ':';
    putDigits(text + 17, msOfDay / 1000 % 60, 2);
    text[19] = '.';
    putDigits(text + 20, msOfDay % 1000, 3);
    text[23] = 'Z';
    text[24] = '\0';
}

void FatalSignals::nowUtcTimeText(char (&text)[kUtcTimeTextSize])
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    utcTimeText(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000, text);
}
