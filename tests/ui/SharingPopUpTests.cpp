/*
 * Drives the invite button's menu over a fake desktop. Configuring the button with a repository
 * fills the menu and a parallel list of services; triggering an item runs its service, and the
 * effects are read back from the fake's opened addresses, clipboard and recorded state calls.
 * Adding the contributor is the last link of that chain: it needs an address, a share link and a
 * service that succeeded.
 */
#include "Core/TextUtilities.h"
#include "ui/SharingPopUp.h"
#include "ui/kit/PlainText.h"
#include "ui/support/Contributors.h"
#include "ui/support/MenuActions.h"
#include "ui/support/QtPrinters.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QUrlQuery>

using namespace contributors;

namespace {

// Built with the same quoting call for the current locale, so the mail test holds whichever
// quotation marks that locale uses.
const QString subject =
    QStringLiteral("You are invited to collaborate on the ") + qtText(::quoted("demo")) + QStringLiteral(" repository");

class SharingPopUpTest : public ::testing::Test {
protected:
    /// A desktop with a mail application, unless a test takes it away.
    SharingPopUpTest() {
        // The key is the scheme of the address to open. Without this entry the menu has no "Email"
        // item.
        environment.workspace.applications.insert("mailto", InstalledApplication{"Mail", "mail.desktop", {}});
    }

    QStringList itemTitles() const { return titlesOf(*popUp.menu()); }
    QAction* item(const QString& title) const { return actionTitled(*popUp.menu(), title); }

    // Declared before the button so that it is destroyed after it: the button is configured with a
    // context taken from this environment.
    FakeUIEnvironment environment;
    SharingPopUp popUp{QStringLiteral("Invite")};
};

} // namespace

TEST(InvitationSubject, PutsTheNameBetweenTheLocalesQuotationMarks) {
    // The delimiters are passed in by locale name, so the three results do not depend on the
    // locale the tests run in.
    EXPECT_EQ(invitationSubject("demo", quotationDelimiters("en_US.UTF-8")),
              "You are invited to collaborate on the \u201cdemo\u201d repository");
    EXPECT_EQ(invitationSubject("demo", quotationDelimiters("de_DE.UTF-8")),
              "You are invited to collaborate on the \u201edemo\u201c repository");
    EXPECT_EQ(invitationSubject("demo", quotationDelimiters("C")),
              "You are invited to collaborate on the 'demo' repository");
}

TEST_F(SharingPopUpTest, OffersMailWhenTheDesktopHasAMailApplicationAndCopyLinkWithALink) {
    struct Case {
        bool mail;
        std::optional<std::string> link;
        QStringList expected;
    };
    // Mail depends on the desktop alone and the copy item on the link alone. Hence the third case:
    // "Email" is offered even without a link to send.
    const std::vector<Case> cases = {
        {true, shareLink, {"Email", "Copy Link"}},
        {false, shareLink, {"Copy Link"}},
        {true, std::nullopt, {"Email"}},
        {false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a new environment and button, because configuring a used button would
        // append to the items of the case before.
        FakeUIEnvironment fresh;
        if (c.mail) fresh.workspace.applications.insert("mailto", InstalledApplication{"Mail", "mail.desktop", {}});
        SharingPopUp button(QStringLiteral("Invite"));
        button.configure(fresh.context(), ownRepository({owner()}, c.link));
        QStringList titles;
        for (QAction* action : button.menu()->actions()) titles.push_back(action->text());
        EXPECT_EQ(titles, c.expected) << c.mail << " " << c.link.has_value();
        ASSERT_EQ(button.services().size(), std::size_t(c.expected.size()));
        for (qsizetype i = 0; i < titles.size(); ++i) {
            // The number stored in the action is its service's index. No caption is set here, so
            // it equals the position in the menu.
            EXPECT_EQ(button.menu()->actions()[i]->data().toInt(), i);
            EXPECT_TRUE(button.menu()->actions()[i]->isEnabled());
        }
    }
}

TEST(SharingPopUp, LeavesRoomForTheMenuArrowBesideItsTitle) {
    SharingPopUp popUp("Invite");
    QToolButton plain;
    plain.setText("Invite");
    plain.setToolButtonStyle(Qt::ToolButtonTextOnly);
    const int arrow = popUp.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &popUp);
    // With an arrow of zero width the comparison below would pass without showing that any room
    // was added.
    ASSERT_GT(arrow, 0);
    EXPECT_GE(popUp.sizeHint().width(), plain.sizeHint().width() + arrow);
}

TEST_F(SharingPopUpTest, TheCopyLinkItemCarriesItsImage) {
    popUp.configure(environment.context(), ownRepository({owner()}));
    ASSERT_NE(item("Copy Link"), nullptr);
    const QIcon image = item("Copy Link")->icon();
    ASSERT_FALSE(image.isNull());
    // An icon can be non-null and still produce no picture, so it is rendered once at 16 by 16.
    EXPECT_FALSE(image.pixmap(16, 16).toImage().isNull());
}

