/*
 * Builds the errors that the store throws and passes to callbacks. The text is put together once,
 * at construction, from the code's number, its name and the optional server description, so what()
 * can return it without allocating. The constructor for partial failures delegates to the plain
 * one and then adds the per-item errors.
 */
#include "platform/cloudkit/CKError.h"

namespace {

std::string describe(CKError::Code code, const std::optional<std::string>& serverDescription) {
    // Code 26 with the description "no such zone" gives "CloudKit error 26 (zoneNotFound): no such
    // zone"; without a description the text ends at the closing bracket.
    std::string text = "CloudKit error " + std::to_string(static_cast<int>(code)) + " (" + ckErrorCodeName(code) + ")";
    if (serverDescription) text += ": " + *serverDescription;
    return text;
}

} // namespace

CKError::CKError(Code code, std::optional<std::string> serverDescription)
    : code_(code),
      description_(describe(code, serverDescription)) {
    // The key is left out when there is no description, so a reader can tell a missing text from
    // an empty one.
    if (serverDescription) userInfo_[CKErrorServerDescriptionKey] = *serverDescription;
}

CKError::CKError(Code code, PartialErrors partialErrors, std::optional<std::string> serverDescription)
    : CKError(code, std::move(serverDescription)) {
    // Copies of the error share this one read-only map, so copying a large partial failure stays
    // cheap. An empty map still gives a non-null pointer.
    partialErrors_ = std::make_shared<const PartialErrors>(std::move(partialErrors));
}

std::string ckErrorCodeName(CKError::Code code) {
    using C = CKError::Code;
    // There is no default label, so compilers can warn when a new enumerator has no name here.
    switch (code) {
    case C::internalError:
        return "internalError";
    case C::partialFailure:
        return "partialFailure";
    case C::networkUnavailable:
        return "networkUnavailable";
    case C::networkFailure:
        return "networkFailure";
    case C::badContainer:
        return "badContainer";
    case C::serviceUnavailable:
        return "serviceUnavailable";
    case C::requestRateLimited:
        return "requestRateLimited";
    case C::missingEntitlement:
        return "missingEntitlement";
    case C::notAuthenticated:
        return "notAuthenticated";
    case C::permissionFailure:
        return "permissionFailure";
    case C::unknownItem:
        return "unknownItem";
    case C::invalidArguments:
        return "invalidArguments";
    case C::resultsTruncated:
        return "resultsTruncated";
    case C::serverRecordChanged:
        return "serverRecordChanged";
    case C::serverRejectedRequest:
        return "serverRejectedRequest";
    case C::assetFileNotFound:
        return "assetFileNotFound";
    case C::assetFileModified:
        return "assetFileModified";
    case C::incompatibleVersion:
        return "incompatibleVersion";
    case C::constraintViolation:
        return "constraintViolation";
    case C::operationCancelled:
        return "operationCancelled";
    case C::changeTokenExpired:
        return "changeTokenExpired";
    case C::batchRequestFailed:
        return "batchRequestFailed";
    case C::zoneBusy:
        return "zoneBusy";
    case C::badDatabase:
        return "badDatabase";
    case C::quotaExceeded:
        return "quotaExceeded";
    case C::zoneNotFound:
        return "zoneNotFound";
    case C::limitExceeded:
        return "limitExceeded";
    case C::userDeletedZone:
        return "userDeletedZone";
    case C::tooManyParticipants:
        return "tooManyParticipants";
    case C::alreadyShared:
        return "alreadyShared";
    case C::referenceViolation:
        return "referenceViolation";
    case C::managedAccountRestricted:
        return "managedAccountRestricted";
    case C::participantMayNeedVerification:
        return "participantMayNeedVerification";
    case C::serverResponseLost:
        return "serverResponseLost";
    case C::assetNotAvailable:
        return "assetNotAvailable";
    }
    // Reached only by a number cast to Code that no enumerator has: 99 is described as "CloudKit
    // error 99 (unknown)".
    return "unknown";
}
