#include "Core/Commit.h"

#include "Core/ObjectText.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"

// Header lines "key value" up to the first blank line, then the message. Lines that start
// with a space continue a multi-line value (such as "gpgsig") and are skipped with unknown keys.
Commit::Commit(std::string id, ByteView data) : id(std::move(id)) {
    auto parts = splitHeaderAndBody(textView(data));
    if (!parts) throw TextError("Corrupted commit object " + this->id);

    std::string_view authorLine, committerLine;
    forEachHeaderLine(parts->header, [&](std::string_view line) {
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos) throw TextError("Corrupted commit " + this->id);
        std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "tree") {
            if (!treeId.empty() || !isSHA1(value)) throw TextError("Corrupted commit " + this->id);
            treeId = value;
        } else if (key == "parent") {
            if (!isSHA1(value)) throw TextError("Invalid parent on commit " + this->id);
            parentIds.emplace_back(value);
        } else if (key == "author") {
            if (!authorLine.empty()) throw TextError("Multiple authors on commit " + this->id);
            authorLine = value;
        } else if (key == "committer") {
            if (!committerLine.empty()) throw TextError("Multiple committers on commit " + this->id);
            committerLine = value;
        }
    });
    author = CommitSignature(authorLine);
    committer = CommitSignature(committerLine);
    body = parts->body;
}

std::string Commit::title() const { return body.substr(0, body.find('\n')); }
