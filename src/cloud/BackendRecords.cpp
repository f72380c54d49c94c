#include "cloud/Backend.h"

#include "Core/TextError.h"
#include "Core/Trace.h"
#include "Store.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/Participant.h"
#include "cloud/PreparedMetadata.h"
#include "cloud/Repository.h"
#include "cloud/RepositoryMeta.h"
#include "cloud/RepositoryRecord.h"
#include "platform/bundle/Bundle.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/file/WholeFile.h"

#include <random>
#include <system_error>

namespace {

/// The share's thumbnail: the bundle's "icon" image in TIFF, when it can be read.
std::optional<Bytes> iconImageData() {
    try {
        return readWholeFile(bundle::resourcePath("icon", "tiff")).toBytes();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// A name no other save uses, so that two saves of one repository never share their file.
std::string temporaryMetaFileName(const Repository& repository) {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        // Each of the four 32-bit draws gives eight hex digits, lowest four bits first, so a draw
        // of 0x1234abcd appends "dcba4321" and the token is 32 digits long.
        std::uint32_t bits = random();
        for (int j = 0; j < 8; ++j, bits >>= 4) token += digits[bits & 15];
    }
    return repository.owner + "." + repository.id + "." + token;
}

/// Saves of the repository record, each after a rebase onto the record another save changed.
constexpr int repositorySaveAttempts = 10;

/// Removes the file when the save ends, whichever way it ends.
struct RemovedAtExit {
    std::filesystem::path file;
    ~RemovedAtExit() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
};

} // namespace

std::shared_ptr<Repository> Backend::createRepositorySync(const std::string& name) {
    std::shared_ptr<CKDatabase> database = container_->privateCloudDatabase();
    CKRecordZoneID zoneID = repositoryZoneID(name, CKCurrentUserDefaultName);
    try {
        createZone(*database, zoneID);
    } catch (const std::exception&) {
        // A zone that exists already, or could not be made: the record save decides.
    }

    auto record = std::make_shared<CKRecord>(repositoryRecordType, CKRecordID(repositoryRecordName, zoneID));
    record->setObject(RepositoryKey::name, name);
    record->setObject(RepositoryKey::version, repositoryVersion);
    // The repository record is the root of the share. Pack records name it as their parent, which
    // is how CloudKit shares them along with it.
    auto share = std::make_shared<CKShare>(record, CKRecordID(shareRecordName, zoneID));
    share->setObject(CKShare::SystemFieldKey::title, name);
    if (auto icon = iconImageData()) share->setObject(CKShare::SystemFieldKey::thumbnailImageData, *icon);

    // CloudKit requires a new share to be saved in the same operation as its root record.
    saveRecords(*database, {record, share}, true);
    return Repository::fromRecord(record, share);
}

void Backend::acceptShareSync(const std::shared_ptr<CKShareMetadata>& metadata) {
    DispatchSemaphore done;
    std::optional<CKError> failure;
    auto operation = std::make_shared<CKAcceptSharesOperation>(std::vector<std::shared_ptr<CKShareMetadata>>{metadata});
    operation->qualityOfService = QualityOfService::userInitiated;
    // The block captures locals by reference, so this function must not return before the signal.
    // The error is stored first because the waiting thread reads it as soon as it wakes.
    operation->acceptSharesCompletionBlock = [&](std::optional<CKError> error) {
        failure = std::move(error);
        done.signal();
    };
    container_->add(operation);
    done.wait();
    if (failure) throw *failure;
}

void Backend::deleteRepositorySync(const Repository& repository) {
    CKRecordZoneID zoneID(repository.id, repository.owner);
    deleteZone(*database(repository.owner), zoneID);
    forgetDecoded(zoneID);
}

std::shared_ptr<Repository> Backend::saveRepository(const std::shared_ptr<Repository>& repository,
                                                    const Rebase& rebase, PreparedMetadata* prepared) {
    std::shared_ptr<Repository> saving = repository;
    for (int attempt = 1;; ++attempt) {
        try {
            // A rebased repository has an outline the prepared asset does not know.
            saveRepositoryRecord(saving, attempt == 1 ? prepared : nullptr);
            return saving;
        } catch (const CKError& error) {
            if (!rebase || !isRecordChangedConflict(error) || attempt == repositorySaveAttempts) throw;
        }
        // Another push saved in between: its refs and outline stay, this save's go on top.
        std::shared_ptr<Repository> current = fetchRepositorySync(saving->name, saving->owner);
        rebase(*current);
        saving = std::move(current);
    }
}

std::unique_ptr<PreparedMetadata> Backend::prepareMetadata(std::shared_ptr<const Repository> outline,
                                                           RefMap refs) const {
    std::filesystem::path file = store_->temporaryURL(temporaryMetaFileName(*outline));
    return std::make_unique<PreparedMetadata>(std::move(outline), std::move(refs), std::move(file));
}

void Backend::saveRepositoryRecord(const std::shared_ptr<Repository>& repository, PreparedMetadata* prepared) {
    if (!repository->record) throw TextError("Failed to save repository " + repository->name);

    std::optional<RemovedAtExit> ownFile;
    std::filesystem::path metaFile;
    std::optional<std::size_t> metaSize = prepared ? prepared->take(*repository) : std::nullopt;
    if (metaSize) {
        metaFile = prepared->file();
    } else {
        ownFile.emplace(store_->temporaryURL(temporaryMetaFileName(*repository)));
        metaFile = ownFile->file;
        // Written as it is made: the text of a large outline is hundreds of megabytes.
        metaSize = writeMetadataAsset(*repository, metaFile);
    }

    const std::shared_ptr<CKRecord>& record = repository->record;
    record->setObject(RepositoryKey::meta, std::make_shared<CKAsset>(metaFile));
    record->setObject(RepositoryKey::version, repositoryVersion);

    trace(TraceModule::request, "saving repository " + repository->name);
    DispatchSemaphore done;
    std::optional<CKError> failure;
    std::shared_ptr<CKRecord> stored;
    auto operation = std::make_shared<CKModifyRecordsOperation>(std::vector<std::shared_ptr<CKRecord>>{record},
                                                                std::vector<CKRecordID>{});
    operation->qualityOfService = QualityOfService::userInteractive;
    operation->savePolicy = CKRecordSavePolicy::ifServerRecordUnchanged;
    operation->atomic = true;
    operation->modifyRecordsCompletionBlock = [&](std::vector<std::shared_ptr<CKRecord>> saved, std::vector<CKRecordID>,
                                                  std::optional<CKError> error) {
        failure = std::move(error);
        if (!saved.empty()) stored = std::move(saved.front());
        done.signal();
    };
    database(repository->owner)->add(operation);
    done.wait();

    if (failure) {
        trace(TraceModule::error, "error saving repository " + repository->name);
        throw *failure;
    }
    trace(TraceModule::response, "saved repository " + repository->name);
    // The stored record carries the new change tag; with the one sent, the next save of this
    // instance (the window's, after a push) would be refused as changed on the server.
    if (stored) repository->record = std::move(stored);
    repository->metaSize = static_cast<std::int64_t>(*metaSize);
    if (auto update = appStateHooks().update) update(repository);
    // The next clone or fetch reads this outline rather than decoding the asset just written.
    if (const auto& tag = repository->record->recordChangeTag()) keepForReaders(repository, *tag);
}

void Backend::addContributorSync(const std::string& email, Repository& repository) {
    if (!repository.record || !repository.share) throw TextError("Failed to add contributor " + email);
    std::shared_ptr<CKShareParticipant> participant = fetchShareParticipant(*container_, email);
    if (!participant) throw TextError("Invalid email: " + email);
    participant->setPermission(CKShareParticipant::Permission::readWrite);
    // This changes only the share in memory; the save below sends it to the server.
    repository.share->addParticipant(participant);
    saveRecords(*database(repository.owner), {repository.record, repository.share}, true);
}

void Backend::removeContributorSync(const Participant& participant, Repository& repository) {
    if (!repository.record || !repository.share || !participant.shareParticipant) {
        throw TextError("Failed to delete contributor");
    }
    repository.share->removeParticipant(participant.shareParticipant);
    saveRecords(*database(repository.owner), {repository.record, repository.share}, true);
}
