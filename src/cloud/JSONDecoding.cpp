#include "cloud/JSONDecoding.h"

#include "Core/InternedID.h"
#include "Core/ObjectText.h"
#include "Core/TextError.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <iterator>
#include <limits>

namespace {

/// A RapidJSON input stream over the pieces; '\0' at the end, like the library's own streams.
class PieceStream {
public:
    using Ch = char;

    explicit PieceStream(JSONPieces& pieces) : pieces(pieces) {}

    Ch Peek() { return current != end || refill() ? *current : '\0'; }
    Ch Take() { return current != end || refill() ? *current++ : '\0'; }
    std::size_t Tell() const { return before + static_cast<std::size_t>(current - begin); }
    bool atEnd() { return current == end && !refill(); }

    /// Hands the characters from here to the first quote, backslash or control character, or to
    /// the end of the piece, to `copy`, and steps over them.
    template <typename Copy>
    void copyUnescaped(Copy copy) {
        const char* run = current;
#ifdef __SSE2__
        // Sixteen at a time while the piece holds that many: c < 0x20 is max(c, 0x1f) == 0x1f.
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1f);
        for (; end - run >= 16; run += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run));
            __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                           _mm_cmpeq_epi8(_mm_max_epu8(block, control), control));
            if (int mask = _mm_movemask_epi8(special)) {
                run += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
        }
#endif
        for (; run != end; ++run) {
            auto c = static_cast<unsigned char>(*run);
            if (c == '"' || c == '\\' || c < 0x20) break;
        }
        if (run != current) copy(current, static_cast<std::size_t>(run - current));
        current = run;
    }

    // Output, which only parsing in place uses.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

private:
    JSONPieces& pieces;
    const char* begin = nullptr;
    const char* current = nullptr;
    const char* end = nullptr;
    std::size_t before = 0;
    bool finished = false;

    bool refill() {
        while (!finished) {
            before += static_cast<std::size_t>(end - begin);
            ByteView piece = pieces.next();
            begin = current = reinterpret_cast<const char*>(piece.data());
            end = begin + piece.size();
            if (piece.empty())
                finished = true;
            else
                return true;
        }
        return false;
    }
};

} // namespace

namespace rapidjson {

/// A run of characters that need no unescaping is copied in one step, up to the end of the
/// current piece; the reader takes the rest character by character as for any stream.
template <>
template <>
inline void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ScanCopyUnescapedString(
    PieceStream& is, GenericReader<UTF8<>, UTF8<>, CrtAllocator>::StackStream<char>& os) {
    is.copyUnescaped(
        [&](const char* run, std::size_t length) { std::memcpy(os.Push(static_cast<SizeType>(length)), run, length); });
}

} // namespace rapidjson

namespace {

/// Deeper nesting than this (only possible in skipped values) fails the document; it also keeps
/// the recursive reader's stack small.
constexpr std::size_t maximumDepth = 512;

template <typename Stream>
class Decoder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Decoder<Stream>> {
public:
    /// `size`: the length of the text as far as known ahead, for sizing dictionaries; 0 when not known.
    Decoder(JSONTarget root, Stream& stream, std::size_t size) : root(root), stream(stream), size(size) {}

    std::string failure;

