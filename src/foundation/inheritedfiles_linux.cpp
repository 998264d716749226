/*
 * Walks the process's own descriptor table, sets the close-on-exec flag on the open descriptors
 * above standard error that lack it, and remembers their numbers. Handing on clears the flag on
 * just those numbers, so it has an effect only after the first step has run in the same process.
 */
#include "inheritedfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace inheritedfiles {

namespace {

std::vector<int>& kept()
{
    static std::vector<int> descriptors;
    return descriptors;
}

} // namespace

void keepFromChildren()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    // The listing also shows the descriptor it is read through, which is closed at the end and
    // must not be remembered.
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own)
            continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        // One that already had the flag stays out of the list, so handing on never exposes it.
        if (flags < 0 || (flags & FD_CLOEXEC))
            continue;
        if (::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) == 0)
            kept().push_back(int(fd));
    }
    ::closedir(folder);
}

void passToNextInstance()
{
    for (const int fd : kept()) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
}

} // namespace inheritedfiles
