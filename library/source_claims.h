// The file job of the library's file operations (CommonEncryptFile, CommonDecryptFile), planned
// once: the library, the C interface and the tool decide from its plan, and run it.
#pragma once

#include <memory>

#include "filecipher/file_plan.h"
#include "filecipher/file_report.h"
#include "filecipher/job_options.h"

namespace vexo {

class SourceClaim;

// A job from Source into Destination; with DeleteSource the source is deleted once the
// destination holds the result, and a destination that is the source (under any spelling) means
// the job in place. A job that deletes or replaces its source claims it for this process first,
// by its name before anything looks at it and then by its identity: a second such job on the
// same file is refused (Busy) while the first holds it. Plan() says what the job is to do, or
// why it cannot start. With `keepExisting` anything at the destination is kept
// (filecipher::FilePlan::keepExisting); `looks` is what the caller has seen of the paths
// already (filecipher::PlanLooks).
class PlannedFileJob {
public:
    PlannedFileJob(const char* Source, const char* Destination, bool DeleteSource, bool keepExisting = false,
                   const filecipher::PlanLooks& looks = {});
    // A job of a plan made elsewhere that neither deletes nor replaces its source
    // (filecipher::PlanHeldSourceJob), and so claims nothing.
    explicit PlannedFileJob(filecipher::FilePlan plan);
    ~PlannedFileJob();
    PlannedFileJob(const PlannedFileJob&) = delete;
    PlannedFileJob& operator=(const PlannedFileJob&) = delete;

    const filecipher::FilePlan& Plan() const { return Planned; }

    // Runs the job (or answers its refusal): true when the destination holds the result, and
    // the source is deleted if that was asked. `report` receives why not, and what the result
    // could not take over. Errors of the run pass out (platform::PlatformError, std::bad_alloc).
    bool Run(const char* Key, bool encrypt, filecipher::FileReport* report, const filecipher::JobOptions& options);

private:
    std::unique_ptr<SourceClaim> Claimed;
    filecipher::FilePlan Planned;
};

}  // namespace vexo
