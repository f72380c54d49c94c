/*
 * Runs the whole repository pane as a window on a fake environment, with labels in place of the
 * real tab scenes. A click on a header button stores the view and posts an event; the pane changes
 * its tab only when that event is delivered, so the tests check stored state at once and wait for
 * what is on screen. Scenes have to be registered before the pane is built, and a selection is put
 * in the state before its event is posted.
 */
#include "ui/RepositoryInfo.h"

#include "ui/CloneController.h"
#include "ui/kit/ActionButton.h"
#include "ui/support/Eventually.h"
#include "ui/support/QtPrinters.h"
#include "ui/support/RepositoryFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {

using View = Repository::View;
const std::string c1(40, '1'), t1(40, 'a');

/// A stand-in for a tab's scene that says which one it is.
template <int Index>
class TabScene : public QLabel {
public:
    TabScene(const UIContext&, QWidget* parent) : QLabel(QString::number(Index), parent) {}
};

// Shared set-up: a fake environment with four tab scenes and the clone popover, and a listed
// repository "demo" that is not yet selected. Each test decides whether to select before or after
// showing the pane, which covers both filling from the state and filling from an event.
class RepositoryInfoTest : public ::testing::Test {
protected:
    RepositoryInfoTest() {
        environment.scenes.add(
            QStringLiteral("FileBrowser"),
            [](const UIContext& context, QWidget* parent) -> QWidget* { return new TabScene<0>(context, parent); });
        environment.scenes.add(
            QStringLiteral("CommitsInfo"),
            [](const UIContext& context, QWidget* parent) -> QWidget* { return new TabScene<1>(context, parent); });
        environment.scenes.add(
            QStringLiteral("BranchesInfo"),
            [](const UIContext& context, QWidget* parent) -> QWidget* { return new TabScene<2>(context, parent); });
        // No "TagsInfo": its page stays empty.
        environment.scenes.add(
            QStringLiteral("ContributorsInfo"),
            [](const UIContext& context, QWidget* parent) -> QWidget* { return new TabScene<4>(context, parent); });
        // No name is given here; the popover's scene goes by "CloneController", the key the last
        // test removes it under.
        environment.scenes.add<CloneController>();
        // One commit and one branch but no tag, so the header shows both singular counts and "0
        // Tags". Having a ref also makes the repository eligible for Xcode.
        repository->commits[c1] = PartialCommit{t1, {}};
        repository->refs["refs/heads/master"] = c1;
        listIn(environment.state, repository);
    }

    // The state is set before the event is posted, because the header is read from the state when
    // the event is handled. Delivery comes later, so callers with an open pane must wait for the
    // result.
    void select(const std::shared_ptr<Repository>& selected) {
        environment.state.selected = selected;
        environment.state.post(Event::RepositorySelected{selected->url});
    }

    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore wrap
    // it in ASSERT_NO_FATAL_FAILURE, so as not to go on with a window that never appeared.
    void showInfo() {
        info = std::make_unique<RepositoryInfo>(environment.context());
        info->resize(700, 400);
        info->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(info.get()));
    }

    // Empty when the current page is no label, as on tab 3; tests of that tab compare the index
    // instead.
    QString tabText() const {
        auto* label = qobject_cast<QLabel*>(info->tabView()->currentWidget());
        return label ? label->text() : QString();
    }

    // The environment is declared first so that it is destroyed last: the pane holds a context
    // that refers to it. The repository is likewise ready before the constructor's body fills it.
    FakeUIEnvironment environment;
    std::shared_ptr<Repository> repository = listedRepository("demo", 1);
    std::unique_ptr<RepositoryInfo> info;
};

} // namespace

