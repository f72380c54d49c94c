#include "platform/cloudkit/CKValueCoding.h"
#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKStoreAccess.h"

#include <bit>
#include <cstring>

// Layout: per key, the key text, one tag byte (the value's alternative index) and the payload.
// Texts and blobs are a 32-bit length and the bytes; numbers are 8 bytes little-endian; lists
// are a 32-bit count and the elements. A reference is its record name and one action byte.

namespace {

class Writer {
public:
    explicit Writer(const CKRecordZoneID& zone, const std::function<std::string(const CKAsset&)>& assetName)
        : zone_(zone),
          assetName_(assetName) {}

    void u8(std::uint8_t value) { out.push_back(value); }
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void bytes(std::span<const std::uint8_t> data) {
        u32(static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    void text(const std::string& value) { bytes({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}); }

    void element(const std::string& value) { text(value); }
    void element(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // Copies the bit pattern rather than converting the number, so negative zero and NaN come back
    // unchanged.
    void element(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void element(const CKDate& value) {
        // Stored as signed microseconds since the clock's epoch, so earlier dates are negative;
        // anything finer is cut off toward zero.
        element(std::int64_t(std::chrono::duration_cast<std::chrono::microseconds>(value.time_since_epoch()).count()));
    }
    void element(const CKBytes& value) { bytes(value); }
    void element(const std::shared_ptr<CKAsset>& value) {
        if (!value) throw CKError(CKError::Code::invalidArguments, "asset value without asset");
        // The callback runs once for each occurrence while encoding is under way, so calls already
        // made are not undone if a later value throws.
        text(assetName_(*value));
    }
    void element(const CKReference& value) {
        // The zone is not written, so a reference into another zone would silently come back
        // pointing into this one; it is refused instead.
        if (value.recordID().zoneID() != zone_)
            throw CKError(CKError::Code::invalidArguments, "references must point into the record's zone");
        text(value.recordID().recordName());
        u8(static_cast<std::uint8_t>(value.referenceAction()));
    }
    template <class T>
    void element(const std::vector<T>& list) {
        // An empty list is just a zero count. Elements carry no tags of their own, since the tag
        // of the whole value already fixes their type.
        u32(static_cast<std::uint32_t>(list.size()));
        for (const auto& item : list) element(item);
    }

    std::vector<std::uint8_t> out;

private:
    const CKRecordZoneID& zone_;
    const std::function<std::string(const CKAsset&)>& assetName_;
};

class Reader {
public:
    Reader(std::span<const std::uint8_t> data, const CKRecordZoneID& zone,
           const std::function<std::shared_ptr<CKAsset>(const std::string&)>& assetFile)
        : data_(data),
          zone_(zone),
          assetFile_(assetFile) {}

    bool atEnd() const { return position_ == data_.size(); }

    std::uint8_t u8() {
        need(1);
        return data_[position_++];
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t(data_[position_++]) << (8 * i);
        return value;
    }
    std::uint64_t u64() {
        need(8);
        std::uint64_t value = 0;
        // The byte is widened before the shift, because shifting a plain int by 32 or more is
        // undefined.
        for (int i = 0; i < 8; ++i) value |= std::uint64_t(data_[position_++]) << (8 * i);
        return value;
    }
    std::span<const std::uint8_t> bytes() {
        std::uint32_t size = u32();
        need(size);
        // A view into the input, not a copy; text() and the CKBytes overload copy it before
        // handing it on.
        auto span = data_.subspan(position_, size);
        position_ += size;
        return span;
    }
    std::string text() {
        auto span = bytes();
        return std::string(reinterpret_cast<const char*>(span.data()), span.size());
    }

    void read(std::string& value) { value = text(); }
    void read(std::int64_t& value) { value = static_cast<std::int64_t>(u64()); }
    void read(double& value) { value = std::bit_cast<double>(u64()); }
    void read(CKDate& value) {
        value = CKDate(
            std::chrono::duration_cast<CKDate::duration>(std::chrono::microseconds(static_cast<std::int64_t>(u64()))));
    }
    void read(CKBytes& value) {
        auto span = bytes();
        value.assign(span.begin(), span.end());
    }
    void read(std::shared_ptr<CKAsset>& value) { value = assetFile_(text()); }
    void read(CKReference& value) {
        std::string name = text();
        auto action = u8() == 1 ? CKReference::Action::deleteSelf : CKReference::Action::none;
        value = CKReference(CKRecordID(std::move(name), zone_), action);
    }
    template <class T>
    void read(std::vector<T>& list) {
        std::uint32_t count = u32();
        // Every element takes at least one byte, so a count beyond the rest is corrupt.
        need(count);
        list.clear();
        list.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            T item = make<T>();
            read(item);
            list.push_back(std::move(item));
        }
    }

    template <class T>
    static T make() {
        // Makes a placeholder for read() to overwrite; a reference is built from a record ID,
        // whose name here is never kept.
        if constexpr (std::is_same_v<T, CKReference>)
            return CKReference(CKRecordID(std::string()));
        else
            return T{};
    }

private:
    void need(std::size_t count) const {
        // position_ never passes the end, so the subtraction cannot wrap, whereas position_ +
        // count could for a huge count.
        if (data_.size() - position_ < count) throw CKError(CKError::Code::internalError, "corrupted record data");
    }

    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
    const CKRecordZoneID& zone_;
    const std::function<std::shared_ptr<CKAsset>(const std::string&)>& assetFile_;
};

// Turns the run-time tag into a compile-time type by trying the alternatives in order: for tag 2,
// the instances for 0 and 1 pass it on and the one for 2 reads the value. A tag past the last
// alternative ends in the throw. Tags are positions in CKRecordValue, so reordering its
// alternatives would change the meaning of data already stored.
template <std::size_t I = 0>
CKRecordValue readAlternative(Reader& reader, std::size_t index) {
    if constexpr (I < std::variant_size_v<CKRecordValue>) {
        if (index == I) {
            using T = std::variant_alternative_t<I, CKRecordValue>;
            T value = Reader::make<T>();
            reader.read(value);
            // Constructing by index keeps the alternative equal to the stored tag, with no
            // overload resolution to pick another.
            return CKRecordValue(std::in_place_index<I>, std::move(value));
        }
        return readAlternative<I + 1>(reader, index);
    } else {
        throw CKError(CKError::Code::internalError, "corrupted record data");
    }
}

} // namespace

std::vector<std::uint8_t> encodeValues(const CKStoredValues& values, const CKRecordZoneID& zone,
                                       const std::function<std::string(const CKAsset&)>& assetName) {
    Writer writer(zone, assetName);
    for (const auto& [key, value] : values) {
        // For example, key "a" with a 64-bit integer takes 14 bytes: 4 for the length, 1 for the
        // text, 1 for the tag and 8 for the number.
        writer.text(key);
        writer.u8(static_cast<std::uint8_t>(value.index()));
        std::visit([&](const auto& v) { writer.element(v); }, value);
    }
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(writer.out);
}

CKStoredValues decodeValues(std::span<const std::uint8_t> data, const CKRecordZoneID& zone,
                            const std::function<std::shared_ptr<CKAsset>(const std::string&)>& assetFile) {
    CKStoredValues values;
    Reader reader(data, zone, assetFile);
    // No entry count is stored; the end of the data ends the loop, and empty data gives an empty
    // map.
    while (!reader.atEnd()) {
        std::string key = reader.text();
        std::size_t index = reader.u8();
        // If a key occurs twice, the later entry wins.
        values.insert_or_assign(std::move(key), readAlternative(reader, index));
    }
    return values;
}

std::vector<std::string> assetNames(std::span<const std::uint8_t> data) {
    std::vector<std::string> names;
    // Serves just to satisfy the decoder: the references built with it are discarded along with
    // the other values.
    CKRecordZoneID zone;
    std::function<std::shared_ptr<CKAsset>(const std::string&)> collect = [&](const std::string& name) {
        // Names come in stored order, including those inside lists, and a name used twice is
        // listed twice.
        names.push_back(name);
        return CKStoreAccess::makeAsset(std::nullopt);
    };
    decodeValues(data, zone, collect);
    return names;
}
