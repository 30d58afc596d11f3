// What a file job or file operation has to say besides true or false: why it answered false,
// and what of the source's attributes its result could not take over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexo::filecipher {

// The step that refused or failed. Whatever it is, the source is unchanged and no partial
// output is left; only NotReplaced and NotDeleted leave a complete result behind.
enum class FileProblem {
    SourceMissing,  // nothing at the source path, or it cannot be looked at
    SourceIsFolder,
    SourceNotRegular,  // a FIFO, a device, a socket
    SourceIsLink,      // the source is to be deleted, and its name is a symbolic link: deleting
                       // it would leave the file it names (code: not regular)
    SameFile,          // the destination is the source, and it is not to be replaced
    Busy,              // another operation of this process deletes or replaces the source
    DestinationIsFolder,
    DestinationNotRegular,  // an existing destination that is a FIFO, a device, a socket
    DanglingLink,           // the destination is a symbolic link to nothing
    DestinationReadOnly,    // an existing destination with the read-only attribute
    DestinationExists,      // FilePlan::keepExisting: something stands at the destination,
                            // found by the plan or by the final step (code: exists)
    NoFolder,               // the destination's folder is missing and cannot be made
    NoOutput,               // the new file beside the destination cannot be created (`path`:
                            // the folder it was to be made in)
    NotReplaced,            // the destination (the source, in place) could not be replaced:
                            // in place the complete result stays under `kept`, unless another
                            // job holds the source (code: in use)
    SourceChanged,          // the source changed while the job read it (its size), or after,
                            // before the result was to replace or delete it (its size or its
                            // times): it stays as it is, and nothing of the result is left
                            // (code: changed); a source that said it was empty (a file of
                            // /proc) is read to its end
    NotDeleted,             // the destination holds the complete result; the source stays
                            // (code: changed, when it changed after it was read; exists,
                            // when the system reported it deleted and it is still there)
    Cancelled,              // JobOptions::cancel was set: nothing written stays
    NotRead,                // the run raised reading the source (opening it too)
    NotWritten,             // the run raised writing the result (flushing it, naming it
                            // too); `path`: the file it was to replace
};

struct FileFailure {
    FileProblem problem;
    std::uint32_t code = 0;  // the system's error (errno / GetLastError)
    std::string path;        // the file or folder it concerns, as the system was given it
    std::string kept;        // NotReplaced in place: the temporary name of the complete result
};

struct FileReport {
    // Set when the answer is false, and beside an error that the run raised (NotRead,
    // NotWritten): what it concerned.
    std::optional<FileFailure> failure;
    std::vector<std::string> notCarried;  // in place: what the result could not take over
    std::string madeFolder;               // the destination's folder, made by the job for its result
};

}  // namespace vexo::filecipher
