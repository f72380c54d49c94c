#pragma once

#include "cloud/Event.h"

#include <string>
#include <vector>

class AppStateAccess;

/// One item of the ref menu.
struct RefsMenuItem {
    enum class Kind { header, separator, ref };
    Kind kind = Kind::ref;
    /// What a ref item stands for (RefsMenu::branchTag, tagTag, commitTag); 0 for the others.
    int tag = 0;
    std::string title;

    bool operator==(const RefsMenuItem&) const = default;
};

/// The items of the ref pop-up of the selected repository and which one is selected: its
/// branches, its tags and, after a commit was chosen, that commit; a choice moves the head.
class RefsMenu {
public:
    static constexpr int branchTag = 1;
    static constexpr int tagTag = 2;
    static constexpr int commitTag = 3;

    explicit RefsMenu(AppStateAccess& state);

    /// True when the event changed the items or the selection.
    bool handle(const Event& event);
    /// Takes the branches and tags of the selected repository and selects its head.
    void reloadFromRepository();

    const std::vector<RefsMenuItem>& items() const { return items_; }
    /// The selected item's index; -1 when the menu is empty.
    int selectedIndex() const { return selected_; }

    /// The user chose the item: a branch or a tag becomes the head and its event is posted;
    /// headers, separators and the commit item do nothing.
    void choose(int index);

private:
    void rebuildMenu();
    void selectItem(int tag, const std::string& title);
    void addSection(const char* header, const std::vector<std::string>& titles, int tag);

    AppStateAccess& state_;
    std::vector<std::string> branches_;
    std::vector<std::string> tags_;
    std::vector<std::string> commits_;
    std::vector<RefsMenuItem> items_;
    int selected_ = -1;
};
