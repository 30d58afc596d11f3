// The new file of an in-place operation holds the result, which may be the plain text of a
// secret: until it is complete and has taken the source's attributes it is readable by its
// owner only, and an unnamed one cannot be reached by any name before that; the file that
// replaces the source carries the source's permission bits. POSIX only: the Win32 backend has
// attributes, no permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/crypt_unit.h"
#include "platform/fault_injection.h"
#include "reliability/known_files.h"
#include "support/scratch_dir.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;
using platform::faults::Call;

struct ModeCase {
    const char* name;
    unsigned mode;  // of the source
    bool encrypt;
    bool named;  // the new file is named from the start (no unnamed files)
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class TemporaryFileMode : public ::testing::TestWithParam<ModeCase> {};

// Stops at every call into the platform layer and looks at the temporary file, if there is one.
TEST_P(TemporaryFileMode, OwnerOnlyWhileItLivesThenTheSourcesMode) {
    const ModeCase& c = GetParam();
    test::ScratchDir dir;
    const std::string s = dir.Path("secret.cfg");
    const test::KnownFile known = test::MakeKnownFile(3000);
    test::WriteFile(s, c.encrypt ? known.plain : known.cipher);
    fs::permissions(s, static_cast<fs::perms>(c.mode), fs::perm_options::replace);
    const mode_t savedMask = ::umask(0);  // the widest default, so nothing but the code restricts the mode

    struct Stop {
        platform::faults::Facility facility;
        unsigned mode;
        bool carried;  // the attributes were given before this call
    };
    std::vector<Stop> seen;  // at each call while a temporary file was there
    bool carried = false;
    platform::faults::SetObserver([&](std::uint64_t, const Call& call) {
        for (const auto& e : fs::directory_iterator(dir.Root())) {
            if (e.path().filename().string().rfind("tmp_", 0) != 0) continue;
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0) seen.push_back({call.facility, st.st_mode & 07777u, carried});
        }
        if (call.facility == platform::faults::Facility::CarryOver) carried = true;
    });
    platform::faults::RefuseUnnamedFiles(c.named);
    platform::faults::Arm(0);
    const bool ok = c.encrypt ? CommonEncryptFile(s.c_str(), s.c_str(), test::kKnownKey.c_str(), true)
                              : CommonDecryptFile(s.c_str(), s.c_str(), test::kKnownKey.c_str(), true);
    platform::faults::Disarm();
    platform::faults::SetObserver({});
    platform::faults::RefuseUnnamedFiles(false);
    ::umask(savedMask);

    ASSERT_TRUE(ok);
    ASSERT_TRUE(carried);
    EXPECT_EQ(test::ReadFile(s), c.encrypt ? known.cipher : known.plain);
    // A named file is there from its creation on: owner-only through the writes up to the
    // attributes, then with the source's mode. An unnamed one shows only once it has its name.
    ASSERT_FALSE(seen.empty());
    if (c.named) {
        EXPECT_GE(seen.size(), 3u);
        EXPECT_FALSE(seen.front().carried);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const char* at = platform::faults::FacilityName(seen[i].facility);
        EXPECT_EQ(seen[i].mode, seen[i].carried ? c.mode : 0600u) << "at " << at << ", stop " << i;
        if (!c.named) {
            EXPECT_TRUE(seen[i].carried) << "an unnamed file showed at " << at;
        }
    }
    EXPECT_EQ(seen.back().facility, platform::faults::Facility::ReplaceFile) << "the last call that sees the file";
    struct stat st {};
    ASSERT_EQ(::stat(s.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the result has the source's mode";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TemporaryFileMode,
    ::testing::Values(ModeCase{"Private", 0600, true, false}, ModeCase{"GroupReadable", 0640, true, false},
                      ModeCase{"WorldReadable", 0644, false, false}, ModeCase{"GroupWritable", 0660, false, false},
                      ModeCase{"OthersOnly", 0604, true, false}, ModeCase{"WorldReadableNamed", 0644, false, true},
                      ModeCase{"OthersOnlyNamed", 0604, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo
