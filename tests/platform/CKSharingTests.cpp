/*
 * Exercises zone sharing end to end through the CloudKit-style API, from inviting a user by
 * address to opening the share link, accepting, and reading or writing in the shared database. The
 * helpers at the top turn callback operations into blocking calls, so a test can check each step
 * in order. The fixture saves one zone with a root record and its share as Alice, and the tests
 * then act as her, as the invited Bob or as the uninvited Carol. Access comes only from the
 * participant list stored with the share, so most tests change that list and check what another
 * account can then reach. A second group of tests runs on PostgreSQL alone and queries the tables
 * directly under each user's role.
 */
#include "CloudKitTestSupport.h"
#include "platform/cloudkit/CKPostgres.h"

#include <regex>

namespace {

using Code = CKError::Code;
using Status = CKShareParticipant::AcceptanceStatus;
using Permission = CKShareParticipant::Permission;

// What one participant lookup delivered. An address that matches no account adds nothing to
// participants and sets no error, so callers check the size as well as the error.
struct Lookup {
    std::vector<std::shared_ptr<CKShareParticipant>> participants;
    std::optional<CKError> error;
};

// Runs the lookup and blocks until its completion block has fired. Participants arrive one
// callback at a time and are collected before the promise is fulfilled.
Lookup lookUp(CKContainer& container, std::vector<CKUserIdentityLookupInfo> infos) {
    auto operation = std::make_shared<CKFetchShareParticipantsOperation>(std::move(infos));
    Lookup result;
    std::promise<void> done;
    // Both blocks capture locals by reference. That holds only because this function waits on the
    // future before it returns; without the wait they would write to a dead stack frame.
    operation->shareParticipantFetchedBlock = [&](std::shared_ptr<CKShareParticipant> participant) {
        result.participants.push_back(participant);
    };
    operation->fetchShareParticipantsCompletionBlock = [&](std::optional<CKError> error) {
        result.error = error;
        done.set_value();
    };
    container.add(operation);
    done.get_future().get();
    return result;
}

// Keeps the error given for the one link apart from the error of the whole operation. The call
// counter lets tests check that a refused or unknown link still gets exactly one per-share
// callback.
struct MetadataResult {
    int calls = 0;
    std::shared_ptr<CKShareMetadata> metadata;
    std::optional<CKError> error;
    std::optional<CKError> completionError;
};

// Asks for a single link, so one result slot is enough; with several links each callback would
// overwrite the one before. With rootRecord false the metadata carries only the root's ID and no
// record.
MetadataResult fetchMetadata(CKContainer& container, const std::string& url, bool rootRecord = true) {
    auto operation = std::make_shared<CKFetchShareMetadataOperation>(std::vector<std::string>{url});
    operation->shouldFetchRootRecord = rootRecord;
    MetadataResult result;
    std::promise<void> done;
    operation->perShareMetadataBlock = [&](std::string, std::shared_ptr<CKShareMetadata> metadata,
                                           std::optional<CKError> error) {
        ++result.calls;
        result.metadata = metadata;
        result.error = error;
    };
    operation->fetchShareMetadataCompletionBlock = [&](std::optional<CKError> error) {
        result.completionError = error;
        done.set_value();
    };
    container.add(operation);
    done.get_future().get();
    return result;
}

// Accepts one share and returns the operation's overall error, empty on success. As the operation
// takes a list, a refused share shows up here as partialFailure and not as the reason for that
// share.
std::optional<CKError> accept(CKContainer& container, const std::shared_ptr<CKShareMetadata>& metadata) {
    auto operation = std::make_shared<CKAcceptSharesOperation>(std::vector<std::shared_ptr<CKShareMetadata>>{metadata});
    std::promise<std::optional<CKError>> done;
    operation->acceptSharesCompletionBlock = [&](std::optional<CKError> error) { done.set_value(error); };
    container.add(operation);
    return done.get_future().get();
}

PersonNameComponents name(const std::string& given, const std::string& family) {
    PersonNameComponents components;
    components.givenName = given;
    components.familyName = family;
    return components;
}

/// Alice owns a zone with a root record and a share; Bob and Carol are other users of the same cloud.
class CKSharingTest : public CloudTest {
protected:
    // Accounts are set up before their containers are opened, so that each container signs in with
    // the chosen address and name. The zone is saved before the records that live in it. A failed
    // ASSERT here keeps GoogleTest from running the test body.
    void SetUp() override {
        CloudTest::SetUp();
        if (setUpEnded()) return;
        aliceAccount = CKContainer::setUpAccount(cloud(), "alice", "alice@example.com", name("Alice", "Owner"));
        bobAccount = CKContainer::setUpAccount(cloud(), "bob", "bob@example.com", name("Bob", "Builder"));
        carolAccount = CKContainer::setUpAccount(cloud(), "carol", "carol@example.com", name("Carol", "Other"));
        alice = CKContainer::open(cloud(), "alice");
        bob = CKContainer::open(cloud(), "bob");
        carol = CKContainer::open(cloud(), "carol");

        ASSERT_FALSE(saveZone(*alice->privateCloudDatabase(), zone));
        root = std::make_shared<CKRecord>("repository", CKRecordID("REPOSITORY", zone));
        root->setObject("name", std::string("demo proj"));
        // The share refers to its root, and a share whose root is not stored is refused, so both
        // go to the cloud in one call.
        auto share = std::make_shared<CKShare>(root, CKRecordID("SHARE", zone));
        share->setObject(CKShare::SystemFieldKey::title, std::string("demo proj"));
        share->setObject(CKShare::SystemFieldKey::thumbnailImageData, CKBytes{1, 2, 3});
        auto saved = modifyRecords(*alice->privateCloudDatabase(), {root, share});
        // The streamed message is evaluated only when the assertion fails, so the error is
        // dereferenced only when there is one.
        ASSERT_FALSE(saved.error) << saved.error->localizedDescription();
        // Index 1 is the share because the saved records are expected in the order they were
        // passed: root, then share.
        ownerShare = std::dynamic_pointer_cast<CKShare>(saved.saved.at(1));
        ASSERT_TRUE(ownerShare);
    }

