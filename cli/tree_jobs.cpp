/*
 * Replaces each job whose source is a folder with one job per file that the walk finds in it, and
 * keeps the other jobs as they are. ExpandFolders takes the jobs in order through one shared walk,
 * which calls a FolderJobs visitor for each tree; the visitor appends to the common list and
 * reports on io.err. Sources must have passed WithoutTrailingSeparators first, since destinations
 * are cut by the length of the root's source.
 */
#include "cli/tree_jobs.h"

#include <ostream>

#include "cli/shown_name.h"
#include "platform/folder_walk.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace vexo::cli {

namespace {

const char* WhySkipped(platform::WalkSkip why) {
    switch (why) {
    case platform::WalkSkip::Link: return "a symbolic link, not followed";
    case platform::WalkSkip::Walked: return "a folder walked already";
    case platform::WalkSkip::Excluded: return "the --out-dir folder";
    }
    return "";
}

// The jobs of the tree of `root` (a job whose source is a folder), appended to `jobs`.
class FolderJobs final : public platform::TreeVisitor {
public:
    FolderJobs(const FileJob& root, std::vector<FileJob>& jobs, bool quiet, const ToolIo& io)
        : root_(root), jobs_(jobs), quiet_(quiet), io_(io) {}

    bool failed = false;

    bool Enter(const std::string& folder) override {
        if (root_.inPlace) return true;
        const std::string made = Mirrored(folder);
        if (platform::DirectoryExists(made) || platform::CreateDir(made)) return true;
        // The error code is read before Fail writes anything that could replace it.
        Fail(made, "cannot create the folder", platform::LastErrorCode());
        return false;
    }
    void Found(const std::string& path) override {
        // With source "tree" and destination "out/tree", the file "tree/a/b" goes to
        // "out/tree/a/b".
        jobs_.push_back(
            {.source = path, .destination = root_.inPlace ? path : Mirrored(path), .inPlace = root_.inPlace});
    }
    void Skipped(const std::string& path, platform::WalkSkip why) override {
        // A skip leaves failed unset, so it does not change ExpandFolders' answer.
        if (!quiet_) io_.err << ShownName(path) << ": skipped (" << WhySkipped(why) << ")\n";
    }
    void Unreadable(const std::string& folder, std::uint32_t code) override {
        Fail(folder, "cannot read the folder", code);
    }

private:
    // Where `path`, in the tree, goes under --out-dir: the paths below the root's are the root's
    // joined with more (its own ends in no separator: WithoutTrailingSeparators).
    std::string Mirrored(const std::string& path) const { return root_.destination + path.substr(root_.source.size()); }
    void Fail(const std::string& path, const char* what, std::uint32_t code) {
        io_.err << kProgram << ": " << ShownName(path) << ": " << what << ": " << platform::SystemErrorText(code)
                << "\n";
        failed = true;
    }

    // Refers to the caller's job, so the visitor must not outlive it.
    const FileJob& root_;
    std::vector<FileJob>& jobs_;
    bool quiet_;
    const ToolIo& io_;
};

}  // namespace

std::vector<std::string> WithoutTrailingSeparators(const std::vector<std::string>& operands) {
    std::vector<std::string> result = operands;
    // "tree//" loses two characters; "/" stays, as the loop stops at one.
    for (std::string& operand : result)
        while (operand.size() > 1 && platform::LastDelimiter(operand, platform::SeparatorRules()) == operand.size() - 1)
            operand.pop_back();
    return result;
}

bool ExpandFolders(std::vector<FileJob>& jobs, const std::optional<std::string>& outDir, bool quiet, const ToolIo& io) {
    // One walk for all jobs, so that a folder reached from two operands is recognised the second
    // time.
    platform::TreeWalk walk(outDir ? platform::GetFileId(*outDir) : std::nullopt);
    std::vector<FileJob> expanded;
    bool failed = false;
    for (const FileJob& job : jobs) {
        if (platform::StatPath(platform::LibraryPath(job.source)).kind != platform::FileKind::Directory) {
            expanded.push_back(job);
            continue;
        }
        FolderJobs tree(job, expanded, quiet, io);
        walk.Walk(job.source, tree);
        failed = failed || tree.failed;
    }
    // Replaced only after the loop, which still reads the old list, and also after a failure, so
    // that the files found are kept.
    jobs = std::move(expanded);
    return !failed;
}

}  // namespace vexo::cli
