/*
 * Answers two questions from one built-in table: which identifier goes with a file name extension,
 * and whether an identifier sits at or below another in the hierarchy. The table is built on first
 * use and then turned into two maps, one from extension to identifier and one from identifier to
 * direct parents. An extension lookup lower-cases its input, reads the first map and falls back to
 * an identifier computed from the extension's bytes. Conformance climbs the second map
 * recursively, except for computed identifiers, which have no entry there and are answered by a
 * fixed rule.
 */
#include "platform/uti/UTI.h"

#include <unordered_map>
#include <vector>

namespace uti {
namespace {

// Both maps hold views, not strings. That works because the views come from string literals, which
// live as long as the program; text built at run time must not be put in here.
struct TypeTables {
    // Keys are lower case and carry no dot, since the lookup lower-cases its argument before
    // searching.
    std::unordered_map<std::string_view, std::string_view> byExtension;
    // Direct parents only; more distant ancestors are found by following the entries upwards. A
    // root such as "public.item" has an entry with an empty list.
    std::unordered_map<std::string_view, std::vector<std::string_view>> parents;
};

// One row of the table below, in the order identifier, direct parents, extensions. It exists while
// the maps are being built and is dropped afterwards.
struct Declaration {
    std::string_view identifier;
    std::vector<std::string_view> parents;
    std::vector<std::string_view> extensions;
};

// The first call builds the maps and later calls return the same object. Initialization of a local
// static is thread-safe, and nothing changes the maps afterwards, so concurrent readers need no
// lock.
const TypeTables& tables() {
    static const TypeTables made = [] {
        // Row order carries no meaning for the hierarchy, because parents are looked up by name at
        // query time. A parent needs a row of its own, or the climb ends at it, and the rows must
        // not form a cycle, or conformsTo would recurse without end.
        const std::vector<Declaration> declarations = {
            // The hierarchy's upper levels.
            {"public.item", {}, {}},
            {"public.content", {"public.item"}, {}},
            {"public.data", {"public.item"}, {}},
            {"public.composite-content", {"public.content"}, {}},
            {"public.text", {"public.data", "public.content"}, {}},
            {"public.plain-text", {"public.text"}, {"txt", "text"}},
            {"public.utf8-plain-text", {"public.plain-text"}, {}},
            {"public.source-code", {"public.plain-text"}, {}},
            {"public.script", {"public.source-code"}, {}},
            {"public.image", {"public.data", "public.content"}, {}},
            {"public.audiovisual-content", {"public.data", "public.content"}, {}},
            {"public.movie", {"public.audiovisual-content"}, {}},
            {"public.video", {"public.movie"}, {}},
            {"public.audio", {"public.audiovisual-content"}, {}},
            {"public.archive", {"public.data"}, {}},
            // Text that is not source code.
            {"public.html", {"public.text"}, {"html", "htm", "xhtml"}},
            {"public.xml", {"public.text"}, {"xml", "plist", "xsd", "xsl"}},
            {"public.json", {"public.text"}, {"json"}},
            {"public.yaml", {"public.text"}, {"yaml", "yml"}},
            {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}},
            {"public.comma-separated-values-text", {"public.text"}, {"csv"}},
            {"public.tab-separated-values-text", {"public.text"}, {"tsv"}},
            {"public.rtf", {"public.text"}, {"rtf"}},
            {"public.log", {"public.plain-text"}, {"log"}},
            {"public.css", {"public.text"}, {"css"}},
            // Source code.
            {"public.c-source", {"public.source-code"}, {"c"}},
            {"public.c-header", {"public.source-code"}, {"h"}},
            {"public.c-plus-plus-source", {"public.source-code"}, {"cpp", "cc", "cxx", "cp", "c++"}},
            {"public.c-plus-plus-header", {"public.source-code"}, {"hpp", "hh", "hxx", "h++"}},
            {"public.objective-c-source", {"public.source-code"}, {"m"}},
            {"public.objective-c-plus-plus-source", {"public.source-code"}, {"mm"}},
            {"public.swift-source", {"public.source-code"}, {"swift"}},
            {"com.sun.java-source", {"public.source-code"}, {"java"}},
            {"org.kotlinlang.kotlin-source", {"public.source-code"}, {"kt", "kts"}},
            {"com.microsoft.c-sharp-source", {"public.source-code"}, {"cs"}},
            {"org.golang.go-source", {"public.source-code"}, {"go"}},
            {"org.rust-lang.rust-source", {"public.source-code"}, {"rs"}},
            {"public.assembly-source", {"public.source-code"}, {"s", "asm"}},
            {"com.netscape.javascript-source", {"public.script"}, {"js", "mjs", "cjs"}},
            {"com.microsoft.typescript-source", {"public.source-code"}, {"ts", "tsx"}},
            {"public.python-script", {"public.script"}, {"py"}},
            {"public.ruby-script", {"public.script"}, {"rb"}},
            {"public.perl-script", {"public.script"}, {"pl", "pm"}},
            {"public.php-script", {"public.script"}, {"php"}},
            {"public.shell-script", {"public.script"}, {"sh"}},
            {"public.bash-script", {"public.shell-script"}, {"bash"}},
            {"public.zsh-script", {"public.shell-script"}, {"zsh"}},
            {"org.lua.lua-source", {"public.script"}, {"lua"}},
            {"public.sql-source", {"public.source-code"}, {"sql"}},
            {"public.make-source", {"public.source-code"}, {"mk", "make"}},
            {"org.cmake.cmake-source", {"public.source-code"}, {"cmake"}},
            // Images.
            {"public.png", {"public.image"}, {"png"}},
            {"public.jpeg", {"public.image"}, {"jpg", "jpeg", "jpe"}},
            {"com.compuserve.gif", {"public.image"}, {"gif"}},
            {"public.tiff", {"public.image"}, {"tif", "tiff"}},
            {"com.microsoft.bmp", {"public.image"}, {"bmp"}},
            {"com.microsoft.ico", {"public.image"}, {"ico"}},
            {"com.apple.icns", {"public.image"}, {"icns"}},
            {"public.heic", {"public.image"}, {"heic"}},
            {"public.heif", {"public.image"}, {"heif"}},
            {"public.avif", {"public.image"}, {"avif"}},
            {"org.webmproject.webp", {"public.image"}, {"webp"}},
            {"public.svg-image", {"public.image", "public.xml"}, {"svg"}},
            {"com.adobe.photoshop-image", {"public.image"}, {"psd"}},
            // Video and audio.
            {"public.mpeg-4", {"public.movie"}, {"mp4", "m4v"}},
            {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}},
            {"public.avi", {"public.movie"}, {"avi"}},
            {"public.mpeg", {"public.movie"}, {"mpg", "mpeg"}},
            {"org.webmproject.webm", {"public.movie"}, {"webm"}},
            {"org.matroska.mkv", {"public.movie"}, {"mkv"}},
            {"public.mp3", {"public.audio"}, {"mp3"}},
            {"public.mpeg-4-audio", {"public.audio"}, {"m4a"}},
            {"public.aac-audio", {"public.audio"}, {"aac"}},
            {"com.microsoft.waveform-audio", {"public.audio"}, {"wav"}},
            {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}},
            {"org.xiph.flac", {"public.audio"}, {"flac"}},
            {"org.xiph.ogg-audio", {"public.audio"}, {"ogg", "oga"}},
            // Archives.
            {"public.zip-archive", {"public.archive"}, {"zip"}},
            {"com.sun.java-archive", {"public.zip-archive"}, {"jar"}},
            {"org.gnu.gnu-zip-archive", {"public.archive"}, {"gz", "gzip"}},
            {"org.gnu.gnu-zip-tar-archive", {"public.archive"}, {"tgz"}},
            {"public.tar-archive", {"public.archive"}, {"tar"}},
            {"public.bzip2-archive", {"public.archive"}, {"bz2"}},
            {"org.tukaani.xz-archive", {"public.archive"}, {"xz"}},
            {"com.rarlab.rar-archive", {"public.archive"}, {"rar"}},
            {"org.7-zip.7-zip-archive", {"public.archive"}, {"7z"}},
            // Documents.
            {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}},
        };
        TypeTables tables;
        for (const auto& declaration : declarations) {
            tables.parents[declaration.identifier] = declaration.parents;
            // Assignment lets a later row take over an extension that an earlier one also lists,
            // so keep each extension in a single row.
            for (auto extension : declaration.extensions) tables.byExtension[extension] = declaration.identifier;
        }
        return tables;
    }();
    return made;
}