// Shows the pane before anything is selected and selects afterwards, so the same window goes from
// its empty message to a full header.
TEST_F(RepositoryInfoTest, NothingSelectedHidesTheHeaderAndTabs) {
    ASSERT_NO_FATAL_FAILURE(showInfo());
    EXPECT_FALSE(info->topStack()->isVisible());
    EXPECT_FALSE(info->statsBox()->isVisible());
    EXPECT_FALSE(info->tabView()->isVisible());
    // The pane says why it is empty.
    EXPECT_TRUE(info->emptyLabel()->isVisible());
    EXPECT_EQ(info->emptyLabel()->text(), "No Repository Selected");
    EXPECT_EQ(info->copyButton()->toolTip(), "Copy clone URL to clipboard");
    EXPECT_EQ(info->cloneButton()->toolTip(), "Clone using a GUI git client");

    select(repository);
    ASSERT_EVENTUALLY(info->topStack()->isVisible());
    EXPECT_TRUE(info->statsBox()->isVisible());
    EXPECT_FALSE(info->emptyLabel()->isVisible());
    EXPECT_EQ(info->repositoryButton()->text(), "demo");
    EXPECT_EQ(info->urlField()->text(), "git://localhost/demo");
    EXPECT_EQ(info->commitsButton()->text(), "1 Commit");
    EXPECT_EQ(info->branchesButton()->text(), "1 Branch");
    EXPECT_EQ(info->tagsButton()->text(), "0 Tags");
    EXPECT_EQ(info->contributorsButton()->text(), "2 Contributors");
    EXPECT_FALSE(info->cloneButton()->isVisible()) << "no client installed";
}

TEST_F(RepositoryInfoTest, EveryTabKeepsItsIndexAMissingSceneGivesAnEmptyPage) {
    ASSERT_NO_FATAL_FAILURE(showInfo());
    // Four tab scenes are registered, yet there are five pages. Without the blank one at 3,
    // contributors would slide into its place and the fixed tab numbers would no longer fit.
    ASSERT_EQ(info->tabView()->count(), 5);
    for (int index : {0, 1, 2, 4}) {
        auto* label = qobject_cast<QLabel*>(info->tabView()->widget(index));
        ASSERT_NE(label, nullptr) << index;
        EXPECT_EQ(label->text(), QString::number(index));
    }
    EXPECT_EQ(qobject_cast<QLabel*>(info->tabView()->widget(3)), nullptr);
    EXPECT_NE(info->tabView()->widget(3), nullptr);
}