    /// The owner's records, freshly loaded.
    std::pair<std::shared_ptr<CKRecord>, std::shared_ptr<CKShare>> load() {
        // The share is null when the record is absent or is not a CKShare. Each call returns new
        // copies with the current change tags, which a later save needs if values are to change.
        auto fetched =
            fetchRecords(*alice->privateCloudDatabase(), {CKRecordID("REPOSITORY", zone), CKRecordID("SHARE", zone)});
        return {fetched.record("REPOSITORY"), std::dynamic_pointer_cast<CKShare>(fetched.record("SHARE"))};
    }

    /// The owner invites the address with read-write permission, saving record and share atomically.
    void invite(const std::string& email) {
        // ASSERT macros need a function returning void, and a failure leaves only this helper: the
        // calling test goes on. That is why tests check the participant count again after
        // inviting.
        auto found = lookUp(*alice, {CKUserIdentityLookupInfo::fromEmailAddress(email)});
        ASSERT_FALSE(found.error);
        ASSERT_EQ(found.participants.size(), 1u);
        // Starting from the stored share keeps earlier invitations. After Bob and then Carol are
        // invited the list is Alice, Bob, Carol; adding to the fixture's first copy would leave
        // Bob out.
        auto [record, share] = load();
        found.participants[0]->setPermission(Permission::readWrite);
        share->addParticipant(found.participants[0]);
        auto saved = modifyRecords(*alice->privateCloudDatabase(), {record, share});
        ASSERT_FALSE(saved.error) << saved.error->localizedDescription();
    }

    // The zone as the other accounts must name it: the same zone name, but with Alice's record
    // name in place of the current-user default, which would mean the caller's own zone.
    CKRecordZoneID sharedZone() const { return CKRecordZoneID(zone.zoneName(), aliceAccount.userRecordName); }

    // Follows the link as the given user and accepts. The link from the first save can be used
    // throughout, since saving the share again keeps its URL. The user must already be invited, or
    // no metadata comes back.
    void join(CKContainer& container) {
        auto metadata = fetchMetadata(container, *ownerShare->url());
        ASSERT_TRUE(metadata.metadata);
        ASSERT_FALSE(accept(container, metadata.metadata));
    }

