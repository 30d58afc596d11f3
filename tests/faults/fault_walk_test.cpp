// Every call that a file operation makes into the platform layer, failed in turn: for each case
// a clean run records the calls, then the operation runs once per call with that call failing
// (fault_injection.h), and the test checks the answer (true, false or raised) that the table
// gives for that call, and what is on disk afterwards:
//
//   | answer     | on disk afterwards                                                        |
//   |------------|---------------------------------------------------------------------------|
//   | True       | the complete result where the operation puts it; the source deleted or    |
//   |            | replaced as asked, with its permission bits (POSIX)                       |
//   | FalseKept  | the source unchanged, and the complete result at the destination or under |
//   |            | the temporary name (deleting or replacing the source failed)              |
//   | False,     | nothing changed at all: the source as it was, an older destination as it  |
//   | Raises,    | was, no temporary file                                                    |
//   | OutOfMemory|                                                                           |
//
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filecipher/file_des.h"
#include "library/crypt_unit.h"
#include "library/source_claims.h"
#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "reliability/known_files.h"
#include "support/scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vexo {
namespace {

namespace fs = std::filesystem;
using platform::faults::Call;
using platform::faults::Facility;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;
using F = Facility;

enum class Answer { True, False, FalseKept, Raises, OutOfMemory };

const char* AnswerName(Answer a) {
    switch (a) {
    case Answer::True: return "True";
    case Answer::False: return "False";
    case Answer::FalseKept: return "FalseKept";
    case Answer::Raises: return "Raises";
    case Answer::OutOfMemory: return "OutOfMemory";
    }
    return "?";
}

// What a call concerns.
enum class Role { Source, Output, Folder };

const char* RoleName(Role r) { return r == Role::Source ? "source" : r == Role::Output ? "output" : "folder"; }

// The answer when the `occurrence`-th call (from 1; 0: every one) of `facility` on a file of
// `role` fails.
struct Expectation {
    Facility facility;
    Role role;
    int occurrence;
    Answer answer;
};

// What an operation answered, and the calls it made.
struct Outcome {
    Answer answer;
    std::vector<Call> trace;
};

// Runs `body` with the calling thread armed to fail its call number `nth` (0: none).
Outcome RunArmed(std::uint64_t nth, const std::function<bool()>& body,
                 platform::faults::Persistence persistence = platform::faults::Persistence::Once) {
    Outcome run{Answer::False, {}};
    platform::faults::Arm(nth, persistence);
    try {
        run.answer = body() ? Answer::True : Answer::False;
    } catch (const platform::PlatformError&) {
        run.answer = Answer::Raises;
    } catch (const std::bad_alloc&) {
        run.answer = Answer::OutOfMemory;
    }
    platform::faults::Disarm();
    run.trace = platform::faults::Trace();
    return run;
}

// An operation under test: how to lay out its files, run it, tell the role of a call and check
// the disk after an answer.
struct Subject {
    std::function<void()> prepare;
    std::function<bool()> operate;
    std::function<Role(const Call&)> roleOf;
    std::function<void(const std::string& what, Answer answer)> check;
};

// The clean run must succeed; then each of its calls fails in turn, and the answer must be the
// one `table` gives for that call.
void FailEveryCallInTurn(const Subject& subject, const std::vector<Expectation>& table) {
    subject.prepare();
    const Outcome clean = RunArmed(0, subject.operate);
    ASSERT_EQ(AnswerName(clean.answer), std::string("True")) << "the clean run";
    subject.check("the clean run", clean.answer);
    ASSERT_FALSE(clean.trace.empty());

    std::map<std::pair<Facility, Role>, int> seen;
    for (std::size_t n = 1; n <= clean.trace.size(); ++n) {
        const Call& call = clean.trace[n - 1];
        const Role role = subject.roleOf(call);
        const int occurrence = ++seen[{call.facility, role}];
        std::ostringstream what;
        what << "call " << n << " of " << clean.trace.size() << ": " << platform::faults::FacilityName(call.facility)
             << " #" << occurrence << " on the " << RoleName(role) << " (" << call.path << ")";

        std::optional<Answer> expected;
        for (const auto& e : table)
            if (e.facility == call.facility && e.role == role && (e.occurrence == 0 || e.occurrence == occurrence))
                expected = e.answer;
        if (!expected) {
            ADD_FAILURE() << what.str() << ": no expectation in the table";
            continue;
        }

        subject.prepare();
        const Outcome run = RunArmed(n, subject.operate);
        ASSERT_GE(run.trace.size(), n) << what.str();
        ASSERT_EQ(run.trace[n - 1].facility, call.facility) << what.str() << ": the runs took different paths";
        // FalseKept is a false answer; the disk tells it from False.
        const Answer answered = *expected == Answer::FalseKept ? Answer::False : *expected;
        EXPECT_EQ(AnswerName(run.answer), std::string(AnswerName(answered))) << what.str();
        subject.check(what.str(), run.answer == answered ? *expected : run.answer);
    }
    std::cout << "[ faults   ] " << clean.trace.size() << " calls, each failed in turn\n";
}

// The regular files under `root`, by path relative to it ("/"-separated), with their bytes. A
// temporary name of an in-place operation reads as "tmp_*", whatever its stamp.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().lexically_relative(root).generic_string();
        if (e.path().filename().string().rfind("tmp_", 0) == 0) name = "tmp_*";
        files[name] = ReadFile(e.path().string());
    }
    return files;
}

