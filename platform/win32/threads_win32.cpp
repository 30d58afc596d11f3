// The Win32 backend's threads (platform::Thread): threads of the run time's pthreads library
// (winpthreads), as std::thread's are, with stacks of Thread::StackBytes. The library ends its
// own threads through its own exit path; threads that _beginthreadex made and that used it (a
// mutex, a key of libstdc++) are cleaned up by its thread-detach callback instead, and with many
// of them a process now and then hung at exit, in the key lock that libstdc++'s exit-time
// pthread_key_delete takes (about 1 run in 25 of the batch tests under Wine on a busy machine).
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

struct Thread::Impl {
    Entry entry;
    void* argument;
    pthread_t thread{};
    bool joinable = false;
};

namespace {

void* RunThread(void* impl) {
    const auto& thread = *static_cast<const Thread::Impl*>(impl);
    thread.entry(thread.argument);
    return nullptr;
}

}  // namespace

std::optional<Thread> Thread::Start(Entry entry, void* argument) {
    auto impl = std::make_unique<Impl>(Impl{entry, argument});
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0) {
        errno = error;
        return std::nullopt;
    }
    ::pthread_attr_setstacksize(&attributes, StackBytes);
    const int error = ::pthread_create(&impl->thread, &attributes, RunThread, impl.get());
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        errno = error;
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::nullopt;
    }
    impl->joinable = true;
    return Thread(std::move(impl));
}

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread::~Thread() { Join(); }

void Thread::Join() noexcept {
    if (!impl_ || !impl_->joinable) return;
    ::pthread_join(impl_->thread, nullptr);
    impl_->joinable = false;
}

}  // namespace vexo::platform