// Selects before the pane exists, so the first tab comes from the state. From then on each change
// of tab goes through the bus.
TEST_F(RepositoryInfoTest, TheHeaderButtonsChooseTheTabThroughTheBus) {
    select(repository);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    EXPECT_TRUE(info->repositoryButton()->isChecked());
    EXPECT_EQ(tabText(), "0");

    QTest::mouseClick(info->branchesButton(), Qt::LeftButton);
    // Written during the click itself, before the event that moves the tab is delivered.
    EXPECT_EQ(repository->state.selectedView, View::branches);
    ASSERT_EVENTUALLY_EQ(tabText(), QString("2"));
    for (auto* button :
         {info->repositoryButton(), info->commitsButton(), info->tagsButton(), info->contributorsButton()})
        EXPECT_FALSE(button->isChecked()) << button->text().toStdString();
    EXPECT_TRUE(info->branchesButton()->isChecked());
    // The count of the tab that is on stands out: its title is bold, the other counts' are not.
    EXPECT_TRUE(info->branchesButton()->font().bold());
    for (auto* button : {info->commitsButton(), info->tagsButton(), info->contributorsButton()})
        EXPECT_FALSE(button->font().bold()) << button->text().toStdString();

    // A branch chosen on the branches tab goes to the files.
    environment.state.post(Event::BranchSelected{"dev"});
    // Takes two deliveries: the pane handles BranchSelected on tab 2 and posts ShowView for the
    // files, and that second event changes the tab.
    ASSERT_EVENTUALLY_EQ(tabText(), QString("0"));
    EXPECT_EQ(repository->state.selectedView, View::files);
    EXPECT_TRUE(info->repositoryButton()->isChecked());

    // A commit chosen on the commits tab stays there.
    QTest::mouseClick(info->commitsButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY_EQ(tabText(), QString("1"));
    environment.state.post(Event::CommitSelected{c1});
    // There is no change to wait for when nothing should happen. A further event and a short wait
    // give the queue time to pass the commit event before the tab is checked.
    environment.state.post(Event::ShowMainWindow{});
    QTest::qWait(50);
    EXPECT_EQ(tabText(), "1");

    QTest::mouseClick(info->tagsButton(), Qt::LeftButton);
    // The tags page is blank, so its index is checked, not its text.
    ASSERT_EVENTUALLY_EQ(info->tabView()->currentIndex(), 3);
    EXPECT_TRUE(info->tagsButton()->isChecked());
    EXPECT_TRUE(info->tagsButton()->font().bold());
    EXPECT_FALSE(info->branchesButton()->font().bold());
}

// The tab belongs to the repository and not to the pane: "demo" is on its files, and selecting
// "other" jumps to the contributors tab stored in it, with no ShowView event.
TEST_F(RepositoryInfoTest, SelectingARepositoryShowsItsRememberedTab) {
    auto other = listedRepository("other");
    other->state.selectedView = View::contributors;
    listIn(environment.state, other);
    select(repository);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    select(other);
    ASSERT_EVENTUALLY_EQ(tabText(), QString("4"));
    EXPECT_TRUE(info->contributorsButton()->isChecked());
    EXPECT_EQ(info->repositoryButton()->text(), "other");
}

TEST_F(RepositoryInfoTest, OnlyTheSelectedRepositorysModificationRedrawsTheHeader) {
    select(repository);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    auto other = listedRepository("other");
    // Changed behind the pane's back. The header keeps "demo" through the other repository's event
    // and reads the new name only when its own URL is announced.
    repository->name = "renamed";
    environment.state.post(Event::RepositoryModified{other->url});
    environment.state.post(Event::ShowMainWindow{});
    QTest::qWait(50);
    EXPECT_EQ(info->repositoryButton()->text(), "demo");
    environment.state.post(Event::RepositoryModified{repository->url});
    ASSERT_EVENTUALLY_EQ(info->repositoryButton()->text(), QString("renamed"));
}

TEST_F(RepositoryInfoTest, CopyLeavesExactlyTheURLOnTheClipboard) {
    auto spaced = listedRepository("my repo");
    listIn(environment.state, spaced);
    select(spaced);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    // Other text is put there first, so the check proves that the click replaced it. What is
    // copied is the encoded URL, with %20 for the space.
    environment.clipboard.setText("something else");
    QTest::mouseClick(info->copyButton(), Qt::LeftButton);
    EXPECT_EQ(environment.clipboard.text(), "git://localhost/my%20repo");
}

TEST_F(RepositoryInfoTest, NamesAndSizesAreShownLiterally) {
    auto odd = listedRepository("<i>a</i> & b");
    odd->metaSize = 1536;
    listIn(environment.state, odd);
    select(odd);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    // A button takes a single ampersand as a shortcut mark, so the name's "&" is doubled to show
    // as one. The angle brackets need no change.
    EXPECT_EQ(info->repositoryButton()->text(), "<i>a</i> && b");
    EXPECT_TRUE(info->repositoryButton()->toolTip().contains("Estimated size: 2 KB"));
}

// Follows the popover through its life: opened by the button, placed below it, used to hand over
// the URL, then gone. The button stays checked exactly as long as that lasts.
TEST_F(RepositoryInfoTest, TheClonePopoverListsTheFoundClientsAndHandsOneTheURL) {
    environment.workspace.applications["sourcetree"] = {"Sourcetree", "sourcetree.desktop", {}};
    environment.workspace.applications["xcode"] = {"Xcode", "xcode.desktop", {}};
    select(repository);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    ASSERT_TRUE(info->cloneButton()->isVisible());
    EXPECT_FALSE(info->cloneButton()->isChecked());

    QTest::mouseClick(info->cloneButton(), Qt::LeftButton);
    // A guarded pointer turns null when its object is deleted, which is how the test later sees
    // that the popover did not merely hide.
    QPointer<CloneController> popover = info->findChild<CloneController*>();
    ASSERT_NE(popover, nullptr);
    ASSERT_EVENTUALLY(popover->isVisible());
    EXPECT_TRUE(info->cloneButton()->isChecked());
    ASSERT_EQ(popover->buttons().size(), 2u);
    // Xcode comes first although Sourcetree was registered first and sorts first by name, so the
    // order is the pane's own.
    EXPECT_EQ(popover->buttons()[0]->text(), "Clone with Xcode");
    EXPECT_EQ(popover->buttons()[1]->text(), "Clone with Sourcetree");
    // Under the button at the window's right edge, inside the window.
    const QPoint buttonBottomRight =
        info->cloneButton()->mapToGlobal(QPoint(info->cloneButton()->width(), info->cloneButton()->height()));
    EXPECT_EQ(popover->geometry().top(), buttonBottomRight.y());
    // The right edges line up, and the wider popover extends to the left. The edge is computed as
    // x plus width because QRect::right() is one less than that.
    EXPECT_EQ(popover->geometry().x() + popover->width(), buttonBottomRight.x());
    EXPECT_GT(popover->width(), info->cloneButton()->width());

    QTest::mouseClick(popover->buttons()[1], Qt::LeftButton);
    ASSERT_EQ(environment.workspace.openedUrls.size(), 1);
    // Compared in fully encoded form, so that the check does not depend on how QUrl prints for
    // display. The clone URL follows the client's prefix unchanged.
    EXPECT_EQ(environment.workspace.openedUrls[0].toString(QUrl::FullyEncoded),
              "sourcetree://clonerepo/git://localhost/demo");
    // The popover is deleted some time after the click, so this waits. The button must be
    // unchecked by then.
    ASSERT_EVENTUALLY(popover.isNull());
    EXPECT_FALSE(info->cloneButton()->isChecked());
}

// With Xcode alone, the missing refs hide the button. Once a second client is present the popover
// can open, but still without an entry for Xcode.
TEST_F(RepositoryInfoTest, ARepositoryWithoutRefsIsNotOfferedToXcode) {
    environment.workspace.applications["xcode"] = {"Xcode", "xcode.desktop", {}};
    auto empty = listedRepository("empty");
    listIn(environment.state, empty);
    select(empty);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    EXPECT_FALSE(info->cloneButton()->isVisible());
    environment.workspace.applications["gittower"] = {"Tower", "tower.desktop", {}};
    // Called directly: the client was added after the header was drawn, with no event to redraw
    // it, so there is no visible button to click.
    info->cloneAction();
    auto* popover = info->findChild<CloneController*>();
    ASSERT_NE(popover, nullptr);
    ASSERT_EVENTUALLY(popover->isVisible());
    ASSERT_EQ(popover->buttons().size(), 2u);
    EXPECT_EQ(popover->buttons()[0]->text(), "Clone with Git Tower");
    EXPECT_EQ(popover->buttons()[1]->text(), "Clone with Tower");
    popover->close();
}

TEST_F(RepositoryInfoTest, WithoutThePopoverSceneTheCloneButtonDoesNothing) {
    // Removed before the pane is built, while a client is still registered below, so the missing
    // scene is the one thing that can stop the popover.
    environment.scenes.remove(QStringLiteral("CloneController"));
    environment.workspace.applications["sourcetree"] = {"Sourcetree", "sourcetree.desktop", {}};
    select(repository);
    ASSERT_NO_FATAL_FAILURE(showInfo());
    QTest::mouseClick(info->cloneButton(), Qt::LeftButton);
    EXPECT_EQ(info->findChild<CloneController*>(), nullptr);
    // The button shows as checked while a popover is open, so a click that opened none must not
    // leave it that way.
    EXPECT_FALSE(info->cloneButton()->isChecked());
    EXPECT_TRUE(environment.workspace.openedUrls.isEmpty());
}