// A short account of bytes, for messages: which of the expected contents they are.
std::string Describe(const std::string& bytes, const std::string& old, const std::string& result) {
    if (bytes == old) return "old";
    if (bytes == result) return "result";
    if (bytes.empty()) return "empty";
    std::ostringstream s;
    s << bytes.size() << " other bytes"
      << (result.compare(0, bytes.size(), bytes) == 0 ? " (a prefix of the result)" : "");
    return s.str();
}

std::string Describe(const std::map<std::string, std::string>& files, const std::string& old,
                     const std::string& result) {
    std::ostringstream s;
    for (const auto& [name, bytes] : files) s << name << "=" << Describe(bytes, old, result) << " ";
    return s.str();
}

#ifndef _WIN32
constexpr unsigned kSourceMode = 0640;  // the mode an in-place result must inherit

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}
#endif

// --- the file operations ---------------------------------------------------------------------

enum class Layout {
    Separate,              // DeleteSource false
    SeparateDeleteSource,  // DeleteSource true
    InPlace,               // the same path, DeleteSource true
};

enum class Destination {
    Fresh,            // b.bin, not there before
    Existing,         // b.bin, an older file there before
    InNewFolder,      // new/b.bin, the folder made by the job
    SourceRespelled,  // ./a.bin: the source in another form (in place)
};