    bool Null() { return scalar("null"); }
    bool Bool(bool) { return scalar("a Boolean"); }
    bool Int(int value) { return integer(value); }
    bool Uint(unsigned value) { return integer(value); }
    bool Int64(std::int64_t value) { return integer(value); }
    bool Uint64(std::uint64_t value) {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalar("an integer out of range");
        }
        return integer(static_cast<std::int64_t>(value));
    }
    bool Double(double) { return scalar("a number that is no integer"); }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        std::string_view string(text, length);
        // An id list is most of a document: its digits are checked as digits, which leaves
        // nothing for the UTF-8 check to find in a good one.
        if (!stack.empty() && stack.back().kind == Frame::Kind::idList) {
            std::size_t at = listDigests.size();
            listDigests.resize(at + InternedID::rawSize);
            if (InternedID::parseHex(string, listDigests.data() + at)) return true;
            if (!isValidUTF8(string)) return fail(place() + " is not UTF-8");
            return fail(place() + " is no object id of 40 lower-case hexadecimal digits");
        }
        if (!isValidUTF8(string)) return fail(place() + " is not UTF-8");
        if (!stack.empty() && stack.back().kind == Frame::Kind::list) {
            listElements.emplace_back(text, length);
            return true;
        }
        JSONTarget& target = current();
        if (target.kind == JSONTarget::Kind::string) {
            static_cast<std::string*>(target.value)->assign(text, length);
            return true;
        }
        return target.kind == JSONTarget::Kind::ignored || mismatch(target, "a string");
    }

    bool StartObject() {
        JSONTarget& target = current();
        switch (target.kind) {
        case JSONTarget::Kind::record:
            return push({Frame::Kind::record, target.value, target.record});
        case JSONTarget::Kind::dictionary:
            // Sized once from what text is left, instead of growing step by step.
            target.dictionary->start(
                target.value, size > stream.Tell() ? (size - stream.Tell()) / target.dictionary->memberBytes : 0);
            return push({Frame::Kind::dictionary, target.value, nullptr, target.dictionary});
        case JSONTarget::Kind::ignored:
            return push({Frame::Kind::ignored});
        default:
            return mismatch(target, "an object");
        }
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!isValidUTF8(std::string_view(text, length))) return fail("a key in " + place() + " is not UTF-8");
        Frame& frame = stack.back();
        switch (frame.kind) {
        case Frame::Kind::record: {
            std::string_view key(text, length);
            const auto& keys = frame.record->keys;
            for (std::size_t index = 0; index < keys.size(); ++index) {
                if (keys[index] == key) {
                    frame.seen |= 1u << index;
                    frame.key = index;
                    frame.next = frame.record->field(frame.value, index);
                    return true;
                }
            }
            frame.next = {};
            return true;
        }
        case Frame::Kind::dictionary:
            frame.next = frame.dictionary->element(frame.value, std::string(text, length));
            return true;
        default:
            return true;
        }
    }

    bool EndObject(rapidjson::SizeType) {
        const Frame& frame = stack.back();
        if (frame.kind == Frame::Kind::record) {
            const auto& keys = frame.record->keys;
            for (std::size_t index = 0; index < keys.size(); ++index) {
                if (!(frame.seen & (1u << index))) {
                    return fail(std::string(frame.record->name) + " lacks the key \"" + std::string(keys[index]) +
                                "\"");
                }
            }
        } else if (frame.kind == Frame::Kind::dictionary) {
            frame.dictionary->finish(frame.value);
        }
        stack.pop_back();
        return true;
    }

    bool StartArray() {
        JSONTarget& target = current();
        switch (target.kind) {
        case JSONTarget::Kind::stringList:
            return push({Frame::Kind::list, target.value});
        case JSONTarget::Kind::idList:
            return push({Frame::Kind::idList, target.value});
        case JSONTarget::Kind::ignored:
            return push({Frame::Kind::ignored});
        default:
            return mismatch(target, "a list");
        }
    }

    bool EndArray(rapidjson::SizeType) {
        // A list gathers in one reused buffer and moves into place at its end, allocated once.
        const Frame& frame = stack.back();
        if (frame.kind == Frame::Kind::list) {
            auto& list = *static_cast<std::vector<std::string>*>(frame.value);
            list.assign(std::make_move_iterator(listElements.begin()), std::make_move_iterator(listElements.end()));
            listElements.clear();
        } else if (frame.kind == Frame::Kind::idList) {
            // Interned together, under one look at the table; the list is sized exactly.
            auto& ids = *static_cast<std::vector<InternedID>*>(frame.value);
            ids.clear();
            ids.shrink_to_fit();
            ids.reserve(listDigests.size() / InternedID::rawSize);
            InternedID::ofPacked(listDigests, ids);
            listDigests.clear();
        }
        stack.pop_back();
        return true;
    }