    CKAccount aliceAccount, bobAccount, carolAccount;
    std::shared_ptr<CKContainer> alice, bob, carol;
    // The default owner name stands for whichever account uses it, so this ID fits Alice's private
    // database only.
    CKRecordZoneID zone{"0123abcd", CKCurrentUserDefaultName};
    std::shared_ptr<CKRecord> root;
    // The copy returned by the first save. It does not follow later changes, so tests take only
    // the link from it and call load() for the participants.
    std::shared_ptr<CKShare> ownerShare;
};

TEST_P(CKSharingTest, AccountsHaveCloudKitStyleRecordNamesAndStayTheSame) {
    // regex_match has to cover the whole string, so the name is an underscore and exactly 32
    // lowercase hex digits, 33 characters in all.
    std::regex recordName("_[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(aliceAccount.userRecordName, recordName)) << aliceAccount.userRecordName;
    EXPECT_NE(aliceAccount.userRecordName, bobAccount.userRecordName);
    EXPECT_EQ(alice->account().userRecordName, aliceAccount.userRecordName);
    EXPECT_EQ(CKContainer::open(cloud(), "alice")->account().userRecordName, aliceAccount.userRecordName);
    EXPECT_EQ(bob->account().emailAddress, "bob@example.com");
    EXPECT_EQ(bob->account().nameComponents.givenName, "Bob");

    // An account used without set-up is made on first use, with an address of its own.
    auto dave = CKContainer::open(cloud(), "dave")->account();
    EXPECT_TRUE(std::regex_match(dave.userRecordName, recordName));
    EXPECT_TRUE(dave.emailAddress.starts_with("dave@"));

    // An address already taken by another account is refused.
    EXPECT_THROW(CKContainer::setUpAccount(cloud(), "dave", "bob@example.com", {}), CKError);
}

TEST_P(CKSharingTest, SavedShareHasALinkWhoseFragmentIsTheTitleAndTheOwnerAsParticipant) {
    ASSERT_TRUE(ownerShare->url());
    // The fragment is the percent-encoded title: the space in "demo proj" becomes %20.
    EXPECT_TRUE(ownerShare->url()->ends_with("#demo%20proj")) << *ownerShare->url();
    auto [record, share] = load();
    ASSERT_TRUE(share);
    EXPECT_EQ(share->url(), ownerShare->url());
    EXPECT_EQ(share->recordType(), CKShare::recordTypeName);
    EXPECT_EQ(share->rootRecordID(), root->recordID());
    EXPECT_EQ(share->get<std::string>(CKShare::SystemFieldKey::title), "demo proj");
    EXPECT_EQ(share->get<CKBytes>(CKShare::SystemFieldKey::thumbnailImageData), (CKBytes{1, 2, 3}));
    ASSERT_EQ(share->participants().size(), 1u);
    auto owner = share->owner();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->type(), CKShareParticipant::Type::owner);
    EXPECT_EQ(owner->acceptanceStatus(), Status::accepted);
    EXPECT_EQ(owner->permission(), Permission::readWrite);
    EXPECT_EQ(owner->userIdentity().nameComponents(), name("Alice", "Owner"));
    EXPECT_EQ(owner->userIdentity().lookupInfo()->emailAddress(), "alice@example.com");
    EXPECT_EQ(share->currentUserParticipant(), owner);

    // Saving the share again keeps its link.
    auto again = modifyRecords(*alice->privateCloudDatabase(), {record, share});
    ASSERT_FALSE(again.error);
    EXPECT_EQ(load().second->url(), ownerShare->url());
}

TEST_P(CKSharingTest, SavingTheUnchangedRootWithItsShareKeepsTheRootsVersion) {
    auto [record, share] = load();
    // Loaded before the invitation on purpose. The invitation saves the root again unchanged, and
    // this copy can be saved afterwards only if that left the stored change tag alone.
    auto loadedForPush = load().first;
    invite("bob@example.com");
    EXPECT_EQ(load().first->recordChangeTag(), record->recordChangeTag());
    loadedForPush->setObject("version", std::int64_t(2));
    // This save moves the stored record to a new tag. The copy in record still holds the old one,
    // so its own edit below must fail with serverRecordChanged.
    EXPECT_FALSE(modifyRecords(*alice->privateCloudDatabase(), {loadedForPush}).error);
    // A copy whose values did change is still refused once the stored record moved on.
    record->setObject("version", std::int64_t(3));
    EXPECT_EQ(itemCode(modifyRecords(*alice->privateCloudDatabase(), {record}).error, record->recordID()),
              Code::serverRecordChanged);
}

TEST_P(CKSharingTest, ParticipantLookupFindsAccountsByAddressOnly) {
    // Two addresses in one request: the first differs from Bob's only in letter case and must
    // match, the second belongs to nobody and is silently left out. One participant and no error
    // is the expected result.
    auto found = lookUp(*alice, {CKUserIdentityLookupInfo::fromEmailAddress("BOB@example.com"),
                                 CKUserIdentityLookupInfo::fromEmailAddress("nobody@example.com")});
    ASSERT_FALSE(found.error);
    ASSERT_EQ(found.participants.size(), 1u);
    const auto& identity = found.participants[0]->userIdentity();
    EXPECT_EQ(identity.userRecordID()->recordName(), bobAccount.userRecordName);
    // The lookup info keeps the address as it was asked for, capitals included, and not the form
    // stored with the account.
    EXPECT_EQ(identity.lookupInfo()->emailAddress(), "BOB@example.com");
    EXPECT_EQ(identity.nameComponents(), name("Bob", "Builder"));
    EXPECT_TRUE(identity.hasiCloudAccount());

    auto none = lookUp(*alice, {CKUserIdentityLookupInfo::fromEmailAddress("nobody@example.com")});
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(none.participants.empty());
}

TEST_P(CKSharingTest, InvitedUserFetchesTheLinkAcceptsAndWorksInTheSharedDatabase) {
    invite("bob@example.com");
    auto [record, share] = load();
    // The owner is at index 0 and invited users follow in the order they were added, so Bob is at
    // index 1. Other tests rely on the same order.
    ASSERT_EQ(share->participants().size(), 2u);
    EXPECT_EQ(share->participants()[1]->acceptanceStatus(), Status::pending);
    EXPECT_EQ(share->participants()[1]->permission(), Permission::readWrite);
    EXPECT_EQ(share->participants()[1]->userIdentity().lookupInfo()->emailAddress(), "bob@example.com");

    auto metadata = fetchMetadata(*bob, *ownerShare->url());
    EXPECT_EQ(metadata.calls, 1);
    ASSERT_FALSE(metadata.error);
    ASSERT_TRUE(metadata.metadata);
    EXPECT_EQ(metadata.metadata->participantStatus(), Status::pending);
    EXPECT_EQ(metadata.metadata->participantPermission(), Permission::readWrite);
    ASSERT_TRUE(metadata.metadata->rootRecord());
    EXPECT_EQ(metadata.metadata->rootRecord()->get<std::string>("name"), "demo proj");
    // Alice saved the share under the default owner name, yet Bob receives it with her record name
    // in the zone ID, which is the form he needs for every later request.
    EXPECT_EQ(metadata.metadata->share()->recordID().zoneID(), sharedZone());
    EXPECT_EQ(metadata.metadata->ownerIdentity().userRecordID()->recordName(), aliceAccount.userRecordName);
    EXPECT_FALSE(metadata.metadata->containerIdentifier().empty());

    // Before accepting, Bob's shared database holds nothing and the zone stays closed.
    EXPECT_TRUE(fetchAllZones(*bob->sharedCloudDatabase()).zones.empty());
    auto early = fetchRecords(*bob->sharedCloudDatabase(), {CKRecordID("REPOSITORY", sharedZone())});
    EXPECT_FALSE(early.calls.at(0).record);
    EXPECT_EQ(early.calls.at(0).error->code(), Code::permissionFailure);

    ASSERT_FALSE(accept(*bob, metadata.metadata));
    auto zones = fetchAllZones(*bob->sharedCloudDatabase());
    ASSERT_FALSE(zones.error);
    // Comparing the whole vector also proves that the shared database lists no other zone, such as
    // a default one.
    EXPECT_EQ(zones.zones, std::vector<CKRecordZoneID>{sharedZone()});

    // Bob reads the records under the owner's name and writes a record of his own there.
    auto fetched = fetchRecords(*bob->sharedCloudDatabase(),
                                {CKRecordID("REPOSITORY", sharedZone()), CKRecordID("SHARE", sharedZone())});
    ASSERT_FALSE(fetched.error);
    auto sharedRoot = fetched.record("REPOSITORY");
    ASSERT_TRUE(sharedRoot);
    EXPECT_EQ(sharedRoot->recordID().zoneID(), sharedZone());
    auto bobsShare = std::dynamic_pointer_cast<CKShare>(fetched.record("SHARE"));
    ASSERT_TRUE(bobsShare);
    ASSERT_TRUE(bobsShare->currentUserParticipant());
    EXPECT_EQ(bobsShare->currentUserParticipant()->acceptanceStatus(), Status::accepted);

    auto file = directory.path() / "object";
    writeFile(file, "pushed by bob");
    auto pack = std::make_shared<CKRecord>("pack", CKRecordID("abc", sharedZone()));
    // Bob builds the parent reference from the root as he sees it, in the shared zone. Alice later
    // has to read it back as a reference into her own zone.
    pack->setParentReferenceFromRecordID(sharedRoot->recordID());
    pack->setObject("objects", std::vector<std::shared_ptr<CKAsset>>{std::make_shared<CKAsset>(file)});
    // With allKeys the record is written without comparing change tags. The root below is saved
    // under the default policy instead, so it relies on the tag Bob fetched.
    auto saved = modifyRecords(*bob->sharedCloudDatabase(), {pack}, {}, CKRecordSavePolicy::allKeys);
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription();
    sharedRoot->setObject("version", std::int64_t(2));
    ASSERT_FALSE(modifyRecords(*bob->sharedCloudDatabase(), {sharedRoot}).error);

    // The owner sees Bob's writes and Bob as accepted.
    auto ownersPack = fetchRecord(*alice->privateCloudDatabase(), CKRecordID("abc", zone));
    ASSERT_TRUE(ownersPack);
    EXPECT_EQ(ownersPack->parent()->recordID(), CKRecordID("REPOSITORY", zone));
    auto objects = ownersPack->get<std::vector<std::shared_ptr<CKAsset>>>("objects");
    // Reading the file through Alice's copy checks that the asset's content travelled with the
    // record, not just its name.
    EXPECT_EQ(readFile(*objects->at(0)->fileURL()), "pushed by bob");
    EXPECT_EQ(load().first->get<std::int64_t>("version"), 2);
    EXPECT_EQ(load().second->participants()[1]->acceptanceStatus(), Status::accepted);
}

// Knowing the link is not enough: each way in is tried for Carol while Bob is already a member, so
// a refusal cannot come from the share being unused.
TEST_P(CKSharingTest, UserWithTheLinkButNoInvitationSeesNothing) {
    invite("bob@example.com");
    join(*bob);

    auto metadata = fetchMetadata(*carol, *ownerShare->url());
    EXPECT_EQ(metadata.calls, 1);
    EXPECT_FALSE(metadata.metadata);
    ASSERT_TRUE(metadata.error);
    EXPECT_EQ(metadata.error->code(), Code::permissionFailure);

    // Bob's metadata handed to Carol does not let her in either.
    auto bobsMetadata = fetchMetadata(*bob, *ownerShare->url()).metadata;
    // The metadata is genuine and was issued to Bob. Acceptance must therefore depend on the
    // account running the operation and not on who fetched the metadata.
    auto refused = accept(*carol, bobsMetadata);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), Code::partialFailure);
    EXPECT_TRUE(fetchAllZones(*carol->sharedCloudDatabase()).zones.empty());

    auto fetched = fetchRecords(*carol->sharedCloudDatabase(),
                                {CKRecordID("REPOSITORY", sharedZone()), CKRecordID("SHARE", sharedZone())});
    for (const auto& call : fetched.calls) {
        EXPECT_FALSE(call.record);
        EXPECT_EQ(call.error->code(), Code::permissionFailure);
    }
    // allKeys rules out a change tag conflict as the cause, so the expected permissionFailure can
    // only be about access.
    auto write = std::make_shared<CKRecord>("pack", CKRecordID("evil", sharedZone()));
    EXPECT_EQ(itemCode(modifyRecords(*carol->sharedCloudDatabase(), {write}, {}, CKRecordSavePolicy::allKeys).error,
                       write->recordID()),
              Code::permissionFailure);
    EXPECT_EQ(deleteZone(*carol->sharedCloudDatabase(), sharedZone())->code(), Code::permissionFailure);
    // Nor can she reach the owner's zone through her private database.
    auto privateTry = fetchRecords(*carol->privateCloudDatabase(), {CKRecordID("REPOSITORY", sharedZone())});
    EXPECT_FALSE(privateTry.calls.at(0).record);
    EXPECT_FALSE(fetchRecord(*alice->privateCloudDatabase(), write->recordID()));
}