// Changes the ASCII letters A to Z and leaves other bytes as they are, so the result does not
// depend on the locale and UTF-8 sequences stay intact.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Spells the lower-cased extension in hex after the prefix and an 'a': "foo" and "FOO" both give
// "dyn.a666f6f". Two digits per byte keep different lower-cased extensions apart, and the same
// extension gives the same identifier in every run.
std::string madeUpIdentifier(std::string_view extension) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string identifier(dynamicPrefix);
    identifier += 'a';
    // The unsigned type matters: a byte above 0x7F held in a signed char would be negative, and
    // the shift below would index before the start of the digits.
    for (unsigned char c : lowercased(extension)) {
        identifier += hex[c >> 4];
        identifier += hex[c & 0x0F];
    }
    return identifier;
}

} // namespace

std::optional<std::string> preferredIdentifierForFilenameExtension(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    const auto& byExtension = tables().byExtension;
    // The lower-cased string is a temporary that ends with this initialization. The iterator stays
    // valid because it points into the table, not into the key.
    if (auto found = byExtension.find(lowercased(extension)); found != byExtension.end()) {
        return std::string(found->second);
    }
    return madeUpIdentifier(extension);
}

// Depth-first climb through the direct parents that stops at the first path reaching the other
// identifier. For "public.svg-image" and "public.text", the branch through "public.image" ends at
// "public.item" without a match, then the one through "public.xml" finds it.
bool conformsTo(std::string_view identifier, std::string_view other) {
    // Equality is tested before the table is consulted, so an identifier without a row still
    // conforms to itself.
    if (identifier == other) return true;
    // Computed identifiers have no row, so without this rule they would conform to nothing but
    // themselves.
    if (identifier.starts_with(dynamicPrefix)) return other == data || other == item;
    const auto& parents = tables().parents;
    auto found = parents.find(identifier);
    // An identifier without a row has no known ancestors.
    if (found == parents.end()) return false;
    for (auto parent : found->second) {
        if (conformsTo(parent, other)) return true;
    }
    // Also reached at once for a root, whose parent list is empty.
    return false;
}

} // namespace uti
