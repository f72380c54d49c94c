#pragma once

#include "cloud/Repository.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

/// The first-parent history of an outline from a commit, newest first, walked a piece at a
/// time so that a long history can be listed over several turns of the main loop. The walk
/// ends at the first commit the outline lacks, at a root commit, or where it would come back
/// to a commit it has listed (a corrupted outline). The outline must outlive the walk and keep
/// its commits while it runs.
class FirstParentWalk {
public:
    FirstParentWalk(const CommitMap& commits, const std::string& start);

    /// Appends up to `count` more ids; false once the walk has ended.
    bool next(std::vector<std::string>& ids, std::size_t count);
    bool ended() const { return at_ == commits_->end(); }

private:
    const CommitMap* commits_;
    CommitMap::const_iterator at_;
    std::unordered_set<std::string_view> listed_;
};