TEST_F(SharingPopUpTest, TheCaptionComesFirstInBoldAndChoosesNothing) {
    // The caption is set before configuring, since that is the call that builds the items.
    popUp.header = "Resend <b>invitation</b> & more";
    popUp.configure(environment.context(), ownRepository({owner()}));
    // Qt reads a single "&" in a menu text as the mark of a shortcut key, so it is doubled to show
    // as one. The tags stay as typed.
    EXPECT_EQ(itemTitles(), (QStringList{"Resend <b>invitation</b> && more", "Email", "Copy Link"}));
    QAction* caption = popUp.menu()->actions().front();
    EXPECT_TRUE(caption->font().bold());
    EXPECT_FALSE(caption->isEnabled());
}

TEST_F(SharingPopUpTest, ConfiguringAddsItemsAndOnlyRemovingClearsThem) {
    const auto repository = ownRepository({owner()});
    popUp.configure(environment.context(), repository);
    popUp.configure(environment.context(), repository);
    // Configuring appends, so a caller that configures the same button again has to call
    // removeAllItems first or the items double.
    EXPECT_EQ(itemTitles(), (QStringList{"Email", "Copy Link", "Email", "Copy Link"}));
    popUp.removeAllItems();
    EXPECT_TRUE(itemTitles().isEmpty());
    EXPECT_EQ(popUp.text(), "Invite");
}

TEST_F(SharingPopUpTest, MailGoesToTheAddressWithTheSubjectAndTheLinkThenAddsTheContributor) {
    const auto repository = ownRepository({owner()});
    popUp.email = "bob@example.com";
    popUp.configure(environment.context(), repository);
    item("Email")->trigger();

    ASSERT_EQ(environment.workspace.openedUrls.size(), 1);
    const QUrl link = environment.workspace.openedUrls.front();
    EXPECT_EQ(link.scheme(), "mailto");
    EXPECT_EQ(link.path(), "bob@example.com");
    const QUrlQuery query(link);
    // The subject travels percent-encoded in the address; full decoding gives back the spaces and
    // quotation marks for the comparison.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), subject);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), qtText(shareLink));
    EXPECT_EQ(popUp.services().front()->recipients, QStringList{"bob@example.com"});
    EXPECT_EQ(popUp.services().front()->subject, subject);
    // Comparing the whole list also shows that no error or other call was recorded.
    EXPECT_EQ(environment.state.calls,
              std::vector<std::string>{"addContributor(bob@example.com, git://localhost/demo)"});
}

TEST_F(SharingPopUpTest, MailThatNoApplicationTakesAddsNobodyAndSaysWhy) {
    // The fake still records the address it was asked to open but reports failure, which is why
    // one opened address is expected below although nobody is added.
    environment.workspace.opens = false;
    popUp.email = "bob@example.com";
    popUp.configure(environment.context(), ownRepository({owner()}));
    item("Email")->trigger();

    EXPECT_EQ(environment.workspace.openedUrls.size(), 1);
    EXPECT_EQ(environment.state.calls,
              std::vector<std::string>{"reportError(Failed to invite " + ::quoted("bob@example.com") +
                                       ": No mail application could be opened for the invitation.)"});
}

TEST_F(SharingPopUpTest, CopyLinkPutsTheLinkOnTheClipboardAndAddsTheContributor) {
    // A known earlier text makes it visible that the link replaced it.
    environment.clipboard.setText("before");
    popUp.email = "bob@example.com";
    popUp.configure(environment.context(), ownRepository({owner()}));
    item("Copy Link")->trigger();
    EXPECT_EQ(environment.clipboard.text(), qtText(shareLink));
    EXPECT_TRUE(environment.workspace.openedUrls.isEmpty());
    EXPECT_EQ(environment.state.calls,
              std::vector<std::string>{"addContributor(bob@example.com, git://localhost/demo)"});
}

TEST_F(SharingPopUpTest, WithoutAnAddressSharingAddsNobody) {
    popUp.configure(environment.context(), ownRepository({owner()}));
    item("Copy Link")->trigger();
    EXPECT_EQ(environment.clipboard.text(), qtText(shareLink));
    // The missing address gives an empty list, not a list with one empty string. The link is
    // copied all the same.
    EXPECT_EQ(popUp.services().back()->recipients, QStringList{});
    EXPECT_TRUE(environment.state.calls.empty());
}

TEST_F(SharingPopUpTest, WithoutAShareLinkChoosingAServiceDoesNothing) {
    popUp.email = "bob@example.com";
    popUp.configure(environment.context(), ownRepository({owner()}, std::nullopt));
    ASSERT_EQ(itemTitles(), QStringList{"Email"});
    item("Email")->trigger();
    // Calls past the menu: index 0 has a service but no link to share, and index 7 lies beyond the
    // one service. Both have to return without effect.
    popUp.performService(0);
    popUp.performService(7);
    EXPECT_TRUE(environment.workspace.openedUrls.isEmpty());
    EXPECT_TRUE(environment.state.calls.empty());
}
