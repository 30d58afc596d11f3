/*
 * Converts between std::string and Delphi strings, whose pointer addresses the first character,
 * just past a 12-byte header. AssignHostString completes the new block before it touches the
 * variable, then hands the old string to ReleaseHostString. Freeing relies on
 * InstallSharedMemoryManager having succeeded earlier, as it looks up the release function.
 */
#include "library/dll/host_string.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "library/dll/shared_heap.h"

namespace vexo::dll {

namespace {

constexpr std::size_t kHeaderSize = sizeof(VexoAnsiStrRec);
static_assert(kHeaderSize == 12, "a Delphi AnsiString header has 12 bytes");
static_assert(offsetof(VexoAnsiStrRec, codePage) == 0 && offsetof(VexoAnsiStrRec, elemSize) == 2 &&
                  offsetof(VexoAnsiStrRec, refCount) == 4 && offsetof(VexoAnsiStrRec, length) == 8,
              "header fields at -12, -10, -8 and -4");

VexoAnsiStrRec* Header(char* s) { return reinterpret_cast<VexoAnsiStrRec*>(s - kHeaderSize); }

std::int32_t LengthOf(const char* s) {
    std::int32_t length;
    std::memcpy(&length, s - sizeof(std::int32_t), sizeof length);
    return length;
}

}  // namespace

std::string ReadHostString(const char* s) {
    if (s == nullptr) return {};
    const std::int32_t length = LengthOf(s);
    // A negative length, cast to size_t, would become a huge count.
    if (length <= 0) return {};
    return std::string(s, static_cast<std::size_t>(length));
}

bool AssignHostString(VexoAnsiString* variable, const std::string& bytes, std::uint16_t codePage) noexcept {
    char* fresh = nullptr;
    if (!bytes.empty()) {
        // Header, bytes and final zero together must fit a signed 32-bit size: 2147483647 - 12 - 1
        // = 2147483634.
        constexpr std::size_t kMaxLength =
            static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kHeaderSize - 1;
        if (bytes.size() > kMaxLength) return false;
        // For "abc" this is 12 + 3 + 1 = 16 bytes, with the host's pointer at offset 12.
        void* block = SharedGetMem(kHeaderSize + bytes.size() + 1);
        if (block == nullptr) return false;
        const VexoAnsiStrRec header{codePage, 1, 1, static_cast<std::int32_t>(bytes.size())};
        std::memcpy(block, &header, kHeaderSize);
        fresh = static_cast<char*>(block) + kHeaderSize;
        std::memcpy(fresh, bytes.data(), bytes.size());
        fresh[bytes.size()] = '\0';
    }
    // Released only after the variable is overwritten, so it never points at a freed block.
    char* old = *variable;
    *variable = fresh;
    ReleaseHostString(old);
    return true;
}

void ReleaseHostString(char* s) noexcept {
    if (s == nullptr) return;
    std::int32_t* count = &Header(s)->refCount;
    // A constant may lie in read-only memory: it is only ever read.
    if (__atomic_load_n(count, __ATOMIC_ACQUIRE) <= 0) return;
    // Only the thread whose decrement reaches 0 frees, passing the header's address, where the
    // block begins.
    if (__atomic_sub_fetch(count, 1, __ATOMIC_ACQ_REL) == 0) SharedFreeMem(Header(s));
}

}  // namespace vexo::dll
