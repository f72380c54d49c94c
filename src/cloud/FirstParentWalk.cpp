/*
 * Steps a map iterator from parent to parent; the map's end iterator marks a finished walk.
 */
#include "cloud/FirstParentWalk.h"

FirstParentWalk::FirstParentWalk(const CommitMap& commits, const std::string& start)
    : commits_(&commits),
      at_(commits.find(start)) {}

bool FirstParentWalk::next(std::vector<std::string>& ids, std::size_t count) {
    for (std::size_t walked = 0; walked < count && !ended(); ++walked) {
        if (!listed_.insert(at_->first).second) {
            at_ = commits_->end();
            break;
        }
        ids.push_back(at_->first);
        at_ = at_->second.parents.empty() ? commits_->end() : commits_->find(at_->second.parents.front());
    }
    // False may come with new ids: three commits and a count of five append all three.
    return !ended();
}
