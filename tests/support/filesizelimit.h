#pragma once

#include <sys/resource.h>
#include <csignal>

// Makes every later write of this process fail once a file would grow past
// `bytes`: the write returns short or with EFBIG instead of the process being
// killed by SIGXFSZ. For child cases (ChildProcess) that must see a disk fill
// up midway; works as root, where permissions stop nothing.
inline bool limitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
