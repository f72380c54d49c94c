/*
 * Keeps a sorted copy of the selected repository's branches or tags and words the dates of their
 * objects. handle() replaces the copy on events that concern it, through reload() and
 * entriesUnder(). Dates are not kept in the entries: dateText() looks the object up in the store
 * at each call.
 */
#include "ui/RefList.h"

#include "Store.h"
#include "ui/RefOrder.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/RepositoryEvents.h"

RefList::RefList(Kind kind, AppStateAccess& state, std::shared_ptr<Store> store, const Clock& clock)
    : kind_(kind),
      state_(state),
      store_(std::move(store)),
      dateFormatter_(clock) {}

const std::string& RefList::prefix(Kind kind) {
    static const std::string heads = "refs/heads/";
    static const std::string tags = "refs/tags/";
    return kind == Kind::branches ? heads : tags;
}

bool RefList::handle(const Event& event) {
    if (!event.get<Event::RepositorySelected>() && !modifiesSelectedRepository(event, state_)) return false;
    reload();
    return true;
}

void RefList::reload() { entries_ = entriesUnder(prefix(kind_), state_.selectedRepository()->refs); }

std::vector<RefList::Entry> RefList::entriesUnder(const std::string& prefix,
                                                  const std::unordered_map<std::string, std::string>& refs) {
    std::vector<Entry> entries;
    for (const auto& [name, id] : refs) {
        // Only the prefix goes, so "refs/heads/topic/a" is listed as "topic/a". The map has no
        // order of its own; refOrdered() gives one.
        if (name.starts_with(prefix)) entries.emplace_back(name.substr(prefix.size()), id);
    }
    return refOrdered(std::move(entries));
}

QString RefList::dateText(const std::string& id) const {
    if (kind_ == Kind::tags) {
        // A tag without a tagger time falls through to the commit lookup under the same id.
        if (auto tag = store_->tags[id]; tag && tag->tagger.timestamp)
            return dateFormatter_.string(tag->tagger.timestamp);
    }
    if (auto commit = store_->commits[id]) return dateFormatter_.string(commit->committer.timestamp);
    return {};
}