private:
    struct Frame {
        enum class Kind : std::uint8_t { record, dictionary, list, idList, ignored };
        Kind kind;
        void* value = nullptr;
        const JSONRecordShape* record = nullptr;
        const JSONDictionaryShape* dictionary = nullptr;
        /// The target of the value after the last key.
        JSONTarget next = {};
        std::uint32_t seen = 0;
        std::size_t key = 0;
    };

    JSONTarget root;
    Stream& stream;
    std::size_t size;
    JSONTarget scratch;
    std::vector<Frame> stack;
    /// The elements of the list being read; lists of strings never nest.
    std::vector<std::string> listElements;
    /// The raw digests of the id list being read, end to end.
    Bytes listDigests;

    JSONTarget& current() {
        if (stack.empty()) return root;
        Frame& frame = stack.back();
        if (frame.kind == Frame::Kind::record || frame.kind == Frame::Kind::dictionary) return frame.next;
        // A list frame reaches here only with a value other than a string, which String() takes
        // before asking; the scratch target only names what was expected.
        bool list = frame.kind == Frame::Kind::list || frame.kind == Frame::Kind::idList;
        scratch = {list ? JSONTarget::Kind::string : JSONTarget::Kind::ignored};
        return scratch;
    }

    bool push(Frame frame) {
        if (stack.size() >= maximumDepth) return fail("nesting deeper than " + std::to_string(maximumDepth));
        stack.push_back(frame);
        return true;
    }

    bool integer(std::int64_t value) {
        JSONTarget& target = current();
        switch (target.kind) {
        case JSONTarget::Kind::integer:
            *static_cast<std::int64_t*>(target.value) = value;
            return true;
        case JSONTarget::Kind::objectType: {
            auto type = value >= 0 && value <= 255 ? objectTypeFromRaw(static_cast<unsigned>(value)) : std::nullopt;
            if (!type) return fail(place() + " is no object type number");
            *static_cast<ObjectType*>(target.value) = *type;
            return true;
        }
        case JSONTarget::Kind::ignored:
            return true;
        default:
            return mismatch(target, "an integer");
        }
    }

    /// A value that no target but an ignored one takes.
    bool scalar(const char* what) {
        JSONTarget& target = current();
        if (target.kind == JSONTarget::Kind::ignored) return true;
        return fail(place() + " is " + what + ", not " + expected(target));
    }

    bool mismatch(const JSONTarget& target, const char* found) {
        return fail(place() + " is " + found + ", not " + expected(target));
    }

    static std::string expected(const JSONTarget& target) {
        switch (target.kind) {
        case JSONTarget::Kind::string:
            return "a string";
        case JSONTarget::Kind::integer:
            return "an integer";
        case JSONTarget::Kind::objectType:
            return "an object type number";
        case JSONTarget::Kind::stringList:
            return "a list of strings";
        case JSONTarget::Kind::idList:
            return "a list of object ids";
        default:
            return "an object";
        }
    }

    /// Where the value being read stands, in words; names no text of the document.
    std::string place() const {
        if (stack.empty()) return "the document";
        const Frame& frame = stack.back();
        switch (frame.kind) {
        case Frame::Kind::record:
            return keyPlace(frame);
        case Frame::Kind::dictionary:
            return "a member of " + containerPlace(stack.size() - 1);
        case Frame::Kind::list:
        case Frame::Kind::idList:
            return "an element of " + containerPlace(stack.size() - 1);
        default:
            return "a value";
        }
    }

    std::string containerPlace(std::size_t index) const {
        if (index == 0) return "the document";
        const Frame& parent = stack[index - 1];
        if (parent.kind == Frame::Kind::record) return keyPlace(parent);
        return "a member of " + containerPlace(index - 1);
    }

    static std::string keyPlace(const Frame& frame) {
        std::string text = "\"";
        text += frame.record->keys[frame.key];
        text += "\" of ";
        text += frame.record->name;
        return text;
    }

    bool fail(std::string text) {
        failure = std::move(text);
        return false;
    }
};

template <unsigned flags, typename Stream, typename AtEnd>
void parse(Stream& stream, std::size_t size, JSONTarget root, AtEnd atEnd) {
    Decoder<Stream> decoder(root, stream, size);
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse<flags>(stream, decoder);
    if (!result) {
        if (!decoder.failure.empty()) throw TextError("JSON decoding error: " + decoder.failure);
        throw TextError("JSON syntax error at byte " + std::to_string(result.Offset()) + ": " +
                        rapidjson::GetParseError_En(result.Code()));
    }
    // The reader stops at a zero byte; anything after it is not JSON.
    if (!atEnd()) {
        throw TextError("JSON syntax error at byte " + std::to_string(stream.Tell()) +
                        ": The document root must not be followed by other values.");
    }
}

} // namespace

void decodeJSON(ByteView text, JSONTarget root) {
    rapidjson::MemoryStream stream(reinterpret_cast<const char*>(text.data()), text.size());
    parse<rapidjson::kParseNoFlags>(stream, text.size(), root, [&] { return stream.Tell() == text.size(); });
}

void decodeJSONInPlace(Bytes& text, JSONTarget root) {
    std::size_t size = text.size();
    text.push_back(0);
    rapidjson::InsituStringStream stream(reinterpret_cast<char*>(text.data()));
    parse<rapidjson::kParseInsituFlag>(stream, size, root, [&] { return stream.Tell() == size; });
}

void decodeJSON(JSONPieces& pieces, JSONTarget root) {
    PieceStream stream(pieces);
    parse<rapidjson::kParseNoFlags>(stream, pieces.expectedSize(), root, [&] { return stream.atEnd(); });
}
