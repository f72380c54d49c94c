#pragma once

#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKStore.h"

#include <memory>
#include <optional>
#include <string>

/// What one operation runs with: the store, the signed-in account, the database scope and the faults.
class CKSession {
public:
    CKSession(std::shared_ptr<CKStore> store, std::string accountName, CKDatabaseScope scope, CKFaults& faults,
              std::string containerIdentifier)
        : store_(std::move(store)),
          accountName_(std::move(accountName)),
          scope_(scope),
          faults_(faults),
          containerIdentifier_(std::move(containerIdentifier)) {}

    CKStore& store() { return *store_; }
    CKDatabaseScope scope() const { return scope_; }
    const std::string& containerIdentifier() const { return containerIdentifier_; }
    /// The signed-in account, made on first use; throws CKError.
    CKAccount account() { return store_->account(accountName_); }

    /// The error that stops the operation before any work: signed out, or an injected fault.
    std::optional<CKError> startError();
    /// The injected failure of one record, if any.
    std::optional<CKError::Code> recordFault(const CKRecordID& recordID);
    /// The crash point injected for the next atomic save, taken once.
    std::optional<std::size_t> takeCrashPoint();

private:
    std::shared_ptr<CKStore> store_;
    std::string accountName_;
    CKDatabaseScope scope_;
    CKFaults& faults_;
    std::string containerIdentifier_;
};
