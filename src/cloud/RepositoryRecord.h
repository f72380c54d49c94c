#pragma once

#include "platform/cloudkit/CKRecordID.h"

#include <string>

// Where a repository lives in the cloud: one zone per repository holding the repository record,
// its share and the pack records.

inline const std::string repositoryRecordName = "REPOSITORY";
inline const std::string repositoryRecordType = "repository";
inline const std::string shareRecordName = "SHARE";

/// Keys of the repository record.
namespace RepositoryKey {
inline const std::string name = "name";
inline const std::string version = "version";
inline const std::string meta = "meta";
} // namespace RepositoryKey

/// The metadata version written.
inline constexpr std::int64_t repositoryVersion = 2;

/// The zone name of a repository: the lower-case hexadecimal SHA-1 of its name.
std::string repositoryZoneName(const std::string& name);

/// The zone of the repository of that name and owner.
CKRecordZoneID repositoryZoneID(const std::string& name, const std::string& owner);
