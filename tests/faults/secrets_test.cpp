// The temporary file of an in-place operation holds the result, which may be the plain text of
// a secret: it is readable by its owner only for its whole life, and the file that replaces the
// source carries the source's permission bits. POSIX only: the Win32 backend has attributes,
// no permission bits.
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
    };
    std::vector<Stop> seen;  // at each call while the temporary file existed
    platform::faults::SetObserver([&](std::uint64_t, const Call& call) {
        for (const auto& e : fs::directory_iterator(dir.Root())) {
            if (e.path().filename().string().rfind("tmp_", 0) != 0) continue;
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0) seen.push_back({call.facility, st.st_mode & 07777u});
        }
    });
    platform::faults::Arm(0);
    const bool ok = c.encrypt ? CommonEncryptFile(s.c_str(), s.c_str(), test::kKnownKey.c_str(), true)
                              : CommonDecryptFile(s.c_str(), s.c_str(), test::kKnownKey.c_str(), true);
    platform::faults::Disarm();
    platform::faults::SetObserver({});
    ::umask(savedMask);

    ASSERT_TRUE(ok);
    EXPECT_EQ(test::ReadFile(s), c.encrypt ? known.cipher : known.plain);
    // Seen from its creation on (the writes, the flush, the close) up to the copy of the
    // permissions, owner-only; then, as it replaces the source, with the source's mode.
    ASSERT_GE(seen.size(), 5u);
    std::size_t i = 0;
    for (; i < seen.size() && seen[i].facility != platform::faults::Facility::ReplaceFile; ++i)
        EXPECT_EQ(seen[i].mode, 0600u) << "at " << platform::faults::FacilityName(seen[i].facility) << ", stop " << i;
    ASSERT_EQ(i + 1, seen.size()) << "the replacement is the last call that sees the file";
    EXPECT_EQ(seen[i].mode, c.mode) << "the temporary file as it replaces the source";
    struct stat st {};
    ASSERT_EQ(::stat(s.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the result has the source's mode";
}

INSTANTIATE_TEST_SUITE_P(Modes, TemporaryFileMode,
                         ::testing::Values(ModeCase{"Private", 0600, true}, ModeCase{"GroupReadable", 0640, true},
                                           ModeCase{"WorldReadable", 0644, false},
                                           ModeCase{"GroupWritable", 0660, false},
                                           ModeCase{"OthersOnly", 0604, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo
