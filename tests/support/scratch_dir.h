// A fresh folder per test, removed afterwards, with small file helpers. Paths are relative to
// nothing: every helper takes and returns full paths in the folder's own form ("/" natively,
// "\" on Windows).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vexo::test {

class ScratchDir {
public:
    ScratchDir() {
        // Test processes run side by side and may read the same clock: a name is taken only by
        // the mkdir that makes the folder, never by finding it there.
        static std::atomic<unsigned> serial{0};
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (;;) {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            root_ = temp / ("vexo_" + std::to_string(stamp) + "_" + std::to_string(serial++));
            if (std::filesystem::create_directory(root_)) break;
        }
    }
    ~ScratchDir() {
        std::error_code ec;
        // Read-only files left by a test would stop the removal.
        for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The full path of `name` inside the folder, as an 8-bit string.
    std::string Path(const std::string& name = "") const {
        return name.empty() ? root_.string() : (root_ / name).string();
    }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace vexo::test
