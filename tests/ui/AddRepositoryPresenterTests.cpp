/*
 * Tables of inputs and expected results pin down the free functions behind the add-repository
 * sheet: the preview of a typed name, the label for a pasted link, the tab and text the sheet
 * opens with, and what creating and joining accept. The tests pass strings in and compare the
 * whole returned value, so they need no widget. They share only one constant link and can run in
 * any order.
 */
#include "ui/AddRepositoryPresenter.h"

#include "support/QuotedName.h"

#include <gtest/gtest.h>

using namespace addrepository;

namespace {

// The fragment after the # is what the label shows as the repository's name, here "proj".
const QString shareLink = QStringLiteral("cloudkit-local://share/0123456789abcdef0123456789abcdef#proj");

} // namespace

TEST(AddRepositoryPresenter, CreatePreviewOfNames) {
    const struct {
        QString name;
        // The flag is true for the refusal of "a/b" as well as for a URL, so it does not mean that
        // the name is acceptable; nameToCreate decides that.
        CreatePreview preview;
    } cases[] = {
        {"", {false, ""}},
        {"   ", {false, ""}},
        {" \t\n", {false, ""}},
        {"demo", {true, "git://localhost/demo"}},
        {"  demo \n", {true, "git://localhost/demo"}},
        {" a b ", {true, "git://localhost/a%20b"}},
        {"my repo", {true, "git://localhost/my%20repo"}},
        {"caf\u00e9", {true, "git://localhost/caf%C3%A9"}},
        {"50%", {true, "git://localhost/50%25"}},
        {"a/b", {true, "Name can not contain /"}},
        {"/demo", {true, "Name can not contain /"}},
        {"<b>x</b>", {true, "Name can not contain /"}},
    };
    // "<b>x</b>" is refused for the slash in its closing tag, not for its angle brackets.
    for (const auto& entry : cases) EXPECT_EQ(createPreview(entry.name), entry.preview) << entry.name.toStdString();
}

// A bare "#proj" still gives a name, while the space in the host "exa mple.com" makes that URL
// invalid, so its fragment is ignored.
TEST(AddRepositoryPresenter, JoinLabelOfLinks) {
    const struct {
        QString text;
        QString label;
    } cases[] = {
        {shareLink, "Join repository " + quotedName("proj") + "."},
        {"  " + shareLink + "\n", "Join repository " + quotedName("proj") + "."},
        // The label decodes the fragment as the joined repository's placeholder does.
        {"cloudkit-local://share/0123#my%20repo", "Join repository " + quotedName("my repo") + "."},
        {"cloudkit-local://share/0123#%3Cb%3Ex%3C%2Fb%3E", "Join repository " + quotedName("<b>x</b>") + "."},
        {"cloudkit-local://share/0123", "Join a repository"},
        {"cloudkit-local://share/0123#", "Join a repository"},
        {"", "Join a repository"},
        {"https://exa mple.com/#proj", "Join a repository"},
        {"#proj", "Join repository " + quotedName("proj") + "."},
    };
    for (const auto& entry : cases) EXPECT_EQ(joinLabel(entry.text), entry.label) << entry.text.toStdString();
}

TEST(AddRepositoryPresenter, OpeningTabAndJoinText) {
    const struct {
        int requested;
        QString clipboard;
        Opening opening;
    } cases[] = {
        {createTab, shareLink, {joinTab, shareLink}},
        {joinTab, shareLink, {joinTab, shareLink}},
        {createTab, "\n " + shareLink + " \n", {joinTab, shareLink}},
        {createTab, "hello", {createTab, ""}},
        {joinTab, "hello", {joinTab, ""}},
        {createTab, "", {createTab, ""}},
        {createTab, "https://www.icloud.com/share/0123#proj", {createTab, ""}},
        {createTab, "see cloudkit-local://share/0123#proj", {createTab, ""}},
        // Only the tab number's lowest bit counts.
        {2, "", {createTab, ""}},
        {3, "", {joinTab, ""}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(opening(entry.requested, entry.clipboard), entry.opening)
            << entry.requested << " " << entry.clipboard.toStdString();
}

// The accepted name is trimmed but not percent-encoded: "my repo" keeps its space here, though its
// preview shows "my%20repo".
TEST(AddRepositoryPresenter, WhatCreateAndJoinAccept) {
    EXPECT_EQ(nameToCreate(" demo "), "demo");
    EXPECT_EQ(nameToCreate("my repo"), "my repo");
    EXPECT_EQ(nameToCreate("a/b"), std::nullopt);
    EXPECT_EQ(nameToCreate("   "), std::nullopt);
    EXPECT_EQ(nameToCreate(""), std::nullopt);

    EXPECT_EQ(linkToJoin(" " + shareLink + "\n"), shareLink.toStdString());
    // A URL without fragment is joined although the label names no repository.
    EXPECT_EQ(linkToJoin("cloudkit-local://share/0123"), "cloudkit-local://share/0123");
    EXPECT_EQ(linkToJoin(""), std::nullopt);
    EXPECT_EQ(linkToJoin("   "), std::nullopt);
    EXPECT_EQ(linkToJoin("https://exa mple.com/"), std::nullopt);
}
