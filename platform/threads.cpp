// platform::Thread: pthreads with stacks of Thread::StackBytes, on every system. On Windows they
// are threads of the run time's pthreads library (winpthreads), as std::thread's are, so that
// the library ends them through its own exit path: threads of _beginthreadex that used it (a
// mutex, a key of libstdc++) are cleaned up by its thread-detach callback instead, and with many
// of them a process now and then hung at exit in the key lock that libstdc++'s exit-time
// pthread_key_delete takes (about 1 run in 25 of the batch tests under Wine on a busy machine).
#include <pthread.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace vexo::platform {

struct Thread::Impl {
    Entry entry;
    void* argument;
    pthread_t id{};
    bool running = false;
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
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, StackBytes);
        if (error == 0) error = ::pthread_create(&impl->id, &attributes, RunThread, impl.get());
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    impl->running = true;
    return Thread(std::move(impl));
}

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread::~Thread() { Join(); }

void Thread::Join() noexcept {
    if (!impl_ || !impl_->running) return;
    ::pthread_join(impl_->id, nullptr);
    impl_->running = false;
}

}  // namespace vexo::platform