TEST_P(CKSharingTest, UnknownLinksGiveUnknownItem) {
    // A link that leads to no share gives unknownItem, whereas a real share without an invitation
    // gives permissionFailure. Both arrive through the per-share callback.
    for (std::string url : {std::string("cloudkit-local://share/00000000000000000000000000000000#x"),
                            std::string("https://example.com/share"), std::string("")}) {
        auto metadata = fetchMetadata(*bob, url);
        EXPECT_EQ(metadata.calls, 1) << url;
        ASSERT_TRUE(metadata.error) << url;
        EXPECT_EQ(metadata.error->code(), Code::unknownItem) << url;
    }
}

TEST_P(CKSharingTest, RemovalTakesAccessAwayAtOnce) {
    invite("bob@example.com");
    join(*bob);
    // Shows that Bob had access first, so that the failures after the removal are due to the
    // removal.
    ASSERT_TRUE(fetchRecord(*bob->sharedCloudDatabase(), CKRecordID("REPOSITORY", sharedZone())));

    auto [record, share] = load();
    ASSERT_EQ(share->participants().size(), 2u);
    // Two removals are asked for but only Bob's takes effect: 2 participants become 1, because
    // removing the owner is ignored. Nothing changes for Bob until the share is saved below.
    share->removeParticipant(share->participants()[1]);
    share->removeParticipant(share->owner());
    ASSERT_EQ(share->participants().size(), 1u) << "the owner stays";
    ASSERT_FALSE(modifyRecords(*alice->privateCloudDatabase(), {record, share}).error);

    auto fetched = fetchRecords(*bob->sharedCloudDatabase(), {CKRecordID("REPOSITORY", sharedZone())});
    EXPECT_FALSE(fetched.calls.at(0).record);
    EXPECT_EQ(fetched.calls.at(0).error->code(), Code::permissionFailure);
    EXPECT_TRUE(fetchAllZones(*bob->sharedCloudDatabase()).zones.empty());
    // The link is closed to Bob as well, unlike when he leaves by himself and remains on the list.
    EXPECT_EQ(fetchMetadata(*bob, *ownerShare->url()).error->code(), Code::permissionFailure);
    EXPECT_EQ(load().second->participants().size(), 1u);
}

