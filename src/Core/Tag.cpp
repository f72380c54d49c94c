/*
 * Parses a tag object's text into its fields. The header is split from the message, each header
 * line is checked as it is visited, and the fields are filled only after the required object and
 * type lines were found.
 */
#include "Core/Tag.h"

#include "Core/ObjectText.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"

// Header lines "object", "type", "tagger" (others skipped) up to the first blank line, then the message.
Tag::Tag(std::string id, ByteView data) : id(std::move(id)) {
    auto parts = splitHeaderAndBody(textView(data));
    // The parameter id has been moved from, so messages must use the member.
    if (!parts) throw TextError("Corrupted tag object " + this->id);

    const std::string invalid = "Invalid tag " + this->id;
    std::string_view targetValue, taggerLine;
    std::optional<ObjectType> targetType;
    forEachHeaderLine(parts->header, [&](std::string_view line) {
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos) throw TextError(invalid);
        std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "object") {
            if (!isSHA1(value)) throw TextError(invalid);
            targetValue = value;
        } else if (key == "type") {
            targetType = objectTypeFromName(value);
            if (!targetType) throw TextError(invalid);
        } else if (key == "tagger") {
            if (!taggerLine.empty()) throw TextError("Multiple taggers on tag " + this->id);
            taggerLine = value;
        }
    });
    // An accepted target has 40 characters, so an empty one means that no object line was seen.
    if (targetValue.empty() || !targetType) throw TextError(invalid);
    target = targetValue;
    type = *targetType;
    tagger = CommitSignature(taggerLine);
    body = parts->body;
}
