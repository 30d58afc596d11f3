#include "library/source_claims.h"

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "filecipher/file_des.h"
#include "platform/platform.h"

namespace vexo {

namespace {

// The sources that running operations of this process will delete or replace. A second such
// operation on a file that one holds fails at once, touching nothing: two in-place calls on one
// file would otherwise race, each answering true with the file encrypted only once, or share a
// temporary name within one millisecond and replace the file with the other's empty output.
//
// A file is claimed by its name first, before anything looks at it (on Windows even a query of
// its identity opens it, and a file that is open elsewhere cannot be replaced), then by its
// identity, whatever its spelling. An identity is freed when the file is replaced or deleted,
// and the system may give it to a new file before the claimant has returned; so a claim on the
// same identity counts while the claimant's path still names that identity, or names a file
// whose identity cannot be read at the moment.
class SourceClaims {
public:
    struct Claimant {
        std::string path;
        std::optional<platform::FileId> id;
    };
    using Token = std::list<Claimant>::iterator;

    // Nothing when a claim on the same name counts already.
    std::optional<Token> Claim(const std::string& path) {
        const std::lock_guard<std::mutex> lock(Lock);
        for (const Claimant& c : Held)
            if (c.path == path) return std::nullopt;
        return Held.insert(Held.end(), Claimant{path, std::nullopt});
    }
    // Adds the identity to a claim; false when a claim on the same identity counts already.
    bool Identify(Token token, const std::optional<platform::FileId>& id) {
        if (!id) return true;
        const std::lock_guard<std::mutex> lock(Lock);
        for (auto it = Held.begin(); it != Held.end(); ++it) {
            if (it == token || !it->id || !(*it->id == *id)) continue;
            // A claimant whose path is gone has given its identity up: deleting its file freed
            // it. One whose path is there counts unless that path now names another file.
            const auto now = platform::GetFileId(it->path);
            if (now ? *now == *it->id : platform::FileExists(it->path)) return false;
        }
        token->id = id;
        return true;
    }
    void Release(Token token) noexcept {
        const std::lock_guard<std::mutex> lock(Lock);
        Held.erase(token);
    }

private:
    std::mutex Lock;
    std::list<Claimant> Held;
};

SourceClaims& Claims() {
    static SourceClaims claims;
    return claims;
}

}  // namespace

// Holds a claim for its lifetime; Held() false when the file was claimed already.
class SourceClaim {
public:
    explicit SourceClaim(const std::string& path) : Entry(Claims().Claim(path)) {}
    ~SourceClaim() {
        if (Entry) Claims().Release(*Entry);
    }
    SourceClaim(const SourceClaim&) = delete;
    SourceClaim& operator=(const SourceClaim&) = delete;
    bool Held() const { return Entry.has_value(); }
    bool Identify(const std::optional<platform::FileId>& id) { return Claims().Identify(*Entry, id); }

private:
    std::optional<SourceClaims::Token> Entry;
};

PlannedFileJob::PlannedFileJob(const char* Source, const char* Destination, bool DeleteSource, bool keepExisting,
                               const filecipher::PlanLooks& looks) {
    using filecipher::FileFailure;
    using filecipher::FileProblem;
    using filecipher::SourceAfter;
    const std::string S = Source ? Source : "";
    const std::string D = Destination ? Destination : "";
    const auto busy = [&] {
        Planned.refusal = FileFailure{FileProblem::Busy, platform::ErrorCodeOf(platform::Condition::InUse), S, {}};
    };
    // The same string is refused before anything else, claims included.
    if (S == D && !DeleteSource) {
        Planned = filecipher::PlanFileJob(S, D, SourceAfter::Kept);
        return;
    }
    // Claimed by its name before anything looks at it: on Windows even a look opens the file,
    // and a file open anywhere cannot be replaced.
    if (DeleteSource) {
        Claimed = std::make_unique<SourceClaim>(S);
        if (!Claimed->Held()) {
            busy();
            return;
        }
    }
    // In place the result replaces the source; otherwise it replaces the destination, and the
    // source is deleted afterwards on request.
    Planned = filecipher::PlanFileJob(S, D, DeleteSource ? SourceAfter::Deleted : SourceAfter::Kept, DeleteSource,
                                      keepExisting, looks);
    if (!Planned.refusal && Claimed && !Claimed->Identify(Planned.from.id)) busy();
}

PlannedFileJob::PlannedFileJob(filecipher::FilePlan plan) : Planned(std::move(plan)) {}

PlannedFileJob::~PlannedFileJob() = default;

bool PlannedFileJob::Run(const char* Key, bool encrypt, filecipher::FileReport* report,
                         const filecipher::JobOptions& options) {
    if (report) *report = {};
    return encrypt ? filecipher::EncryptFileTo(Planned, Key, report, options)
                   : filecipher::DecryptFileTo(Planned, Key, report, options);
}

}  // namespace vexo