struct FileCase {
    const char* name;
    bool encrypt;
    Layout layout;
    std::size_t size;
    Destination destination;
    bool named;  // the new file is named from the start, as where unnamed files are refused
    std::vector<Expectation> expected;
    bool keepExisting = false;  // the job keeps an existing destination (FilePlan::keepExisting)
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The calls every job makes, in every layout, with the answer a failure of each gives. Where
// several entries match a call, the last one counts: the layout's and the case's own come after.
std::vector<Expectation> JobCalls(std::vector<Expectation> more) {
    std::vector<Expectation> e = {
        // No job when the source cannot be seen; a destination that cannot be seen is taken
        // for a new one.
        {F::Stat, Role::Source, 0, Answer::False},
        {F::Stat, Role::Output, 0, Answer::True},
        // Without unnamed files the new file is named from the start; a name that cannot be
        // had refuses the job before it has read anything.
        {F::OpenUnnamed, Role::Output, 0, Answer::True},
        {F::Open, Role::Output, 0, Answer::False},
        // The run: every failure raises and leaves no output.
        {F::Open, Role::Source, 0, Answer::Raises},
        {F::Status, Role::Source, 0, Answer::Raises},
        {F::Size, Role::Source, 0, Answer::Raises},
        {F::Read, Role::Source, 0, Answer::Raises},
        {F::Write, Role::Output, 0, Answer::Raises},
        {F::Flush, Role::Output, 0, Answer::Raises},
        {F::Link, Role::Output, 0, Answer::Raises},
        // Closing the source before it is replaced or deleted (Windows): the close is all the
        // hold needs.
        {F::Close, Role::Source, 0, Answer::True},
    };
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

// A separate destination gets the permission bits of the one it replaces, or those of a new
// file; when it cannot be replaced nothing changes.
std::vector<Expectation> SeparateCalls(const std::vector<Expectation>& more) {
    std::vector<Expectation> e = {
        {F::SetPermissions, Role::Output, 0, Answer::Raises},
        {F::ReplaceFile, Role::Output, 0, Answer::False},
    };
    e.insert(e.end(), more.begin(), more.end());
    return JobCalls(e);
}

// A source to be deleted is looked at again, right before it goes, once the destination holds
// the result (its second look after the one its open took): when it cannot be looked at it is
// not deleted.
std::vector<Expectation> DeleteSourceCalls(std::vector<Expectation> more) {
    more.insert(more.begin(),
                {{F::Status, Role::Source, 2, Answer::FalseKept}, {F::DeleteFile, Role::Source, 0, Answer::FalseKept}});
    return more;
}

// In place the result takes the source's attributes; when it cannot replace the source (a
// read-only one, say) it stays, complete, under the temporary name.
std::vector<Expectation> InPlaceCalls(const std::vector<Expectation>& more) {
    std::vector<Expectation> e = {
        {F::CarryOver, Role::Output, 0, Answer::Raises},
        {F::ReplaceFile, Role::Output, 0, Answer::FalseKept},
    };
    e.insert(e.end(), more.begin(), more.end());
    return JobCalls(e);
}

// Keeping an existing destination, the result takes its name only where nothing has it: the
// unnamed file by its direct link, a named one (always on Windows) by a move that replaces
// nothing, which fails as a replacement does.
std::vector<Expectation> KeepExistingCalls(std::vector<Expectation> more) {
    more.insert(more.begin(), {F::RenameFile, Role::Output, 0, Answer::False});
    return SeparateCalls(more);
}

// clang-format off
const std::vector<FileCase> kFileCases = {
    {"EncryptSeparate", true, Layout::Separate, 515, Destination::Fresh, false, SeparateCalls({})},
    {"EncryptSeparateNamed", true, Layout::Separate, 515, Destination::Fresh, true, SeparateCalls({})},
    {"EncryptSeparateDeleteSource", true, Layout::SeparateDeleteSource, 515, Destination::Fresh, false,
     SeparateCalls(DeleteSourceCalls({}))},
    // The older destination stays as it was until the result replaces it.
    {"EncryptOverExistingDestination", true, Layout::Separate, 515, Destination::Existing, false, SeparateCalls({})},
    {"EncryptOverExistingDestinationNamed", true, Layout::Separate, 515, Destination::Existing, true,
     SeparateCalls({})},
    {"EncryptIntoNewFolder", true, Layout::SeparateDeleteSource, 515, Destination::InNewFolder, false,
     // The folder is missing anyway, whatever a failed look at it says; a new file that cannot
     // be made there is the reason to make it.
     SeparateCalls(DeleteSourceCalls({{F::Stat, Role::Folder, 0, Answer::True},
                                      {F::Open, Role::Output, 1, Answer::True},
                                      {F::CreateDir, Role::Folder, 0, Answer::False}}))},
    {"EncryptInPlace", true, Layout::InPlace, 515, Destination::Fresh, false, InPlaceCalls({})},
    {"EncryptInPlaceNamed", true, Layout::InPlace, 515, Destination::Fresh, true, InPlaceCalls({})},
    {"EncryptInPlaceEmptyFile", true, Layout::InPlace, 0, Destination::Fresh, false, InPlaceCalls({})},
    // ./a.bin is a.bin: when the operation cannot see the destination it cannot tell, and the
    // job it then makes for another file refuses instead.
    {"EncryptInPlaceRespelled", true, Layout::InPlace, 515, Destination::SourceRespelled, false,
     InPlaceCalls({{F::Stat, Role::Output, 1, Answer::False}})},
    // More than one buffer of output: the short write can hit the first or a later write.
    {"DecryptInPlaceLarge", false, Layout::InPlace, (1u << 20) + 517, Destination::Fresh, false, InPlaceCalls({})},
    {"DecryptSeparateDeleteSourceLarge", false, Layout::SeparateDeleteSource, (1u << 20) + 517, Destination::Fresh,
     true, SeparateCalls(DeleteSourceCalls({}))},
    {"EncryptSeparateKeepExisting", true, Layout::Separate, 515, Destination::Fresh, false, KeepExistingCalls({}),
     true},
    {"EncryptSeparateKeepExistingNamed", true, Layout::Separate, 515, Destination::Fresh, true, KeepExistingCalls({}),
     true},
    {"DecryptSeparateDeleteSourceKeepExistingNamed", false, Layout::SeparateDeleteSource, 515, Destination::Fresh, true,
     KeepExistingCalls(DeleteSourceCalls({})), true},
};
// clang-format on

class FileOperationFaults : public ::testing::TestWithParam<FileCase> {
protected:
    ScratchDir dir;
    std::string S, D;
    test::KnownFile known;
    std::string old, result, older;

    void SetUp() override {
        known = test::MakeKnownFile(GetParam().size);
        old = GetParam().encrypt ? known.plain : known.cipher;
        result = GetParam().encrypt ? known.cipher : known.plain;
        platform::faults::RefuseUnnamedFiles(GetParam().named);
    }
    void TearDown() override { platform::faults::RefuseUnnamedFiles(false); }

    void Prepare() {
        const FileCase& c = GetParam();
        for (const auto& e : fs::directory_iterator(dir.Root())) fs::remove_all(e.path());
        S = dir.Path("a.bin");
        switch (c.destination) {
        case Destination::Fresh:
        case Destination::Existing: D = c.layout == Layout::InPlace ? S : dir.Path("b.bin"); break;
        case Destination::InNewFolder: D = (dir.Root() / "new" / "b.bin").string(); break;
        case Destination::SourceRespelled: D = (dir.Root() / "." / "a.bin").string(); break;
        }
        WriteFile(S, old);
#ifndef _WIN32
        fs::permissions(S, static_cast<fs::perms>(kSourceMode), fs::perm_options::replace);
#endif
        older = "an older destination, longer than the result " + old;
        if (c.destination == Destination::Existing) WriteFile(D, older);
    }

    bool Operate() {
        const FileCase& c = GetParam();
        const bool del = c.layout != Layout::Separate;
        const char* key = test::kKnownKey.c_str();
        if (c.keepExisting) return PlannedFileJob(S.c_str(), D.c_str(), del, true).Run(key, c.encrypt, nullptr, {});
        return c.encrypt ? CommonEncryptFile(S.c_str(), D.c_str(), key, del)
                         : CommonDecryptFile(S.c_str(), D.c_str(), key, del);
    }

    // What a call concerns. The new file speaks of itself by its destination's name until it
    // has a temporary one, so its calls are told by their facility.
    Role RoleOf(const Call& call) const {
        switch (call.facility) {
        case F::Status:
        case F::Size:
        case F::Read: return Role::Source;  // calls on the open source
        case F::OpenUnnamed:
        case F::Write:
        case F::Flush:
        case F::SetPermissions:
        case F::CarryOver:
        case F::Link:
        case F::ReplaceFile:
        case F::FollowLinks: return Role::Output;
        case F::DirectoryExists:
        case F::CreateDir: return Role::Folder;
        default: break;
        }
        if (fs::path(call.path).filename().string().rfind("tmp_", 0) == 0) return Role::Output;
        if (call.path == S) return Role::Source;
        if (call.path == D) return GetParam().layout == Layout::InPlace ? Role::Source : Role::Output;
        return Role::Folder;
    }

    // The files the answer leaves, as the table at the top says.
    std::map<std::string, std::string> ExpectedFiles(Answer answer) const {
        const std::string d = fs::path(D).lexically_relative(dir.Root()).generic_string();
        switch (answer) {
        case Answer::True:
            if (GetParam().layout == Layout::InPlace) return {{"a.bin", result}};
            if (GetParam().layout == Layout::Separate) return {{"a.bin", old}, {d, result}};
            return {{d, result}};
        case Answer::FalseKept: return {{"a.bin", old}, {GetParam().layout == Layout::InPlace ? "tmp_*" : d, result}};
        default:
            if (GetParam().destination == Destination::Existing) return {{"a.bin", old}, {d, older}};
            return {{"a.bin", old}};
        }
    }

    void Check(const std::string& what, Answer answer) {
        const auto files = Files(dir.Root());
        const auto expected = ExpectedFiles(answer);
        EXPECT_EQ(Describe(files, old, result), Describe(expected, old, result)) << what;
#ifndef _WIN32
        if (answer == Answer::True && GetParam().layout == Layout::InPlace) {
            EXPECT_EQ(ModeOf(S), kSourceMode) << what << ": the result keeps the source's permissions";
        }
#endif
    }
};

TEST_P(FileOperationFaults, EveryCallFailedInTurn) {
    const FileCase& c = GetParam();

    FailEveryCallInTurn({[&] { Prepare(); }, [&] { return Operate(); }, [&](const Call& call) { return RoleOf(call); },
                         [&](const std::string& what, Answer answer) { Check(what, answer); }},
                        c.expected);
}

// The result is flushed to disk after its last write, before it gets a name (an unnamed file)
// and before it replaces anything; a source is deleted only after that. Where nothing had the
// destination's name, an unnamed result takes it directly, and that link is its taking place.
TEST_P(FileOperationFaults, ResultOnDiskBeforeItTakesItsPlace) {
    const FileCase& c = GetParam();
    Prepare();
    const Outcome clean = RunArmed(0, [&] { return Operate(); });
    ASSERT_EQ(AnswerName(clean.answer), std::string("True"));
    std::optional<std::size_t> lastWrite, flush, link, replace, sourceGoes;
    for (std::size_t i = 0; i < clean.trace.size(); ++i) {
        const Call& call = clean.trace[i];
        const Role role = RoleOf(call);
        if (call.facility == F::Write && role == Role::Output) lastWrite = i;
        if (call.facility == F::Flush && role == Role::Output) flush = i;
        if (call.facility == F::Link) link = i;
        if (call.facility == F::ReplaceFile || call.facility == F::RenameFile ||
            (call.facility == F::Link && call.path == D))
            replace = i;
        if (call.facility == F::DeleteFile && role == Role::Source) sourceGoes = i;
    }
    ASSERT_TRUE(flush.has_value()) << "the result is never flushed";
    ASSERT_TRUE(replace.has_value()) << "the result never takes its place";
    if (lastWrite) {
        EXPECT_LT(*lastWrite, *flush);
    }
    if (link) {
        EXPECT_LT(*flush, *link) << "named before it is complete on disk";
    }
    EXPECT_LT(*flush, *replace);
    EXPECT_EQ(sourceGoes.has_value(), c.layout == Layout::SeparateDeleteSource);
    if (sourceGoes) {
        EXPECT_LT(*replace, *sourceGoes);
    }
}

// A facility that breaks down for good: from each call on, every call of its facility fails.
// Clean-up may then be impossible, so leftovers are allowed, but only as pieces of the result
// (or the older destination that could not be deleted); the source survives byte for byte
// unless the operation answered true with the complete result in its place.
TEST_P(FileOperationFaults, EveryFacilityBrokenFromEachCallOn) {
    Prepare();
    const Outcome clean = RunArmed(0, [&] { return Operate(); });
    ASSERT_EQ(AnswerName(clean.answer), std::string("True"));
    for (std::size_t n = 1; n <= clean.trace.size(); ++n) {
        const Call& call = clean.trace[n - 1];
        const std::string what = "every " + std::string(platform::faults::FacilityName(call.facility)) + " from call " +
                                 std::to_string(n) + " on (" + call.path + ")";
        Prepare();
        const Outcome run = RunArmed(
            n, [&] { return Operate(); }, platform::faults::Persistence::FromThenOn);
        const auto files = Files(dir.Root());
        if (run.answer == Answer::True) {
            EXPECT_EQ(Describe(files, old, result), Describe(ExpectedFiles(Answer::True), old, result)) << what;
            continue;
        }
        ASSERT_TRUE(files.count("a.bin")) << what << ": the source is gone; " << Describe(files, old, result);
        EXPECT_EQ(Describe(files.at("a.bin"), old, result), "old") << what;
        for (const auto& [name, bytes] : files) {
            if (name == "a.bin") continue;
            EXPECT_TRUE(result.compare(0, bytes.size(), bytes) == 0 || bytes == older)
                << what << ": " << name << " holds " << Describe(bytes, old, result);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, FileOperationFaults, ::testing::ValuesIn(kFileCases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- the source changed by another program, the deletion that did not happen ----------------
//
// The fault-injection layer's observer appends to the source at the job's look at it before
// its result replaces anything (its second Status), or before it is deleted (its third), as
// another program writing to it meanwhile would: the source stays with what it was given, and
// the job answers false. A deletion that the system reports done while the file stays (a
// read-only mount under Wine) is no deletion either.

struct LastStepCase {
    const char* name;
    bool inPlace;
    int appendAtStatus;  // 0: none
    bool pretendDeletions;
    filecipher::FileProblem problem;
    platform::Condition code;
    bool resultAtDestination;  // b.bin holds the complete result (else nothing is there)
};
void PrintTo(const LastStepCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const LastStepCase kLastStepCases[] = {
#ifndef _WIN32
    // On Windows the job's hold of the source (no sharing) keeps every other writer out.
    {"InPlaceSourceChanged", true, 1, false, filecipher::FileProblem::SourceChanged, platform::Condition::Changed,
     false},
    {"DeleteSourceChangedBeforeTheReplacement", false, 1, false, filecipher::FileProblem::SourceChanged,
     platform::Condition::Changed, false},
    {"DeleteSourceChangedBeforeItsDeletion", false, 2, false, filecipher::FileProblem::NotDeleted,
     platform::Condition::Changed, true},
#endif
    {"DeletionReportedButNotDone", false, 0, true, filecipher::FileProblem::NotDeleted, platform::Condition::Exists,
     true},
};
// clang-format on

class LastSteps : public ::testing::TestWithParam<std::tuple<LastStepCase, bool>> {  // named new files
protected:
    void SetUp() override { platform::faults::RefuseUnnamedFiles(std::get<1>(GetParam())); }
    void TearDown() override {
        platform::faults::RefuseUnnamedFiles(false);
        platform::faults::PretendDeletions(false);
        platform::faults::SetObserver({});
    }
};

TEST_P(LastSteps, LeaveTheSourceAsItIsAndAnswerFalse) {
    const LastStepCase& c = std::get<0>(GetParam());
    ScratchDir dir;
    const test::KnownFile known = test::MakeKnownFile(5003);
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    const std::string appended = c.appendAtStatus != 0 ? "written meanwhile" : "";
    WriteFile(a, known.plain);
    int looks = 0;
    platform::faults::SetObserver([&](std::uint64_t, const Call& call) {
        if (call.facility == F::Status && call.path == a && ++looks == c.appendAtStatus) {
            std::ofstream more(a, std::ios::binary | std::ios::app);
            more << appended;
        }
    });
    platform::faults::PretendDeletions(c.pretendDeletions);
    platform::faults::Arm(0);
    filecipher::FileReport report;
    const bool answered =
        CommonEncryptFile(a.c_str(), c.inPlace ? a.c_str() : b.c_str(), test::kKnownKey.c_str(), true, &report);
    platform::faults::Disarm();
    EXPECT_FALSE(answered);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(static_cast<int>(report.failure->problem), static_cast<int>(c.problem));
    EXPECT_EQ(report.failure->code, platform::ErrorCodeOf(c.code));
    EXPECT_EQ(report.failure->path, a);
    EXPECT_TRUE(ReadFile(a) == known.plain + appended) << "the source lost what it was given";
    std::map<std::string, std::string> expected = {{"a.bin", known.plain + appended}};
    if (c.resultAtDestination) expected["b.bin"] = known.cipher;
    EXPECT_EQ(Describe(Files(dir.Root()), known.plain + appended, known.cipher),
              Describe(expected, known.plain + appended, known.cipher));
}

INSTANTIATE_TEST_SUITE_P(Operations, LastSteps,
                         ::testing::Combine(::testing::ValuesIn(kLastStepCases), ::testing::Bool()), [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Named" : "");
                         });

// --- a large file's slices on threads of the job's own ---------------------------------------

// A failure inside any of the threads that share a large file's blocks: the job raises, and
// nothing is left: the source as it was, the older destination as it was, no new file.
TEST(SlicedJobFaults, AFailureInAnyThreadLeavesNothing) {
    const test::KnownFile known = test::MakeKnownFile((6 << 20) + 3);  // four slices of 1.5 MiB
    ScratchDir dir;
    const std::string s = dir.Path("a.bin"), d = dir.Path("b.bin");
    WriteFile(s, known.plain);
    filecipher::JobOptions options;
    options.threads = 8;
    for (const Facility facility : {F::Read, F::Write}) {
        for (const std::uint64_t nth : {1u, 2u, 3u, 4u, 5u}) {
            const std::string what = std::string(platform::faults::FacilityName(facility)) + " " + std::to_string(nth);
            WriteFile(d, "the older destination");
            platform::faults::ArmAnyThread(facility, nth);
            EXPECT_THROW(CommonEncryptFile(s.c_str(), d.c_str(), test::kKnownKey.c_str(), false, nullptr, options),
                         platform::PlatformError)
                << what;
            platform::faults::ArmAnyThread(facility, 0);
            EXPECT_TRUE(ReadFile(s) == known.plain) << what;
            EXPECT_EQ(ReadFile(d), "the older destination") << what;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin"})) << what;
        }
    }
    ASSERT_TRUE(CommonEncryptFile(s.c_str(), d.c_str(), test::kKnownKey.c_str(), false, nullptr, options));
    EXPECT_TRUE(ReadFile(d) == known.cipher);
}

// --- one stamp for two jobs ------------------------------------------------------------------
//
// The clock stands still, so every job draws the same stamp. A file at a temporary name that a
// job did not create is never deleted, emptied or renamed: the job takes the next
// millisecond's stamp instead.

class OneStamp : public ::testing::TestWithParam<bool> {  // whether new files are named at once
protected:
    static constexpr platform::LocalTime kWhen{2026, 12, 31, 23, 59, 59, 999};
    void SetUp() override {
        platform::faults::SetClock(kWhen);
        platform::faults::RefuseUnnamedFiles(GetParam());
    }
    void TearDown() override {
        platform::faults::SetClock(std::nullopt);
        platform::faults::RefuseUnnamedFiles(false);
    }
    ScratchDir dir;
};

TEST_P(OneStamp, AFileAtTheTemporaryNameIsLeftAlone) {
    const test::KnownFile known = test::MakeKnownFile(1000);
    const std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    const std::string taken = platform::TemporaryName(b, kWhen);
    const std::string next = platform::TemporaryName(b, platform::AddMilliseconds(kWhen, 1));
    EXPECT_EQ(fs::path(next).filename().string(), "tmp_20270101000000000_b.bin");  // the calendar carries
    WriteFile(a, known.plain);
    WriteFile(taken, "another job's file");
    for (const std::string& destination : {b, a}) {  // a separate destination, then in place
        EXPECT_TRUE(CommonEncryptFile(a.c_str(), destination.c_str(), test::kKnownKey.c_str(), destination == a));
        EXPECT_EQ(ReadFile(taken), "another job's file");
    }
    EXPECT_EQ(ReadFile(b), known.cipher);
    EXPECT_EQ(test::ToHex(ReadFile(a)), test::ToHex(known.cipher));
    EXPECT_FALSE(test::Exists(next));
}

// Job A stops after its first write, with its new file made; job B, on another thread and
// with another source, runs to its end into the same destination meanwhile. Each answers
// true, and the destination ends with A's result, complete: B never touched A's file.
TEST_P(OneStamp, TwoJobsIntoOneDestination) {
    const test::KnownFile first = test::MakeKnownFile(5000), second = test::MakeKnownFile(3000);
    const std::string a = dir.Path("a.bin"), c = dir.Path("c.bin"), out = dir.Path("out.bin");
    WriteFile(a, first.plain);
    WriteFile(c, second.plain);
    bool otherAnswered = false;
    std::string afterOther;
    platform::faults::SetObserver([&](std::uint64_t, const Call& call) {
        if (call.facility != F::Write || !afterOther.empty()) return;
        std::thread other(
            [&] { otherAnswered = CommonEncryptFile(c.c_str(), out.c_str(), test::kKnownKey.c_str(), false); });
        other.join();
        afterOther = ReadFile(out);
    });
    platform::faults::Arm(0);
    const bool answered = CommonEncryptFile(a.c_str(), out.c_str(), test::kKnownKey.c_str(), false);
    platform::faults::Disarm();
    platform::faults::SetObserver({});
    EXPECT_TRUE(answered);
    EXPECT_TRUE(otherAnswered);
    EXPECT_EQ(test::ToHex(afterOther), test::ToHex(second.cipher));
    EXPECT_EQ(test::ToHex(ReadFile(out)), test::ToHex(first.cipher));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "c.bin", "out.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Files, OneStamp, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Named" : "Unnamed"); });

}  // namespace
}  // namespace vexo
