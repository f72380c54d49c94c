#pragma once

#include "cloud/Event.h"
#include "ui/kit/ElapsedTimeFormatter.h"

#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class AppStateAccess;
class Clock;
class Store;

/// The refs of one namespace of the selected repository (its branches, or its tags), sorted, each
/// with the date of the object it names.
class RefList {
public:
    /// Which refs are listed and where their date comes from.
    enum class Kind { branches, tags };
    using Entry = std::pair<std::string, std::string>;

    RefList(Kind kind, AppStateAccess& state, std::shared_ptr<Store> store, const Clock& clock);

    /// True when the list was reloaded: the selection, or a change of the selected repository.
    /// Every other event is ignored (objectsLoaded too: later dates come with the next reload).
    bool handle(const Event& event);
    /// Takes the refs under the prefix, without it, sorted by name, then id.
    void reload();

    const std::vector<Entry>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }

    /// The date text of the object: a branch's commit date; a tag's tagger date when the cache
    /// holds the annotated tag and it has one, else the date of the commit it names directly.
    /// Empty when the cache has neither.
    QString dateText(const std::string& id) const;

    /// The refs of the map under the prefix, without it, in ref order of name then id.
    static std::vector<Entry> entriesUnder(const std::string& prefix,
                                           const std::unordered_map<std::string, std::string>& refs);
    static const std::string& prefix(Kind kind);

private:
    Kind kind_;
    AppStateAccess& state_;
    std::shared_ptr<Store> store_;
    ElapsedTimeFormatter dateFormatter_;
    std::vector<Entry> entries_;
};