TEST_P(CKSharingTest, DeletingTheZoneInTheSharedDatabaseLeavesTheOwnersData) {
    invite("bob@example.com");
    join(*bob);
    // Deleting a zone in the shared database only ends Bob's membership. Alice's records stay, and
    // Bob stays in her participant list with the status removed, which is what lets him accept
    // again later.
    ASSERT_FALSE(deleteZone(*bob->sharedCloudDatabase(), sharedZone()));
    EXPECT_TRUE(fetchAllZones(*bob->sharedCloudDatabase()).zones.empty());
    EXPECT_FALSE(fetchRecord(*bob->sharedCloudDatabase(), CKRecordID("REPOSITORY", sharedZone())));

    auto [record, share] = load();
    ASSERT_TRUE(record);
    ASSERT_TRUE(share);
    ASSERT_EQ(share->participants().size(), 2u);
    EXPECT_EQ(share->participants()[1]->acceptanceStatus(), Status::removed);
    // One of the two is the shared zone; the other is not saved by this fixture.
    EXPECT_EQ(fetchAllZones(*alice->privateCloudDatabase()).zones.size(), 2u);

    // The invitation still stands: the link lets Bob back in.
    join(*bob);
    EXPECT_EQ(fetchAllZones(*bob->sharedCloudDatabase()).zones, std::vector<CKRecordZoneID>{sharedZone()});
}

