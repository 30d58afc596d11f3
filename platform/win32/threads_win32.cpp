// The Win32 backend's threads (platform::Thread): _beginthreadex with stacks of
// Thread::StackBytes.
#include <process.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace vexo::platform {

struct Thread::Impl {
    Entry entry;
    void* argument;
    HANDLE handle = nullptr;
};

namespace {

unsigned __stdcall RunThread(void* impl) {
    const auto& thread = *static_cast<const Thread::Impl*>(impl);
    thread.entry(thread.argument);
    return 0;
}

}  // namespace

// _beginthreadex rather than CreateThread, so that the C run time sets up what it keeps for the
// thread; the stack size is a reservation, committed as the thread uses it.
std::optional<Thread> Thread::Start(Entry entry, void* argument) {
    auto impl = std::make_unique<Impl>(Impl{entry, argument});
    const std::uintptr_t handle = ::_beginthreadex(nullptr, static_cast<unsigned>(StackBytes), RunThread, impl.get(),
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return std::nullopt;
    impl->handle = reinterpret_cast<HANDLE>(handle);
    return Thread(std::move(impl));
}

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread::~Thread() { Join(); }

void Thread::Join() noexcept {
    if (!impl_ || !impl_->handle) return;
    ::WaitForSingleObject(impl_->handle, INFINITE);
    ::CloseHandle(impl_->handle);
    impl_->handle = nullptr;
}

}  // namespace vexo::platform
