#include "terminationsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the handlers and the event loop; -1 while none is
// installed. A handler may touch nothing else.
int g_readEnd = -1;
int g_writeEnd = -1;
volatile sig_atomic_t g_pending = 0;

void onSignal(int signalNumber)
{
    if (g_pending) {
        // Asked again before the event loop came to the first request: the
        // program is stuck, and the signal does what it would have done.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    g_pending = 1;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    while (::write(g_writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    ::close(g_readEnd);
    ::close(g_writeEnd);
    g_readEnd = g_writeEnd = -1;
    g_pending = 0;
}

bool TerminationSignals::install()
{
    if (m_installed || g_readEnd >= 0)
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning().noquote() << "[TerminationSignals] No pipe for the termination signals:" << qt_error_string(errno);
        return false;
    }
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_installed = true;
    return true;
}

void TerminationSignals::onReadable()
{
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_readEnd, &byte, 1) == 1)
        last = byte;
    if (last != 0)
        emit requested(last);
}