TEST_P(CKSharingTest, SavingTheShareAgainKeepsEachParticipantsStatus) {
    invite("bob@example.com");
    join(*bob);
    // The second invitation loads and saves the whole share, including Bob's entry. His accepted
    // status must survive that, while Carol starts as pending and sees no zone yet.
    invite("carol@example.com");
    auto share = load().second;
    ASSERT_EQ(share->participants().size(), 3u);
    EXPECT_EQ(share->participants()[1]->userIdentity().userRecordID()->recordName(), bobAccount.userRecordName);
    EXPECT_EQ(share->participants()[1]->acceptanceStatus(), Status::accepted);
    EXPECT_EQ(share->participants()[2]->userIdentity().userRecordID()->recordName(), carolAccount.userRecordName);
    EXPECT_EQ(share->participants()[2]->acceptanceStatus(), Status::pending);
    EXPECT_TRUE(fetchAllZones(*carol->sharedCloudDatabase()).zones.empty());
    EXPECT_EQ(fetchAllZones(*bob->sharedCloudDatabase()).zones.size(), 1u);
}

TEST_P(CKSharingTest, OnlyTheOwnerChangesTheShare) {
    invite("bob@example.com");
    join(*bob);
    auto fetched = fetchRecords(*bob->sharedCloudDatabase(),
                                {CKRecordID("REPOSITORY", sharedZone()), CKRecordID("SHARE", sharedZone())});
    auto share = std::dynamic_pointer_cast<CKShare>(fetched.record("SHARE"));
    ASSERT_TRUE(share);
    auto found = lookUp(*bob, {CKUserIdentityLookupInfo::fromEmailAddress("carol@example.com")});
    // Bob has read-write permission, which covers the root and other records but not the share
    // itself. Finding Carol works for him; it is saving the longer list that is refused.
    share->addParticipant(found.participants.at(0));
    auto result = modifyRecords(*bob->sharedCloudDatabase(), {fetched.record("REPOSITORY"), share});
    EXPECT_EQ(itemCode(result.error, share->recordID()), Code::permissionFailure);
    EXPECT_EQ(load().second->participants().size(), 2u);

    // The empty first list means nothing is saved; the second list holds the IDs to delete.
    auto deletion = modifyRecords(*bob->sharedCloudDatabase(), {}, {share->recordID()});
    EXPECT_EQ(itemCode(deletion.error, share->recordID()), Code::permissionFailure);
    EXPECT_TRUE(load().second);
    EXPECT_TRUE(fetchRecord(*bob->sharedCloudDatabase(), CKRecordID("REPOSITORY", sharedZone())));
}

