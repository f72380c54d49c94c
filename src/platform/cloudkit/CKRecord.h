#pragma once

#include "platform/cloudkit/CKRecordID.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

using CKDate = std::chrono::system_clock::time_point;

/// A link from one record to another in the same zone.
class CKReference {
public:
    enum class Action : int { none = 0, deleteSelf = 1 };

    explicit CKReference(CKRecordID recordID, Action action = Action::none)
        : recordID_(std::move(recordID)),
          action_(action) {}

    const CKRecordID& recordID() const { return recordID_; }
    Action referenceAction() const { return action_; }

    friend bool operator==(const CKReference&, const CKReference&) = default;

private:
    CKRecordID recordID_;
    Action action_;
};

/// A file attached to a record. Saving copies the file into the store; a fetched asset's file
/// belongs to the store and may be read, never written.
class CKAsset {
public:
    explicit CKAsset(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

    /// The local file; none when the store could not provide it.
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

private:
    friend class CKStoreAccess;
    CKAsset() = default;
    std::optional<std::filesystem::path> fileURL_;
};

using CKBytes = std::vector<std::uint8_t>;

/// One value of a record: a text, integer, double, date, bytes, asset or reference, or a list.
using CKRecordValue =
    std::variant<std::string, std::int64_t, double, CKDate, CKBytes, std::shared_ptr<CKAsset>, CKReference,
                 std::vector<std::string>, std::vector<std::int64_t>, std::vector<double>, std::vector<CKDate>,
                 std::vector<CKBytes>, std::vector<std::shared_ptr<CKAsset>>, std::vector<CKReference>>;

/// A record: type, id, values by key, parent reference, dates and change tag.
class CKRecord {
public:
    CKRecord(std::string recordType, CKRecordID recordID);
    virtual ~CKRecord() = default;

    const std::string& recordType() const { return recordType_; }
    const CKRecordID& recordID() const { return recordID_; }

    /// The value for the key, if any.
    std::optional<CKRecordValue> objectForKey(const std::string& key) const;
    /// The value for the key when it holds a T.
    template <class T>
    std::optional<T> get(const std::string& key) const {
        auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        if (const T* value = std::get_if<T>(&found->second)) return *value;
        return std::nullopt;
    }
    /// Sets the value for the key; no value removes the key.
    void setObject(const std::string& key, std::optional<CKRecordValue> value);
    /// The keys that hold a value.
    std::vector<std::string> allKeys() const;
    /// The keys set or removed since the record was made or fetched.
    std::vector<std::string> changedKeys() const;

    const std::optional<CKReference>& parent() const { return parent_; }
    void setParent(std::optional<CKReference> parent);
    /// Sets the parent to a reference to the record id; no id clears it.
    void setParentReferenceFromRecordID(const std::optional<CKRecordID>& parentID);

    /// Set by the store when the record was saved; none for a record never saved.
    const std::optional<CKDate>& creationDate() const { return creationDate_; }
    const std::optional<CKDate>& modificationDate() const { return modificationDate_; }
    /// The server's version of the record as last fetched or saved; none for a new record.
    const std::optional<std::string>& recordChangeTag() const { return changeTag_; }

    /// An independent copy with the same values and server fields.
    virtual std::shared_ptr<CKRecord> copy() const;

protected:
    CKRecord(const CKRecord&) = default;

private:
    friend class CKStoreAccess;

    std::string recordType_;
    CKRecordID recordID_;
    std::map<std::string, CKRecordValue> values_;
    std::set<std::string> changedKeys_;
    std::optional<CKReference> parent_;
    bool parentChanged_ = false;
    std::optional<CKDate> creationDate_;
    std::optional<CKDate> modificationDate_;
    std::optional<std::string> changeTag_;
};
