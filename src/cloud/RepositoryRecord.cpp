/*
 * Derives a repository's zone name and git URL from its name and owner, and builds a Repository
 * either fresh from a name or from a stored record with its optional share. The record path fills
 * identity and sharing first, then loads refs and outline from the metadata asset, and last picks
 * a branch, which needs those refs. Failures are thrown, so no half-filled repository reaches the
 * caller.
 */
#include "cloud/RepositoryRecord.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "cloud/GitURL.h"
#include "cloud/Repository.h"
#include "cloud/RepositoryMeta.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKShare.h"
#include "platform/file/WholeFile.h"

#include <algorithm>

namespace {

const std::string missingNameText = "Corrupted repository record: missing name";
const std::string unsupportedVersionText = "Unsupported repository version. Try updating Vorlane.";

/// The git URL of a repository: the name alone for the user's own, else the owner and the name.
std::string repositoryURL(const std::string& name, const std::string& owner) {
    if (owner == CKCurrentUserDefaultName) return appendingPathComponent(gitBaseURL(), name);
    return appendingPathComponent(appendingPathComponent(gitBaseURL(), owner), name);
}

/// The metadata version a record names: a missing or non-integer version counts as 1.
std::int64_t recordVersion(const CKRecord& record) {
    return record.get<std::int64_t>(RepositoryKey::version).value_or(1);
}

} // namespace

// SHA-1 gives 20 bytes, so a name of any length or script becomes 40 hexadecimal digits. The
// digest can't be turned back into the name.
std::string repositoryZoneName(const std::string& name) { return hexString(sha1Digest(byteView(name))); }

CKRecordZoneID repositoryZoneID(const std::string& name, const std::string& owner) {
    return CKRecordZoneID(repositoryZoneName(name), owner);
}

Repository::Repository(const std::string& name)
    : id(repositoryZoneName(name)),
      owner(CKCurrentUserDefaultName),
      name(name),
      url(repositoryURL(name, CKCurrentUserDefaultName)),
      modificationDate(std::chrono::system_clock::now()) {}

std::shared_ptr<Repository> Repository::fromRecord(std::shared_ptr<CKRecord> record, std::shared_ptr<CKShare> share) {
    auto repository = std::make_shared<Repository>();
    const CKRecordZoneID& zoneID = record->recordID().zoneID();
    repository->id = zoneID.zoneName();
    repository->owner = zoneID.ownerName();

    // The zone name is only a digest, so the readable name has to come from the record itself.
    auto name = record->get<std::string>(RepositoryKey::name);
    if (!name) throw TextError(missingNameText);
    repository->name = *name;
    repository->url = repositoryURL(repository->name, repository->owner);
    repository->modificationDate = record->modificationDate() ? record->modificationDate() : record->creationDate();
    if (share) {
        repository->shareURL = share->url();
        for (const auto& participant : share->participants()) {
            repository->participants.push_back(Participant::fromShareParticipant(participant));
        }
    }
    // Set before the early return below, so a repository without metadata still carries its record
    // and share.
    repository->record = record;
    repository->share = share;

    auto asset = record->get<std::shared_ptr<CKAsset>>(RepositoryKey::meta);
    if (!asset || !*asset || !(*asset)->fileURL()) return repository;

    std::int64_t version = recordVersion(*record);
    // Checked before the file is read: a record naming version 3 throws here, while one without a
    // version counts as 1 and goes on.
    if (version != 1 && version != 2) throw TextError(unsupportedVersionText);
    FileContent file = readWholeFile(*(*asset)->fileURL());
    readMetadataAsset(*repository, file.view(), version);
    // Size of the compressed asset file, not of the decoded text.
    repository->metaSize = static_cast<std::int64_t>(file.size);

    std::vector<std::string> branches = repository->branches();
    // With "dev" and "master", "master" is selected; without "master", the first that branches()
    // lists; with no branches, none is selected.
    if (std::find(branches.begin(), branches.end(), "master") != branches.end()) {
        repository->selectBranch("master");
    } else if (!branches.empty()) {
        repository->selectBranch(branches.front());
    }
    return repository;
}