TEST_P(CKSharingTest, OwnersLinkGivesOwnerMetadata) {
    auto metadata = fetchMetadata(*alice, *ownerShare->url(), false);
    ASSERT_TRUE(metadata.metadata);
    EXPECT_EQ(metadata.metadata->participantType(), CKShareParticipant::Type::owner);
    // The root record was not requested, so it is null, but its ID is still filled in.
    EXPECT_FALSE(metadata.metadata->rootRecord());
    EXPECT_EQ(metadata.metadata->rootRecordID(), root->recordID());
    // Accepting one's own share succeeds without effect: the zone stays in Alice's private
    // database and does not also appear in her shared one.
    EXPECT_FALSE(accept(*alice, metadata.metadata));
    EXPECT_TRUE(fetchAllZones(*alice->sharedCloudDatabase()).zones.empty());
}

TEST_P(CKSharingTest, AShareHoldsAtMostOneHundredParticipants) {
    std::vector<CKUserIdentityLookupInfo> infos;
    // Makes user0 to user99, one more than fits, because the owner counts towards the limit too.
    for (int i = 0; i < 100; ++i) {
        std::string user = "user" + std::to_string(i);
        CKContainer::setUpAccount(cloud(), user, user + "@example.com", {});
        infos.push_back(CKUserIdentityLookupInfo::fromEmailAddress(user + "@example.com"));
    }
    auto found = lookUp(*alice, infos);
    ASSERT_EQ(found.participants.size(), 100u);
    auto [record, share] = load();
    // Adds indices 0 to 98: 99 users and the owner make exactly 100, which must still be accepted.
    for (std::size_t i = 0; i < 99; ++i) share->addParticipant(found.participants[i]);
    auto saved = modifyRecords(*alice->privateCloudDatabase(), {record, share});
    ASSERT_FALSE(saved.error);

    // Loaded again so that the share has the current change tag. The refusal of participant 101 is
    // then about the limit and not about a stale copy, and the stored list stays at 100.
    auto [record2, share2] = load();
    share2->addParticipant(found.participants[99]);
    auto refused = modifyRecords(*alice->privateCloudDatabase(), {record2, share2});
    EXPECT_EQ(itemCode(refused.error, share2->recordID()), Code::tooManyParticipants);
    EXPECT_EQ(load().second->participants().size(), 100u);
}

TEST_P(CKSharingTest, ShareOfAMissingRootRecordIsRefused) {
    auto orphan = std::make_shared<CKRecord>("repository", CKRecordID("NOT-SAVED", zone));
    auto share = std::make_shared<CKShare>(orphan, CKRecordID("SHARE2", zone));
    // Only the share is passed; its root was never saved, so the error is unknownItem for the
    // share.
    auto result = modifyRecords(*alice->privateCloudDatabase(), {share});
    EXPECT_EQ(itemCode(result.error, share->recordID()), Code::unknownItem);
}

INSTANTIATE_FOR_EVERY_ENGINE(CKSharingTest);

/// The same cloud on a server, where each account signs in as its own role and the server's
/// row-level security decides what a role reaches, whatever the client does.
using CKServerAccessTest = CKSharingTest;

// Returns the first column of the first row, or -1 if there is no row, so that a missing result
// cannot pass for a count of 0. Columns are counted from 0 here, while bind() counts parameters
// from 1.
std::int64_t count(CKConnection& connection, const char* sql) {
    auto query = connection.query(sql);
    return query.step() ? query.integer(0) : -1;
}

TEST_P(CKServerAccessTest, AnUninvitedRoleQueryingTheTablesDirectlySeesNothingOfTheRepository) {
    auto file = directory.path() / "object";
    writeFile(file, "alice's objects");
    auto pack = std::make_shared<CKRecord>("pack", CKRecordID("PACK", zone));
    pack->setObject("objects", std::make_shared<CKAsset>(file));
    ASSERT_FALSE(modifyRecords(*alice->privateCloudDatabase(), {pack}).error);
    invite("bob@example.com");
    join(*bob);

    // Connects as Carol's role without going through a container, so only the server's own rules
    // stand between her and the rows.
    CKPostgresConnection carolsOwn(server->uri(), "carol");
    EXPECT_EQ(count(carolsOwn, "SELECT count(*) FROM records"), 0);
    EXPECT_EQ(count(carolsOwn, "SELECT count(*) FROM participants"), 0);
    EXPECT_EQ(count(carolsOwn, "SELECT count(*) FROM record_assets"), 0);
    EXPECT_EQ(count(carolsOwn, "SELECT count(*) FROM assets"), 0);
    // The statement has no WHERE clause and would change every row it can reach. Row-level
    // security hides the rows, so it runs without an error and changes 0 of them.
    auto change = carolsOwn.query("UPDATE records SET type = 'taken'");
    change.run();
    EXPECT_EQ(change.changes(), 0);
    // Unlike the update, an insert has no hidden rows to skip: a new row under Alice's name breaks
    // the policy, so the server raises an error, which arrives as CKError.
    auto insert = carolsOwn.query("INSERT INTO records(owner, zone, name, type, change_tag, created, modified, fields) "
                                  "VALUES(?, ?, 'INTRUDER', 'pack', 'x', 0, 0, '')");
    insert.bind(1, aliceAccount.userRecordName).bind(2, zone.zoneName());
    EXPECT_THROW(insert.run(), CKError);

    // The same queries as the invited member see the records and the content.
    CKPostgresConnection bobsOwn(server->uri(), "bob");
    // The three records are the root, the share and the pack. The thumbnail is stored as bytes in
    // the share, so the pack's file is the only asset.
    EXPECT_EQ(count(bobsOwn, "SELECT count(*) FROM records"), 3);
    EXPECT_EQ(count(bobsOwn, "SELECT count(*) FROM assets"), 1);
    EXPECT_EQ(count(bobsOwn, "SELECT count(*) FROM records WHERE type = 'taken'"), 0);
}

