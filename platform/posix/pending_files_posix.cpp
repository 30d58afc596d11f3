// The POSIX backend of the pending files (platform.h): their deletion from a signal handler,
// and the stop signals held off on a thread while it makes a named file.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vexo::platform {

namespace detail {

void DeletePathNow(const char* path) noexcept { ::unlink(path); }

void PauseBriefly() noexcept {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

}  // namespace detail

static_assert(sizeof(sigset_t) <= 128, "PendingFileGuard::saved_ holds a signal mask");

PendingFileGuard::PendingFileGuard() noexcept {
    ++detail::pending_guards;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, reinterpret_cast<sigset_t*>(saved_));
    if (detail::stopping.load()) {  // the process is ending: no new named file
        --detail::pending_guards;
        for (;;) detail::PauseBriefly();
    }
}

PendingFileGuard::~PendingFileGuard() {
    --detail::pending_guards;
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

}  // namespace vexo::platform
