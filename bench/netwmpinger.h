#pragma once
// How long the program's GUI thread keeps a person waiting, seen from
// outside: _NET_WM_PING round trips to one of its windows, as a window
// manager sends them to tell a hung program. The program's toolkit answers
// each ping on its GUI thread, to the root window; while that thread is busy
// the ping waits, so a ping's round trip is the rest of the stall it met.
// Pings go one after the other, a short gap apart, on a thread and a
// connection of their own; each is kept with the monotonic time it left
// (the clock of the program's "clock: N" log lines).
//
// A ping also waits while the machine runs neither the program nor the X
// server (an idle toolkit program on this machine meets a wait over 16 ms
// a few times a minute). Given the program's pid, each ping keeps the CPU
// time its GUI thread (the main thread) ran meanwhile: a wait that is the
// program's own work has it near the wait.
#include "xcbwindows.h"

#include <QString>
#include <QVector>

#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

class NetWmPinger
{
public:
    struct Ping
    {
        double sentMs = 0;    // monotonic
        double roundTrip = 0; // ms; the time waited so far while unanswered
        bool answered = false;
        double guiCpu = 0; // ms the GUI thread ran during the wait
    };

    // Pings the top-level window of this title (mapped or not) on the display.
    NetWmPinger(const QString& display, const QByteArray& windowTitle, qint64 pid = 0, int gapMs = 2)
        : m_display(display.toLatin1()), m_title(windowTitle), m_gapMs(gapMs),
          m_schedstat(pid > 0 ? QByteArray("/proc/") + QByteArray::number(pid) + "/task/" +
                                    QByteArray::number(pid) + "/schedstat"
                              : QByteArray())
    {
    }
    ~NetWmPinger() { stop(); }
    NetWmPinger(const NetWmPinger&) = delete;
    NetWmPinger& operator=(const NetWmPinger&) = delete;

    static double nowMs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }

    // Finds the window and starts pinging it; false when there is none.
    bool start()
    {
        stop();
        m_connection = xcb_connect(m_display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_window = xcbwindows::findWindowNamed(m_connection, m_root, m_title, 2);
        if (!m_window)
            return false;
        m_protocols = xcbwindows::internAtom(m_connection, "WM_PROTOCOLS");
        m_ping = xcbwindows::internAtom(m_connection, "_NET_WM_PING");
        // The answer goes to the root window for whoever listens to its
        // structure (a window manager listens there anyway).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pings.clear();
        }
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    // Every ping so far; one still unanswered last, with the time it has waited.
    QVector<Ping> pings() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QVector<Ping> all = m_pings;
        if (m_outstanding.sentMs > 0)
            all.append({m_outstanding.sentMs, nowMs() - m_outstanding.sentMs, false, 0});
        return all;
    }

    // The ping that waited longest of those that left between the two
    // times, and the one during which the GUI thread ran longest.
    Ping longestBetween(double fromMs, double toMs, bool byGuiCpu = false) const
    {
        Ping longest;
        for (const Ping& ping : pings())
            if (ping.sentMs >= fromMs && ping.sentMs <= toMs &&
                (byGuiCpu ? ping.guiCpu > longest.guiCpu : ping.roundTrip > longest.roundTrip))
                longest = ping;
        return longest;
    }

    // The waits over `overMs` of pings that left between the two times,
    // longest first.
    QVector<Ping> stallsBetween(double fromMs, double toMs, double overMs) const
    {
        QVector<Ping> found;
        for (const Ping& ping : pings())
            if (ping.sentMs >= fromMs && ping.sentMs <= toMs && ping.roundTrip > overMs)
                found.append(ping);
        std::sort(found.begin(), found.end(),
                  [](const Ping& a, const Ping& b) { return a.roundTrip > b.roundTrip; });
        return found;
    }

    // When the program became quiet after `fromMs`: the first moment from
    // which every ping for `quietMs` came back within `withinMs`, or waited
    // longer while the GUI thread hardly ran (the machine's wait, not the
    // program's, where the pid is known); 0 while it has not been quiet
    // that long. A ping on its way counts once it has waited longer. Asked
    // over and over while pinging: it reads the newest pings back to the
    // last long one and copies nothing.
    double quietSince(double fromMs, double quietMs, double withinMs) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double last = 0;
        if (m_outstanding.sentMs > 0) {
            if (nowMs() - m_outstanding.sentMs > withinMs)
                return 0;
            last = m_outstanding.sentMs;
        }
        double since = 0;
        for (auto it = m_pings.crbegin(); it != m_pings.crend() && it->sentMs >= fromMs; ++it) {
            if (it->roundTrip > withinMs && (m_schedstat.isEmpty() || it->guiCpu > kHardlyRunMs))
                break;
            since = it->sentMs;
            last = std::max(last, it->sentMs);
        }
        return since > 0 && last - since >= quietMs ? since : 0;
    }

private:
    // A GUI thread that ran this little during a wait did not cause it.
    static constexpr double kHardlyRunMs = 1.0;

    // The GUI thread's CPU time so far, ms (0 without a pid).
    double guiCpuMs() const
    {
        if (m_schedstat.isEmpty())
            return 0;
        FILE* file = fopen(m_schedstat.constData(), "r");
        if (!file)
            return 0;
        unsigned long long ns = 0;
        const int read = fscanf(file, "%llu", &ns);
        fclose(file);
        return read == 1 ? double(ns) / 1e6 : 0;
    }

    void run()
    {
        uint32_t serial = 0;
        const int fd = xcb_get_file_descriptor(m_connection);
        while (m_running) {
            ++serial;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = m_window;
            message.type = m_protocols;
            message.data.data32[0] = m_ping;
            message.data.data32[1] = serial; // the timestamp field, echoed back
            message.data.data32[2] = m_window;
            const double cpuBefore = guiCpuMs();
            const double sent = nowMs();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_outstanding = {sent, 0, false, 0};
            }
            xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(m_connection);
            bool answered = false;
            while (m_running && !answered) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                        answered =
                            answered || (reply->data.data32[0] == m_ping && reply->data.data32[1] == serial);
                    }
                    free(event);
                }
                if (xcb_connection_has_error(m_connection)) {
                    m_running = false;
                    break;
                }
                if (!answered) {
                    pollfd wait{fd, POLLIN, 0};
                    ::poll(&wait, 1, 20);
                }
            }
            const double back = nowMs();
            const double cpu = guiCpuMs() - cpuBefore;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_outstanding = Ping();
                if (answered)
                    m_pings.append({sent, back - sent, true, cpu});
            }
            if (m_gapMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_gapMs));
        }
    }

    QByteArray m_display;
    QByteArray m_title;
    int m_gapMs;
    QByteArray m_schedstat;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QVector<Ping> m_pings;
    Ping m_outstanding;
};
