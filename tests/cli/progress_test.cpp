// The progress line: when it shows, how it looks, and that it is cleared.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "cli/progress.h"

namespace vexo::cli {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

struct ShowCase {
    const char* name;
    std::uint64_t size;
    bool terminal;
    bool quiet;
    bool shows;
};
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

const ShowCase kShowCases[] = {
    {.name = "SixteenMiBOnATerminal", .size = 16 * kMiB, .terminal = true, .quiet = false, .shows = true},
    {.name = "FourGiBOnATerminal", .size = 4096 * kMiB, .terminal = true, .quiet = false, .shows = true},
    {.name = "OneByteLess", .size = 16 * kMiB - 1, .terminal = true, .quiet = false, .shows = false},
    {.name = "NotATerminal", .size = 16 * kMiB, .terminal = false, .quiet = false, .shows = false},
    {.name = "Quiet", .size = 16 * kMiB, .terminal = true, .quiet = true, .shows = false},
};

class Shows : public ::testing::TestWithParam<ShowCase> {};

TEST_P(Shows, ForLargeFilesOnATerminalOnly) {
    const ShowCase& c = GetParam();
    EXPECT_EQ(ShowsProgress(c.size, c.terminal, c.quiet), c.shows);
}

INSTANTIATE_TEST_SUITE_P(cli, Shows, ::testing::ValuesIn(kShowCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The marker "<=>" moves one place a tick through 12 places: from the left end (tick 0) to the
// right end (tick 9) and back (tick 18 is tick 0 again).
struct FrameCase {
    const char* name;
    const char* action;
    std::string file;
    std::uint64_t size;
    unsigned tick, seconds;
    const char* text;  // the frame without the spaces that fill it to 64 characters
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

const FrameCase kFrameCases[] = {
    {"Start", "encrypting", "big.bin", 64 * kMiB, 0, 0, "encrypting big.bin (64 MiB)  [<=>         ]  0:00"},
    {"OneStep", "encrypting", "big.bin", 64 * kMiB, 1, 0, "encrypting big.bin (64 MiB)  [ <=>        ]  0:00"},
    {"RightEnd", "encrypting", "big.bin", 64 * kMiB, 9, 1, "encrypting big.bin (64 MiB)  [         <=>]  0:01"},
    {"OnTheWayBack", "decrypting", "x", 1536 * kMiB, 10, 75, "decrypting x (1.5 GiB)  [        <=> ]  1:15"},
    {"AroundAgain", "decrypting", "x", 16 * kMiB, 18, 600, "decrypting x (16 MiB)  [<=>         ]  10:00"},
    {"LongNameShortenedAtItsStart", "encrypting", "/very/long/path/to/some/file/named/archive-2024.bin", 16 * kMiB, 0,
     0, "encrypting ...ed/archive-2024.bin (16 MiB)  [<=>         ]  0:00"},
};

class Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frame, ShowsTheFileAMarkerAndTheTime) {
    const FrameCase& c = GetParam();
    const std::string frame = ProgressFrame(c.action, c.file, c.size, c.tick, c.seconds);
    ASSERT_EQ(frame.size(), 64u) << "[" << frame << "]";
    EXPECT_EQ(frame.substr(0, std::string(c.text).size()), c.text);
    EXPECT_EQ(frame.find_first_not_of(' ', std::string(c.text).size()), std::string::npos) << "[" << frame << "]";
}

INSTANTIATE_TEST_SUITE_P(cli, Frame, ::testing::ValuesIn(kFrameCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ProgressLine, IsDrawnAtOnceAndClearedAtTheEnd) {
    std::ostringstream err;
    { const ProgressLine line(err, "encrypting", "big.bin", 64 * kMiB); }
    const std::string text = err.str();
    EXPECT_TRUE(text.starts_with("\rencrypting big.bin (64 MiB)  [<=>         ]  0:00")) << text;
    EXPECT_TRUE(text.ends_with("\r" + std::string(64, ' ') + "\r")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace vexo::cli
