// Walking the tree of a folder, for the tool's --recursive: depth first, the entries of each
// folder in name order, links never followed and no folder walked twice. Portable: built on
// ListFolder and GetFileId (platform.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace vexo::platform {

// Why the walk passed an entry by.
enum class WalkSkip {
    Link,      // a symbolic link (Windows: any reparse point), to a folder or to a file
    Walked,    // a folder of an identity walked already: a bind mount of a folder above, say
    Excluded,  // the folder that the walk is to leave out
};

// What a walk meets, in its order. Paths are the root's path and the names below it, joined by
// JoinPath.
class TreeVisitor {
public:
    // A folder listed, before its entries are walked, the root first: false leaves them out,
    // unreported.
    virtual bool Enter(const Path& folder) = 0;
    // Anything that is neither a folder nor a link: a regular file, a FIFO, a device, a socket.
    virtual void Found(const Path& path) = 0;
    virtual void Skipped(const Path& path, WalkSkip why) = 0;
    // A folder that cannot be listed, and the system's reason; the walk goes on without it.
    virtual void Unreadable(const Path& folder, std::uint32_t code) = 0;

protected:
    ~TreeVisitor() = default;
};

// The walks of one run: a folder walked by one of them is not walked again by the next.
class TreeWalk {
public:
    // `excluded`: the identity of a folder never to enter (the tool's --out-dir), or none.
    explicit TreeWalk(std::optional<FileId> excluded) : excluded_(excluded) {}

    // Walks the folder at `root`, which is entered whether it is a link or not. A folder whose
    // identity cannot be read is walked all the same.
    void Walk(const Path& root, TreeVisitor& visitor);

private:
    std::optional<FileId> excluded_;
    std::vector<FileId> walked_;
};

}  // namespace vexo::platform
