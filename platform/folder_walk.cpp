/*
 * Lists a folder, offers it to the visitor and recurses into its subfolders, turning each outcome
 * into a visitor call. The identities in walked_ outlive a call, so they stop repeats across roots
 * too.
 */
#include "platform/folder_walk.h"

#include <algorithm>

#include "platform/paths.h"

namespace vexo::platform {

void TreeWalk::Walk(const Path& root, TreeVisitor& visitor) {
    if (const std::optional<FileId> id = GetFileId(root)) {
        if (excluded_ && *id == *excluded_) return visitor.Skipped(root, WalkSkip::Excluded);
        if (std::find(walked_.begin(), walked_.end(), *id) != walked_.end())
            return visitor.Skipped(root, WalkSkip::Walked);
        // Recorded before the listing, so a folder met again below itself is already known.
        walked_.push_back(*id);
    }
    const auto entries = ListFolder(root);
    if (!entries) return visitor.Unreadable(root, LastErrorCode());
    if (!visitor.Enter(root)) return;
    for (const FolderEntry& entry : *entries) {
        const Path path = JoinPath(root, entry.name);
        // Tested before the kind, since a link's kind is Other and would otherwise reach Found.
        if (entry.link)
            visitor.Skipped(path, WalkSkip::Link);
        else if (entry.kind == FileKind::Directory)
            Walk(path, visitor);
        else
            visitor.Found(path);
    }
}

}  // namespace vexo::platform
