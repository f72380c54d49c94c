#include "platform/cloudkit/CKOperation.h"
#include "platform/cloudkit/CKSession.h"

namespace {
CKError notBuilt() { return CKError(CKError::Code::internalError, "not built yet"); }
} // namespace

CKFetchRecordZonesOperation::CKFetchRecordZonesOperation(std::vector<CKRecordZoneID> recordZoneIDs)
    : recordZoneIDs_(std::move(recordZoneIDs)) {}

std::shared_ptr<CKFetchRecordZonesOperation> CKFetchRecordZonesOperation::fetchAllRecordZonesOperation() {
    auto operation = std::make_shared<CKFetchRecordZonesOperation>(std::vector<CKRecordZoneID>{});
    operation->recordZoneIDs_.reset();
    return operation;
}

void CKFetchRecordZonesOperation::run(CKSession&) {
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock({}, notBuilt());
}

CKFetchRecordsOperation::CKFetchRecordsOperation(std::vector<CKRecordID> recordIDs) : recordIDs_(std::move(recordIDs)) {}

void CKFetchRecordsOperation::run(CKSession&) {
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock({}, notBuilt());
}

CKModifyRecordsOperation::CKModifyRecordsOperation(std::vector<std::shared_ptr<CKRecord>> recordsToSave,
                                                   std::vector<CKRecordID> recordIDsToDelete)
    : recordsToSave_(std::move(recordsToSave)), recordIDsToDelete_(std::move(recordIDsToDelete)) {}

void CKModifyRecordsOperation::run(CKSession&) {
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, notBuilt());
}

CKFetchShareParticipantsOperation::CKFetchShareParticipantsOperation(std::vector<CKUserIdentityLookupInfo> lookupInfos)
    : lookupInfos_(std::move(lookupInfos)) {}

void CKFetchShareParticipantsOperation::run(CKSession&) {
    if (fetchShareParticipantsCompletionBlock) fetchShareParticipantsCompletionBlock(notBuilt());
}

CKFetchShareMetadataOperation::CKFetchShareMetadataOperation(std::vector<std::string> shareURLs)
    : shareURLs_(std::move(shareURLs)) {}

void CKFetchShareMetadataOperation::run(CKSession&) {
    if (fetchShareMetadataCompletionBlock) fetchShareMetadataCompletionBlock(notBuilt());
}

CKAcceptSharesOperation::CKAcceptSharesOperation(std::vector<std::shared_ptr<CKShareMetadata>> shareMetadatas)
    : shareMetadatas_(std::move(shareMetadatas)) {}

void CKAcceptSharesOperation::run(CKSession&) {
    if (acceptSharesCompletionBlock) acceptSharesCompletionBlock(notBuilt());
}
