/*
 * Checks the presenter behind the contributors tab without any widgets. The first tests call the
 * static participantRow() to see how ownership and a participant turn into the texts and flags of
 * a row. The others load a presenter on a recording state: the selected repository and whether the
 * form is open decide the row kinds, and an event either reloads and closes the form or is
 * ignored.
 */
#include "ui/ContributorsPresenter.h"
#include "ui/support/Contributors.h"
#include "ui/support/QtPrinters.h"
#include "ui/testing/RecordingAppState.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace contributors;

namespace {

const QString noAccount = QStringLiteral("User does not have an iCloud account");

} // namespace

TEST(ContributorsPresenter, ConfiguresARowByOwnershipRoleStatusNameAndAccount) {
    struct Case {
        const char* label;
        bool ownRepository;
        ParticipantSpec spec;
        // Without a name the e-mail moves up into the name, and the contact is then empty so that
        // the address is not shown twice. With neither, the name is "Unknown".
        ParticipantRow expected;
    };
    using S = Participant::Status;
    // A spec reads name, e-mail, owner, status and account; a row reads name, contact, status,
    // warning and two flags. The first flag is true when the viewer owns the repository and the
    // row is not the owner's; the second also needs a pending participant. So pending Bob gives
    // true, true to the owner but false, false to a contributor, and removed Eve gives true,
    // false.
    const std::vector<Case> cases = {
        {"owner's own row, seen by the owner",
         true,
         {"Alice", "alice@example.com", true, S::accepted, true},
         {"Alice", "alice@example.com", "owner", std::nullopt, false, false}},
        {"owner's row, seen by a contributor",
         false,
         {"Alice", "alice@example.com", true, S::accepted, false},
         {"Alice", "alice@example.com", "owner", std::nullopt, false, false}},
        {"pending by e-mail, owner",
         true,
         {std::nullopt, "bob@example.com", false, S::pending, true},
         {"bob@example.com", std::nullopt, "pending", std::nullopt, true, true}},
        {"pending by e-mail, contributor",
         false,
         {std::nullopt, "bob@example.com", false, S::pending, true},
         {"bob@example.com", std::nullopt, "pending", std::nullopt, false, false}},
        {"accepted with a name, owner",
         true,
         {"Bob", "bob@example.com", false, S::accepted, true},
         {"Bob", "bob@example.com", "accepted", std::nullopt, true, false}},
        {"accepted with a name, contributor",
         false,
         {"Bob", "bob@example.com", false, S::accepted, true},
         {"Bob", "bob@example.com", "accepted", std::nullopt, false, false}},
        {"pending without an account, owner",
         true,
         {std::nullopt, "carol@example.com", false, S::pending, false},
         {"carol@example.com", std::nullopt, "pending", noAccount, true, true}},
        {"accepted without an account, contributor",
         false,
         {"Carol", std::nullopt, false, S::accepted, false},
         {"Carol", std::nullopt, "accepted", noAccount, false, false}},
        {"invited just now (no share participant yet)",
         true,
         {std::nullopt, "dan@example.com", false, S::pending, std::nullopt},
         {"dan@example.com", std::nullopt, "pending", std::nullopt, true, true}},
        {"neither name nor e-mail",
         true,
         {std::nullopt, std::nullopt, false, S::accepted, true},
         {"Unknown", std::nullopt, "accepted", std::nullopt, true, false}},
        {"removed",
         true,
         {std::nullopt, "eve@example.com", false, S::removed, true},
         {"eve@example.com", std::nullopt, "removed", std::nullopt, true, false}},
        {"unknown status",
         true,
         {std::nullopt, "fay@example.com", false, S::unknown, true},
         {"fay@example.com", std::nullopt, "unknown status", std::nullopt, true, false}},
    };
    for (const Case& c : cases) {
        // The repository has no participants: the row depends on its ownership and on the
        // participant passed in, which need not be in its list.
        const auto repository = c.ownRepository ? ownRepository({}) : sharedRepository({});
        EXPECT_EQ(ContributorsPresenter::participantRow(*repository, participant(c.spec)), c.expected) << c.label;
    }
}

TEST(ContributorsPresenter, NameComponentsThatGiveNoTextShowTheEmail) {
    Participant nickname = pending("gil@example.com");
    nickname.nameComponents.emplace();
    // A nickname and a middle name alone give no display text, so the row falls back to the e-mail
    // as if no name were set.
    nickname.nameComponents->nickname = "G";
    nickname.nameComponents->middleName = "M";
    const ParticipantRow row = ContributorsPresenter::participantRow(*ownRepository({}), nickname);
    EXPECT_EQ(row.name, "gil@example.com");
    EXPECT_EQ(row.contact, std::nullopt);

    Participant blank;
    blank.nameComponents.emplace();
    // Blank text counts as no name, and without an e-mail to fall back on, "Unknown" is left.
    blank.nameComponents->givenName = "  ";
    EXPECT_EQ(ContributorsPresenter::participantRow(*ownRepository({}), blank).name, "Unknown");
}

TEST(ContributorsPresenter, UntrustedNamesAndAddressesAreKeptAsTheyAre) {
    // Markup is neither escaped nor stripped at this level, so a view has to show these strings as
    // plain text.
    const ParticipantRow row =
        ContributorsPresenter::participantRow(*ownRepository({}), accepted("<b>Bob</b> & co", "a<i>@example.com"));
    EXPECT_EQ(row.name, "<b>Bob</b> & co");
    EXPECT_EQ(row.contact, "a<i>@example.com");
}

