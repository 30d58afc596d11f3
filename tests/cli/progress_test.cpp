// The progress line: when it shows, how it looks, and that it is cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/progress.h"

namespace vexo::cli {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// The progress line writes standard error from its own thread while a stream's writer fills
// standard output, and a stream's reader reads standard input: none of them may flush another's
// buffer, as a tied stream does before each read or write.
TEST(StandardStreams, TiedToNothingSoThatEachThreadKeepsToItsOwn) {
    const ToolIo io = StandardIo();
    EXPECT_EQ(io.err.tie(), nullptr);
    EXPECT_EQ(io.in.tie(), nullptr);
    EXPECT_EQ(std::cerr.tie(), nullptr);
    EXPECT_EQ(std::cin.tie(), nullptr);
}

struct ShowCase {
    const char* name;
    std::uint64_t size;
    bool terminal;
    bool quiet;
    bool shows;
};
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ShowCase kShowCases[] = {
    {.name = "SixteenMiBOnATerminal", .size = 16 * kMiB, .terminal = true, .quiet = false, .shows = true},
    {.name = "FourGiBOnATerminal", .size = 4096 * kMiB, .terminal = true, .quiet = false, .shows = true},
    {.name = "OneByteLess", .size = 16 * kMiB - 1, .terminal = true, .quiet = false, .shows = false},
    {.name = "NotATerminal", .size = 16 * kMiB, .terminal = false, .quiet = false, .shows = false},
    {.name = "Quiet", .size = 16 * kMiB, .terminal = true, .quiet = true, .shows = false},
};
// clang-format on

class Shows : public ::testing::TestWithParam<ShowCase> {};

TEST_P(Shows, ForLargeFilesOnATerminalOnly) {
    const ShowCase& c = GetParam();
    EXPECT_EQ(ShowsProgress(c.size, c.terminal, c.quiet), c.shows);
}

INSTANTIATE_TEST_SUITE_P(cli, Shows, ::testing::ValuesIn(kShowCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Until a job has said how far it is, and for a size not known, the marker "<=>" moves one place
// a tick through 12 places: from the left end (tick 0) to the right end (tick 9) and back (tick
// 18 is tick 0 again), beside the time elapsed. Afterwards the line shows the fraction done
// (rounded down), the rate since the start and the time left at it (rounded up); a run of
// several files, the files done and the bytes done of their total instead of a name.
struct FrameCase {
    const char* name;
    const char* action;
    std::string file;
    ProgressState state;
    unsigned tick;
    const char* text;  // the frame without the spaces that fill it to `width` characters
    std::size_t width = kProgressWidth;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// An unmeasured run of one file of `size` bytes, `seconds` after its start.
constexpr ProgressState Waiting(std::uint64_t size, std::uint64_t seconds) {
    return {.done = 0, .total = size, .measured = false, .filesDone = 0, .files = 1, .milliseconds = seconds * 1000};
}
// A measured run: `done` of `total` bytes after `ms` milliseconds, `filesDone` of `files` files.
constexpr ProgressState Measured(std::uint64_t done, std::uint64_t total, std::uint64_t ms, unsigned filesDone = 0,
                                 unsigned files = 1) {
    return {.done = done, .total = total, .measured = true, .filesDone = filesDone, .files = files, .milliseconds = ms};
}

// A stream of a size not known: `done` bytes after `ms` milliseconds.
constexpr ProgressState Counted(std::uint64_t done, std::uint64_t ms) {
    return {
        .done = done, .total = 0, .measured = true, .filesDone = 0, .files = 1, .milliseconds = ms, .counting = true};
}

const std::string kLongName = "/very/long/path/to/some/file/named/archive-2024.bin";

// clang-format off
const FrameCase kFrameCases[] = {
    {"Start", "encrypting", "big.bin", Waiting(64 * kMiB, 0), 0, "encrypting big.bin (64 MiB)  [<=>         ]  0:00"},
    {"OneStep", "encrypting", "big.bin", Waiting(64 * kMiB, 0), 1, "encrypting big.bin (64 MiB)  [ <=>        ]  0:00"},
    {"RightEnd", "encrypting", "big.bin", Waiting(64 * kMiB, 1), 9, "encrypting big.bin (64 MiB)  [         <=>]  0:01"},
    {"OnTheWayBack", "decrypting", "x", Waiting(1536 * kMiB, 75), 10, "decrypting x (1.5 GiB)  [        <=> ]  1:15"},
    {"AroundAgain", "decrypting", "x", Waiting(16 * kMiB, 600), 18, "decrypting x (16 MiB)  [<=>         ]  10:00"},
    {"LongNameShortenedAtItsStart", "encrypting", kLongName, Waiting(16 * kMiB, 0), 0,
     "encrypting ...ed/archive-2024.bin (16 MiB)  [<=>         ]  0:00"},
    // A file of /proc says it is empty: whatever is done, nothing is known of the fraction.
    {"SizeUnknown", "encrypting", "x", Measured(5 * kMiB, 0, 3000), 1, "encrypting x  [ <=>        ]  0:03"},
    // 24 of 64 MiB in 2 s: 37.5 %, 12 MiB/s, 40 MiB left: 3.3 s.
    {"OneFile", "encrypting", "big.bin", Measured(24 * kMiB, 64 * kMiB, 2000), 0,
     "encrypting big.bin (64 MiB)  37%  12 MiB/s  0:04 left"},
    // 3 of 16 MiB in 5 s: 18.75 %, 0.6 MiB/s, 13 MiB left: 21.7 s.
    {"SlowRateWithATenth", "decrypting", "x", Measured(3 * kMiB, 16 * kMiB, 5000), 7,
     "decrypting x (16 MiB)  18%  0.6 MiB/s  0:22 left"},
    // 100 of 1536 MiB in 50 s: 6.5 %, 2 MiB/s, 1436 MiB left: 718 s.
    {"MinutesLeft", "encrypting", "big.bin", Measured(100 * kMiB, 1536 * kMiB, 50000), 0,
     "encrypting big.bin (1.5 GiB)  6%  2.0 MiB/s  11:58 left"},
    {"AllDone", "encrypting", "big.bin", Measured(64 * kMiB, 64 * kMiB, 8000), 0,
     "encrypting big.bin (64 MiB)  100%  8.0 MiB/s  0:00 left"},
    {"NoRateYet", "encrypting", "big.bin", Measured(0, 64 * kMiB, 0), 0,
     "encrypting big.bin (64 MiB)  0%  -- MiB/s  -:-- left"},
    // A file that grew counts as its size.
    {"MoreThanTheSize", "encrypting", "big.bin", Measured(80 * kMiB, 64 * kMiB, 8000), 0,
     "encrypting big.bin (64 MiB)  100%  8.0 MiB/s  0:00 left"},
    // 8 of 16 MiB in 1 s: the name gets what the rest leaves of 64 places.
    {"LongNameMeasured", "encrypting", kLongName, Measured(8 * kMiB, 16 * kMiB, 1000), 0,
     "encrypting ...chive-2024.bin (16 MiB)  50%  8.0 MiB/s  0:01 left"},
    {"SeveralWaiting", "encrypting", "a",
     {.done = 0, .total = 64 * kMiB, .measured = false, .filesDone = 0, .files = 10, .milliseconds = 0}, 0,
     "encrypting 0/10 files (64 MiB)  [<=>         ]  0:00"},
    // 40 of 64 MiB in 2 s: 62.5 %, 20 MiB/s, 24 MiB left: 1.2 s.
    {"Several", "encrypting", "a", Measured(40 * kMiB, 64 * kMiB, 2000, 3, 10), 0,
     "encrypting 3/10 files (40/64 MiB)  62%  20 MiB/s  0:02 left"},
    // 3 of 4 GiB in 60 s: 51.2 MiB/s, 1 GiB left: 20 s. Exactly 64 places.
    {"SeveralInGiB", "encrypting", "a", Measured(3072 * kMiB, 4096 * kMiB, 60000, 249, 250), 0,
     "encrypting 249/250 files (3.0/4.0 GiB)  75%  51 MiB/s  0:20 left"},
    // One place more than the width: the rate gives way.
    {"SeveralTooWideForTheRate", "decrypting", "a", Measured(3072 * kMiB, 4096 * kMiB, 60000, 999, 1000), 0,
     "decrypting 999/1000 files (3.0/4.0 GiB)  75%  0:20 left"},
    // A stream of a size not known counts the bytes done (rounded down), with the rate and the time
    // elapsed: 40 MiB in 3 s, 13.3 MiB/s.
    {"StreamCounting", "encrypting", "standard input", Counted(40 * kMiB, 3000), 4,
     "encrypting standard input  40 MiB  13 MiB/s  0:03"},
    // 1.5 GiB in 100.5 s: 15.3 MiB/s.
    {"StreamCountingInGiB", "decrypting", "standard input", Counted(1536 * kMiB, 100500), 0,
     "decrypting standard input  1.5 GiB  15 MiB/s  1:40"},
    {"StreamCountingNothingYet", "encrypting", "standard input", Counted(0, 0), 0,
     "encrypting standard input  0 MiB  -- MiB/s  0:00"},
    {"StreamCountingLongName", "encrypting", kLongName, Counted(20 * kMiB, 4000), 0,
     "encrypting ...le/named/archive-2024.bin  20 MiB  5.0 MiB/s  0:04"},
    // A terminal of 40 columns: 39 places. The name gets what is left, and then the rate, the
    // time left, and what is left over give way in turn.
    {"NarrowNameShortened", "encrypting", "big.bin", Measured(8 * kMiB, 16 * kMiB, 1000), 0,
     "encrypting (16 MiB)  50%  0:01 left", 39},
    {"NarrowShortName", "encrypting", "b", Measured(8 * kMiB, 16 * kMiB, 1000), 0,
     "encrypting b (16 MiB)  50%  0:01 left", 39},
    {"NarrowLongName", "encrypting", kLongName, Measured(8 * kMiB, 160 * kMiB, 1000), 0,
     "encrypting (160 MiB)  5%  0:19 left", 36},
    {"NarrowWaiting", "encrypting", "big.bin", Waiting(64 * kMiB, 0), 0, "encrypting big.bin (64 MiB)", 30},
    {"NarrowSeveral", "encrypting", "a", Measured(40 * kMiB, 64 * kMiB, 2000, 3, 10), 0,
     "encrypting 3/10 files (40/64 MiB)", 33},
    {"TooNarrowForAnything", "encrypting", "a", Measured(40 * kMiB, 64 * kMiB, 2000, 3, 10), 0, "encrypting 3/1", 14},
};
// clang-format on

class Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frame, SaysWhatIsKnownOfTheRun) {
    const FrameCase& c = GetParam();
    const std::string frame = ProgressFrame(c.action, c.file, c.state, c.tick, c.width);
    ASSERT_EQ(frame.size(), c.width) << "[" << frame << "]";
    EXPECT_EQ(frame.substr(0, std::string(c.text).size()), c.text);
    EXPECT_EQ(frame.find_first_not_of(' ', std::string(c.text).size()), std::string::npos) << "[" << frame << "]";
}

INSTANTIATE_TEST_SUITE_P(cli, Frame, ::testing::ValuesIn(kFrameCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The line's width on a terminal: one less than its columns (a console wraps a line that fills
// the last one), 64 at most, and 64 where the width is not known.
struct WidthCase {
    unsigned columns;
    std::size_t width;
};

TEST(ProgressWidth, IsThatOfTheTerminalLessOne) {
    for (const WidthCase c : {WidthCase{0, 64}, {200, 64}, {65, 64}, {64, 63}, {40, 39}, {2, 1}, {1, 0}})
        EXPECT_EQ(ProgressWidth(c.columns), c.width) << c.columns << " columns";
}

// What a progress line wrote, read back: each frame no wider than `widest`, each erasure as wide
// as the frame before it, a frame narrower than the one before only after that one's erasure,
// the report's lines only after an erasure, and an erasure last. Answers the widths of the
// frames, in order. A redraw may come between any two calls, so that only these hold always.
std::vector<std::size_t> CheckFrames(const std::string& text, std::size_t widest) {
    std::vector<std::size_t> frames;
    std::size_t drawn = 0;  // the width of the frame on the terminal, 0 when erased
    bool erased = true;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '\r') {  // a line of the report
            const std::size_t end = text.find('\n', at);
            EXPECT_NE(end, std::string::npos) << text;
            EXPECT_TRUE(erased) << "a line over the frame: " << text;
            at = end == std::string::npos ? text.size() : end + 1;
            continue;
        }
        const std::size_t end = std::min(text.find('\r', at + 1), text.size());
        const std::string piece = text.substr(at + 1, end - at - 1);
        if (!erased && piece.find_first_not_of(' ') == std::string::npos && end < text.size()) {
            EXPECT_EQ(piece.size(), drawn) << "an erasure of another width: " << text;
            erased = true;
            drawn = 0;
            at = end + 1;
            continue;
        }
        EXPECT_LE(piece.size(), widest) << "[" << piece << "]";
        if (!erased) {
            EXPECT_GE(piece.size(), drawn) << "a narrower frame over a wider one: " << text;
        }
        frames.push_back(piece.size());
        drawn = piece.size();
        erased = false;
        at = end;
    }
    EXPECT_TRUE(erased) << "not erased at the end: " << text;
    return frames;
}

// What the line of a run of two files of 32 MiB writes, each reported when done, on a terminal
// of `columns` (no function: a width not known).
std::string RunOfTwoFiles(std::function<unsigned()> columns = {}) {
    std::ostringstream err;
    {
        ProgressLine line(err, "encrypting", "a", 64 * kMiB, 2, std::move(columns));
        line.Advance(32 * kMiB);
        line.FileDone();
        line.Write("a: encrypted\n");
        line.Advance(32 * kMiB);
        line.FileDone();
        line.Write("b: encrypted\n");
    }
    return err.str();
}

// A terminal of 30 columns: every frame has 29 places, and is erased as such.
TEST(ProgressLine, KeepsToTheTerminalsWidth) {
    const std::string text = RunOfTwoFiles([] { return 30u; });
    EXPECT_TRUE(text.starts_with("\rencrypting 0/2 files (64 MiB)")) << text;
    for (const std::size_t width : CheckFrames(text, 29)) EXPECT_EQ(width, 29u);
    EXPECT_NE(text.find("a: encrypted\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("b: encrypted\n")) << text;
    EXPECT_EQ(ShownProgressWidth(), 0u);
}

// A terminal made narrower while the line is shown: the frames that follow fit it, and the
// wider one is erased before them.
TEST(ProgressLine, FollowsATerminalMadeNarrower) {
    std::ostringstream err;
    std::atomic<unsigned> columns = 80;
    {
        ProgressLine line(err, "encrypting", "a", 64 * kMiB, 2, [&] { return columns.load(); });
        EXPECT_EQ(ShownProgressWidth(), 64u);
        columns = 30;
        line.Advance(32 * kMiB);
        line.FileDone();
        line.Write("a: encrypted\n");
    }
    const std::vector<std::size_t> frames = CheckFrames(err.str(), 64);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 64u);
    EXPECT_EQ(ShownProgressWidth(), 0u);
}

TEST(ProgressLine, IsDrawnAtOnceAndClearedAtTheEnd) {
    std::ostringstream err;
    { const ProgressLine line(err, "encrypting", "big.bin", 64 * kMiB); }
    const std::string text = err.str();
    EXPECT_TRUE(text.starts_with("\rencrypting big.bin (64 MiB)  [<=>         ]  0:00")) << text;
    EXPECT_TRUE(text.ends_with("\r" + std::string(64, ' ') + "\r")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

// Lines of the report are written with the line erased before them (the second may find it
// erased still, when no redraw came between); once every file is done it is not drawn again.
TEST(ProgressLine, ErasesItselfBeforeTheReport) {
    const std::string text = RunOfTwoFiles();
    const std::string erase = "\r" + std::string(64, ' ') + "\r";
    EXPECT_TRUE(text.starts_with("\rencrypting 0/2 files (64 MiB)  [<=>         ]  0:00")) << text;
    EXPECT_NE(text.find(erase + "a: encrypted\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(erase + "b: encrypted\n") || text.ends_with(erase + "a: encrypted\nb: encrypted\n"))
        << text;
}

// A stream's line stays away until 16 MiB are done, and appears as soon as they are (not at a
// redraw, which a short stream may never see); it is erased at the end. Below that nothing is
// written, not even an erasure.
TEST(ProgressLine, OfAStreamAppearsAtSixteenMiB) {
    std::ostringstream below, at;
    {
        ProgressLine line(below, "encrypting", "standard input", ProgressLine::Counting{});
        line.Advance(16 * kMiB - 1);
    }
    EXPECT_EQ(below.str(), "");
    {
        ProgressLine line(at, "encrypting", "standard input", ProgressLine::Counting{});
        line.Advance(16 * kMiB - 1);
        line.Advance(1);
    }
    const std::string text = at.str();
    EXPECT_TRUE(text.starts_with("\rencrypting standard input  16 MiB  ")) << text;
    EXPECT_TRUE(text.ends_with("\r" + std::string(64, ' ') + "\r")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace vexo::cli
