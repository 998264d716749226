#pragma once

#include <QFile>
#include <QString>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// A listener of another user (nobody) on a local socket path, in a forked
// child that only makes system calls; killed with the scope. The child binds
// the path before it gives up its user (so the path may lie in a folder of
// this user's alone, as the instance socket does) and listens as the other
// user, whose credentials are what a connecting process then sees. Needs
// root (as in CI).
class ForeignListener
{
public:
    static constexpr uid_t kOtherUser = 65534; // nobody

    explicit ForeignListener(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, native.constData(), sizeof(address.sun_path) - 1);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
                ::_exit(3);
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(2);
            if (::listen(fd, 8) != 0)
                ::_exit(3);
            if (::write(ready[1], "1", 1) != 1)
                ::_exit(4);
            for (;;)
                ::accept(fd, nullptr, nullptr); // keeps every connection open
        }
        ::close(ready[1]);
        char byte = 0;
        m_listening = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignListener()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool isListening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};
