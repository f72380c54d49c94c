#pragma once

#include "platform/cloudkit/CKRecordID.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

/// The key of one per-item error of a partial failure: a record, a zone or a share URL.
using CKItemID = std::variant<CKRecordID, CKRecordZoneID, std::string>;

/// The key of the server-side error text in an error's user information.
inline const std::string CKErrorServerDescriptionKey = "ServerErrorDescription";

/// A failure reported by the cloud store, with CloudKit's error codes.
class CKError : public std::exception {
public:
    /// CloudKit's numbering.
    enum class Code : int {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        badContainer = 5,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        missingEntitlement = 8,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        resultsTruncated = 13,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        assetFileNotFound = 16,
        assetFileModified = 17,
        incompatibleVersion = 18,
        constraintViolation = 19,
        operationCancelled = 20,
        changeTokenExpired = 21,
        batchRequestFailed = 22,
        zoneBusy = 23,
        badDatabase = 24,
        quotaExceeded = 25,
        zoneNotFound = 26,
        limitExceeded = 27,
        userDeletedZone = 28,
        tooManyParticipants = 29,
        alreadyShared = 30,
        referenceViolation = 31,
        managedAccountRestricted = 32,
        participantMayNeedVerification = 33,
        serverResponseLost = 34,
        assetNotAvailable = 35,
    };

    using PartialErrors = std::map<CKItemID, CKError>;

    /// An error with a code; the server description, when given, goes into the user information.
    explicit CKError(Code code, std::optional<std::string> serverDescription = std::nullopt);
    /// A partial failure holding the per-item errors.
    CKError(Code code, PartialErrors partialErrors, std::optional<std::string> serverDescription = std::nullopt);

    Code code() const { return code_; }
    /// Texts by key; "ServerErrorDescription" when the store has a server-side text.
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }
    /// The per-item errors of a partial failure; nullptr for any other error.
    const PartialErrors* partialErrorsByItemID() const { return partialErrors_.get(); }
    /// The text alerts and logs show.
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Code code_;
    std::map<std::string, std::string> userInfo_;
    std::shared_ptr<const PartialErrors> partialErrors_;
    std::string description_;
};

/// CloudKit's name of a code, e.g. "serverRecordChanged".
std::string ckErrorCodeName(CKError::Code code);