TEST_P(CKServerAccessTest, AReadOnlyMemberCannotGiveItselfWriteAccess) {
    auto pack = std::make_shared<CKRecord>("pack", CKRecordID("PACK", zone));
    ASSERT_FALSE(modifyRecords(*alice->privateCloudDatabase(), {pack}).error);
    auto found = lookUp(*alice, {CKUserIdentityLookupInfo::fromEmailAddress("bob@example.com")});
    ASSERT_EQ(found.participants.size(), 1u);
    auto [record, share] = load();
    // Done by hand because invite() always grants read-write permission.
    found.participants[0]->setPermission(Permission::readOnly);
    share->addParticipant(found.participants[0]);
    ASSERT_FALSE(modifyRecords(*alice->privateCloudDatabase(), {record, share}).error);
    join(*bob);

    CKPostgresConnection bobsOwn(server->uri(), "bob");
    // The value 3 is readWrite, as the last test confirms. The server must reject the statement
    // outright here; changing 0 rows without an error would fail this check.
    EXPECT_THROW(bobsOwn.execute("UPDATE participants SET permission = 3"), CKError);
    // The share and its root, which the link shows, but nothing else of the repository.
    EXPECT_EQ(count(bobsOwn, "SELECT count(*) FROM records WHERE type = 'pack'"), 0);
    // The same rule seen through the client: the pack exists, but Bob is told permissionFailure.
    auto fetched = fetchRecords(*bob->sharedCloudDatabase(), {CKRecordID("PACK", sharedZone())});
    EXPECT_EQ(fetched.calls.at(0).error->code(), Code::permissionFailure);
}

TEST_P(CKServerAccessTest, AnAccountWithoutALoginOnTheServerIsNotAuthenticated) {
    // Opening the container succeeds even without a login; the failure is reported by the first
    // operation that needs the database.
    auto stranger = CKContainer::open(cloud(), "mallory");
    auto zones = fetchAllZones(*stranger->privateCloudDatabase());
    ASSERT_TRUE(zones.error);
    EXPECT_EQ(zones.error->code(), Code::notAuthenticated);
}

// The alias names the same fixture type, but GoogleTest registers parameterized suites by name, so
// the instantiation for every engine does not cover these tests. They run with PostgreSQL only,
// which they need for the server's URI.
INSTANTIATE_TEST_SUITE_P(Cloud, CKServerAccessTest, ::testing::Values(CloudEngine::postgresql), engineName);

// A plain TEST, since building a participant from given values needs no cloud or engine.
TEST(CKShareParticipant, MadeForTestsWithTheGivenValues) {
    auto participant = makeShareParticipant(name("A", "B"), "a@example.com", CKShareParticipant::Type::owner,
                                            Status::unknown, Permission::readWrite, false);
    EXPECT_EQ(participant->type(), CKShareParticipant::Type::owner);
    EXPECT_EQ(participant->acceptanceStatus(), Status::unknown);
    EXPECT_EQ(participant->userIdentity().lookupInfo()->emailAddress(), "a@example.com");
    EXPECT_EQ(participant->userIdentity().nameComponents(), name("A", "B"));
    EXPECT_FALSE(participant->userIdentity().hasiCloudAccount());
    // Pins the numbers behind the enums. The direct SQL update above writes permission 3 literally
    // and would test something else if readWrite had another value.
    EXPECT_EQ(static_cast<int>(Permission::readWrite), 3);
    EXPECT_EQ(static_cast<int>(Status::removed), 3);
}

} // namespace
