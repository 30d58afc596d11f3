#include "filecipher/file_plan.h"

#include "platform/paths.h"

namespace vexo::filecipher {

namespace {

using platform::Condition;
using platform::ErrorCodeOf;
using platform::FileKind;

// Missing yields no problem, just like Regular: a missing source has to be refused before this
// call, while a missing destination is simply a file still to be created.
std::optional<FileProblem> KindProblem(FileKind kind, bool source) {
    if (kind == FileKind::Directory) return source ? FileProblem::SourceIsFolder : FileProblem::DestinationIsFolder;
    if (kind == FileKind::Other) return source ? FileProblem::SourceNotRegular : FileProblem::DestinationNotRegular;
    return std::nullopt;
}

// The plan's look at the source: through its open, when the caller has seen a regular file there
// and the job only reads it (PlanLooks::sourceRegular); the refusal of a failed open, or nothing.
std::optional<FileFailure> OpenSource(FilePlan& plan) {
    try {
        plan.openedSource =
            std::make_shared<platform::File>(platform::File::Open(plan.source, platform::OpenMode::ReadAsOpened));
        plan.from = plan.openedSource->OpenedStatus();
        return std::nullopt;
    } catch (const platform::PlatformError& e) {
        // As the path's look would tell it, or as the run's open would fail.
        const FileProblem problem = e.code() == ErrorCodeOf(Condition::NotFound)   ? FileProblem::SourceMissing
                                    : e.code() == ErrorCodeOf(Condition::IsFolder) ? FileProblem::SourceIsFolder
                                                                                   : FileProblem::NotRead;
        return FileFailure{problem, e.code(), plan.source, {}};
    }
}

// The plan's look at the destination: none where the caller has seen nothing there, else
// relative to its folder held open, or at its path.
platform::PathStatus LookAtDestination(const FilePlan& plan, const PlanLooks& looks) {
    if (looks.destinationMissing) {
        platform::PathStatus missing;
        missing.error = ErrorCodeOf(Condition::NotFound);
        return missing;
    }
    if (!looks.destinationFolder) return platform::StatPath(plan.destination);
    const std::size_t last = platform::LastDelimiter(plan.destination);
    return looks.destinationFolder->Stat(last == std::string::npos ? plan.destination
                                                                   : plan.destination.substr(last + 1));
}

// Fills in everything but the paths; answers the refusal, or nothing.
std::optional<FileFailure> Examine(FilePlan& plan, bool inPlaceWhenSame, const PlanLooks& looks) {
    const auto refusal = [](FileProblem problem, std::uint32_t code, const std::string& path) {
        return FileFailure{problem, code, path, {}};
    };
    const std::string& source = plan.source;
    // A held source has a name only, which no path repeats.
    const bool held = plan.heldSource != nullptr;
    // The same string needs no look at the disk to be refused.
    if (!held && source == plan.destination && plan.after != SourceAfter::Replaced && !inPlaceWhenSame) {
        plan.sameFile = true;
        return refusal(FileProblem::SameFile, ErrorCodeOf(Condition::SameFile), plan.destination);
    }
    if (looks.sourceRegular && !held && plan.after == SourceAfter::Kept) {
        if (auto refused = OpenSource(plan)) return refused;
    } else {
        plan.from = held ? plan.heldSource->Status() : platform::StatPath(source);
    }
    if (plan.from.kind == FileKind::Missing) return refusal(FileProblem::SourceMissing, plan.from.error, source);
    if (const auto problem = KindProblem(plan.from.kind, true))
        return refusal(*problem, KindCode(plan.from.kind), source);

    if (plan.after != SourceAfter::Replaced) {
        plan.sameFile = !held && source == plan.destination;
        if (!plan.sameFile) {
            plan.targetBefore = LookAtDestination(plan, looks);
            // What is read through a held source stays readable however its name is replaced.
            plan.sameFile =
                !held && plan.targetBefore.kind != FileKind::Missing && plan.targetBefore.id == plan.from.id;
        }
        if (plan.keepExisting &&
            (plan.sameFile || plan.targetBefore.kind != FileKind::Missing || plan.targetBefore.link))
            return refusal(FileProblem::DestinationExists, ErrorCodeOf(Condition::Exists), plan.destination);
        // A destination that is the source under another name would lose the source's content
        // to the result: refused while nothing has changed, or worked on in place.
        if (plan.sameFile && !inPlaceWhenSame)
            return refusal(FileProblem::SameFile, ErrorCodeOf(Condition::SameFile), plan.destination);
        if (plan.sameFile) {
            plan.after = SourceAfter::Replaced;
            plan.destination = source;
            plan.destination16 = plan.source16;
        }
    }
    // Deleting a name that is a symbolic link would remove the link and leave the file it names.
    if (plan.after == SourceAfter::Deleted && plan.from.nameIsLink)
        return refusal(FileProblem::SourceIsLink, ErrorCodeOf(Condition::NotRegular), source);
    // The file the result replaces: the destination, or in place the source, links followed.
    if (plan.after == SourceAfter::Replaced) plan.targetBefore = plan.from;
    if (plan.after == SourceAfter::Replaced && plan.keepExisting)
        return refusal(FileProblem::DestinationExists, ErrorCodeOf(Condition::Exists), plan.destination);
    const std::string& dest = plan.destination;
    plan.target = dest;
    if (plan.targetBefore.link) {
        const auto followed = platform::FollowLinks(dest);
        if (!followed) return refusal(FileProblem::SourceMissing, platform::LastErrorCode(), dest);
        plan.target = *followed;
        if (plan.targetBefore.kind == FileKind::Missing)
            return refusal(FileProblem::DanglingLink, ErrorCodeOf(Condition::NotFound), dest);
    }
    if (plan.after != SourceAfter::Replaced) {
        if (const auto problem = KindProblem(plan.targetBefore.kind, false))
            return refusal(*problem, KindCode(plan.targetBefore.kind), dest);
        if (plan.targetBefore.kind == FileKind::Regular && plan.targetBefore.readOnly)
            return refusal(FileProblem::DestinationReadOnly, ErrorCodeOf(Condition::ReadOnly), dest);
    }
    // The new file goes beside the target: a target without a folder part has none to go to.
    if (platform::FolderPart(plan.target).empty())
        return refusal(FileProblem::NoFolder, ErrorCodeOf(Condition::NotFound), plan.target);
    return std::nullopt;
}

}  // namespace

// Every kind but Directory gives NotRegular, even Regular and Missing, so call it only once the
// kind is known to be a problem.
std::uint32_t KindCode(FileKind kind) {
    return ErrorCodeOf(kind == FileKind::Directory ? Condition::IsFolder : Condition::NotRegular);
}

namespace {

// PlanFileJob on a plan with the held source, if any, set.
FilePlan Planned(FilePlan plan, const std::string& source, const std::string& destination, SourceAfter after,
                 bool inPlaceWhenSame, bool keepExisting, const PlanLooks& looks) {
    plan.after = after;
    plan.keepExisting = keepExisting;
    plan.destinationFolder = looks.destinationFolder;
    try {
        if (plan.heldSource) plan.sourceOffset = plan.heldSource->Position();
        plan.source = source;
        plan.destination = destination;
        plan.source16 = platform::AnsiToUtf16(plan.source);
        plan.destination16 = platform::AnsiToUtf16(plan.destination);
        plan.refusal = Examine(plan, inPlaceWhenSame, looks);
        if (plan.refusal) plan.openedSource.reset();  // no run reads it
    } catch (const platform::PlatformError& e) {
        plan.refusal = FileFailure{FileProblem::NoOutput, e.code(), e.path(), {}};
    } catch (...) {
        plan.refusal = FileFailure{FileProblem::NoOutput, platform::LastErrorCode(), destination, {}};
    }
    return plan;
}

}  // namespace

FilePlan PlanFileJob(const std::string& source, const std::string& destination, SourceAfter after, bool inPlaceWhenSame,
                     bool keepExisting, const PlanLooks& looks) {
    return Planned({}, source, destination, after, inPlaceWhenSame, keepExisting, looks);
}

FilePlan PlanHeldSourceJob(std::shared_ptr<platform::File> held, const std::string& name,
                           const std::string& destination, bool keepExisting) {
    FilePlan plan;
    plan.heldSource = std::move(held);
    return Planned(std::move(plan), name, destination, SourceAfter::Kept, false, keepExisting, {});
}

}  // namespace vexo::filecipher
