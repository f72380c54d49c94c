#pragma once

#include "platform/cloudkit/CKContainer.h"

#include <memory>
#include <optional>
#include <string>

/// What one operation runs with: the store, the signed-in account, the database scope and the faults.
class CKSession {
public:
    CKSession(std::shared_ptr<CKStore> store, std::string accountName, CKDatabaseScope scope, CKFaults& faults)
        : store_(std::move(store)), accountName_(std::move(accountName)), scope_(scope), faults_(faults) {}

    CKStore& store() { return *store_; }
    const std::string& accountName() const { return accountName_; }
    CKDatabaseScope scope() const { return scope_; }
    CKFaults& faults() { return faults_; }

    /// The error that stops the operation before any work: signed out, or an injected fault.
    std::optional<CKError> startError();

private:
    std::shared_ptr<CKStore> store_;
    std::string accountName_;
    CKDatabaseScope scope_;
    CKFaults& faults_;
};
