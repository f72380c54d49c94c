/*
 * Checks how Participant values are made from the participants of a share that has gone through
 * the cloud. Two accounts are set up in a temporary folder; alice looks bob up by address, adds
 * him to a share on a repository record, saves both and fetches the share again. The owner and the
 * invited contributor are then compared with the account data, and the platform object kept in a
 * value is used to remove its participant.
 */
#include "cloud/Participant.h"
#include "platform/CloudKitTestSupport.h"

#include <gtest/gtest.h>

namespace {

PersonNameComponents name(const std::string& given, const std::string& family) {
    PersonNameComponents components;
    components.givenName = given;
    components.familyName = family;
    return components;
}

std::vector<std::shared_ptr<CKShareParticipant>> lookUp(CKContainer& container, const std::string& email) {
    auto operation = std::make_shared<CKFetchShareParticipantsOperation>(
        std::vector<CKUserIdentityLookupInfo>{CKUserIdentityLookupInfo::fromEmailAddress(email)});
    std::vector<std::shared_ptr<CKShareParticipant>> found;
    // The operation finishes asynchronously. Waiting on this promise keeps the locals captured by
    // reference alive for the blocks and makes the list complete before it is returned.
    std::promise<std::optional<CKError>> done;
    operation->shareParticipantFetchedBlock = [&](std::shared_ptr<CKShareParticipant> participant) {
        found.push_back(participant);
    };
    operation->fetchShareParticipantsCompletionBlock = [&](std::optional<CKError> error) { done.set_value(error); };
    container.add(operation);
    EXPECT_FALSE(done.get_future().get());
    return found;
}

} // namespace

TEST(ParticipantFromStore, OwnerAndInvitedContributorOfASavedShare) {
    TemporaryDirectory directory;
    CKContainer::setUpAccount(directory.path(), "alice", "alice@example.com", name("Alice", "Owner"));
    CKContainer::setUpAccount(directory.path(), "bob", "bob@example.com", name("Bob", "Builder"));
    auto alice = CKContainer::open(directory.path(), "alice");

    CKRecordZoneID zone("0123abcd", CKCurrentUserDefaultName);
    // The zone has to exist before records can be saved into it.
    ASSERT_FALSE(saveZone(*alice->privateCloudDatabase(), zone));
    auto root = std::make_shared<CKRecord>("repository", CKRecordID("REPOSITORY", zone));
    auto share = std::make_shared<CKShare>(root, CKRecordID("SHARE", zone));
    auto bob = lookUp(*alice, "bob@example.com");
    ASSERT_EQ(bob.size(), 1u);
    bob[0]->setPermission(CKShareParticipant::Permission::readWrite);
    share->addParticipant(bob[0]);
    // The share goes in the same save as its root record, as CloudKit requires for a new share.
    auto saved = modifyRecords(*alice->privateCloudDatabase(), {root, share});
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription();

    auto fetched =
        std::dynamic_pointer_cast<CKShare>(fetchRecord(*alice->privateCloudDatabase(), CKRecordID("SHARE", zone)));
    ASSERT_TRUE(fetched);
    std::vector<Participant> participants;
    for (const auto& participant : fetched->participants())
        participants.push_back(Participant::fromShareParticipant(participant));
    ASSERT_EQ(participants.size(), 2u);

    const Participant& owner = participants[0];
    EXPECT_TRUE(owner.isOwner);
    EXPECT_EQ(owner.status, Participant::Status::accepted);
    EXPECT_EQ(owner.email, "alice@example.com");
    EXPECT_EQ(owner.nameComponents, name("Alice", "Owner"));
    // Compares the pointers: the value holds the very object of the fetched share, not a copy.
    EXPECT_EQ(owner.shareParticipant, fetched->participants()[0]);

    const Participant& invited = participants[1];
    EXPECT_FALSE(invited.isOwner);
    // Bob was added but has not accepted the share, so he stays pending, while the owner counts as
    // accepted from the start.
    EXPECT_EQ(invited.status, Participant::Status::pending);
    EXPECT_EQ(invited.email, "bob@example.com");
    EXPECT_EQ(invited.nameComponents, name("Bob", "Builder"));
    // The same participant made from the lookup and from the fetched share are equal values.
    ASSERT_TRUE(invited.shareParticipant);
    // Dereferenced on purpose, since the lookup and the fetched share hold separate objects that
    // are equal only by value.
    EXPECT_TRUE(*invited.shareParticipant == *bob[0]);
    EXPECT_NE(owner, invited);

    // Removing passes the platform object back; the share then holds the owner alone.
    fetched->removeParticipant(invited.shareParticipant);
    EXPECT_EQ(fetched->participants().size(), 1u);
}