// The state is declared before the presenter because the presenter is built from it and should be
// destroyed first. No repository is selected here; tests that need one assign it later.
class ContributorsPresenterRows : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before load(), which calls it, so the reload count is already 1 when a test begins.
        presenter->onReload = [this] { ++reloads; };
        presenter->load();
    }

    RecordingAppState state;
    std::shared_ptr<ContributorsPresenter> presenter = std::make_shared<ContributorsPresenter>(state);
    int reloads = 0;
};

TEST_F(ContributorsPresenterRows, LoadingRegistersAndReloads) {
    EXPECT_EQ(state.calls, std::vector<std::string>{"registerDelegate"});
    EXPECT_EQ(state.liveDelegates().size(), 1u);
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(presenter->showInvitationDetails());
}

TEST_F(ContributorsPresenterRows, TheOwnerGetsAnInviteRowAfterTheParticipants) {
    // Assigned without an event: the row questions look at the selected repository when asked, so
    // they need no reload.
    state.selected = ownRepository({owner(), pending("bob@example.com")});
    ASSERT_EQ(presenter->numberOfRows(), 3);
    using Kind = ContributorsPresenter::RowKind;
    EXPECT_EQ(presenter->kindOfRow(0), Kind::participant);
    EXPECT_EQ(presenter->kindOfRow(1), Kind::participant);
    EXPECT_EQ(presenter->kindOfRow(2), Kind::showInviteForm);
    EXPECT_EQ(presenter->kindOfRow(3), Kind::none);
    EXPECT_EQ(presenter->kindOfRow(-1), Kind::none);
    // The form takes the button's place in the same row. That row holds no participant, so
    // participantAt() gives null there.
    presenter->showInvitationForm();
    EXPECT_EQ(presenter->kindOfRow(2), Kind::inviteForm);
    EXPECT_EQ(presenter->participantAt(2), nullptr);
    ASSERT_NE(presenter->participantAt(1), nullptr);
    EXPECT_EQ(presenter->participantAt(1)->email, "bob@example.com");
}

TEST_F(ContributorsPresenterRows, AContributorSeesOnlyTheParticipants) {
    state.selected = sharedRepository({owner(), accepted("Bob", "bob@example.com")});
    EXPECT_EQ(presenter->numberOfRows(), 2);
    EXPECT_EQ(presenter->kindOfRow(1), ContributorsPresenter::RowKind::participant);
    EXPECT_EQ(presenter->kindOfRow(2), ContributorsPresenter::RowKind::none);
    state.selected = std::make_shared<Repository>();
    EXPECT_EQ(presenter->numberOfRows(), 0);
}

TEST_F(ContributorsPresenterRows, OnlyTheOwnerRemovesAndNeverTheOwnerRow) {
    const std::vector<Participant> participants = {owner(), pending("bob@example.com"),
                                                   accepted("Carol", "c@example.com")};
    struct Case {
        bool own;
        int row;
        bool expected;
    };
    // In the own repository row 0 is the owner, and rows 3 and -1 hold no participant, which
    // leaves 1 and 2. In the shared one the same people give false throughout.
    const std::vector<Case> cases = {{true, 0, false},  {true, 1, true},   {true, 2, true},   {true, 3, false},
                                     {true, -1, false}, {false, 0, false}, {false, 1, false}, {false, 2, false}};
    for (const Case& c : cases) {
        state.selected = c.own ? ownRepository(participants) : sharedRepository(participants);
        EXPECT_EQ(presenter->canDeleteParticipant(c.row), c.expected) << "own " << c.own << " row " << c.row;
    }
}

TEST_F(ContributorsPresenterRows, ReloadsForTheSelectedRepositoryOnlyAndClosesTheForm) {
    state.selected = ownRepository({owner()});
    struct Case {
        const char* label;
        Event event;
        bool reloads;
    };
    // RepositorySelected reloads whatever URL it carries, while RepositoryModified is compared
    // with the selected URL.
    const std::vector<Case> cases = {
        {"modified, selected URL", Event::RepositoryModified{state.selected->url}, true},
        {"modified, another URL", Event::RepositoryModified{"git://localhost/other"}, false},
        {"selected", Event::RepositorySelected{"git://localhost/other"}, true},
        {"selection cleared", Event::RepositorySelected{std::nullopt}, true},
        {"participants", Event::ParticipantsModified{}, true},
        {"list", Event::RepositoriesModified{}, false},
        {"objects", Event::ObjectsLoaded{{"x"}}, false},
        {"branch", Event::BranchSelected{"main"}, false},
    };
    for (const Case& c : cases) {
        // A reload in the case before may have closed the form. It is opened again so that the
        // last check can tell a reload from an ignored event.
        presenter->showInvitationForm();
        const int before = reloads;
        presenter->handle(c.event);
        EXPECT_EQ(reloads - before, c.reloads ? 1 : 0) << c.label;
        EXPECT_EQ(presenter->showInvitationDetails(), !c.reloads) << c.label;
    }
}

TEST_F(ContributorsPresenterRows, PostedEventsArriveThroughTheBus) {
    presenter->showInvitationForm();
    state.post(Event::ParticipantsModified{});
    // Two is the reload from SetUp plus one for the event, which arrives later through the event
    // loop; hence the polling.
    QTRY_COMPARE(reloads, 2);
    EXPECT_FALSE(presenter->showInvitationDetails());
}

TEST_F(ContributorsPresenterRows, DeletingGoesThroughTheState) {
    const auto repository = ownRepository({owner(), pending("bob@example.com")});
    // The repository is passed along, so the removal does not depend on the selection, which this
    // test leaves unset.
    presenter->deleteParticipant(repository->participants[1], repository);
    EXPECT_EQ(state.calls.back(), "removeContributor(bob@example.com, git://localhost/demo)");
}
