/*
 * Turns a blob into something a preview can show. loadPreviewContent() fetches the blob if the
 * store lacks it, reads it and passes the bytes to contentOf(), which goes by the file name's type
 * first and tries the rest as text. Bytes that fit no kind, and exceptions on the way, give a
 * default PreviewContent. PreviewFiles owns the temporary folders of movies, so it has to live as
 * long as their files are in use.
 */
#include "ui/PreviewContent.h"

#include "Core/ObjectText.h"
#include "Core/TextUtilities.h"
#include "Store.h"
#include "ui/FilePromise.h"
#include "ui/FileStaging.h"
#include "ui/SafeFileName.h"
#include "ui/kit/AppStateAccess.h"

namespace {

// Such bytes have the bit form 10xxxxxx: 0xA9 is one, while 0xC3, which starts a character, is
// not.
bool isContinuationByte(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

/// The text with a line break before the character that would make a line longer than
/// longestPreviewLine, never between the two halves of a surrogate pair.
QString inPieces(const QString& text) {
    QString pieces;
    qsizetype lineLength = 0;
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == u'\n') {
            lineLength = 0;
            continue;
        }
        // With a limit of 4, "abcdef" becomes "abcd" and "ef": at index 4 the length is 4, so the
        // first piece is copied and counting starts again. A low surrogate at that place still
        // joins the line, which then has 5 units.
        if (lineLength >= longestPreviewLine && !text[at].isLowSurrogate()) {
            if (pieces.isEmpty()) pieces.reserve(text.size() + text.size() / longestPreviewLine + 1);
            pieces.append(QStringView(text).sliced(start, at - start));
            pieces.append(u'\n');
            start = at;
            lineLength = 0;
        }
        ++lineLength;
    }
    // No break was needed, so the text goes back without a copy of its characters.
    if (start == 0) return text;
    pieces.append(QStringView(text).sliced(start));
    return pieces;
}

PreviewContent contentOf(const PreviewRequest& request, Bytes data, const Store& store, PreviewFiles& files) {
    PreviewContent content;
    const std::string type = utiForFileName(request.filename);
    // The name's type wins over the bytes: plain text in a file named as an image is still passed
    // on as an image.
    if (request.imageTypes.contains(type)) {
        content.kind = PreviewContent::Kind::image;
        content.data = std::move(data);
        content.type = type;
    } else if (request.movieTypes.contains(type)) {
        content.kind = PreviewContent::Kind::movie;
        // makeFile() records the folder before anything is written, so it is removed later even if
        // the write fails.
        content.file = files.makeFile(store, request.filename);
        writeFileAtomically(content.file, reinterpret_cast<const char*>(data.data()), data.size());
    } else if (auto text = decodePreviewText(data)) {
        content.kind = PreviewContent::Kind::text;
        content.text = std::move(*text);
    }
    return content;
}

} // namespace

std::optional<PreviewText> decodePreviewText(ByteView bytes, std::size_t limit) {
    // The whole blob is checked, not just the part shown, so an invalid byte beyond the limit also
    // rules it out as text.
    if (!isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return std::nullopt;
    // Moves the cut back to the start of a character: for the bytes 61 C3 A9 and a limit of 2, the
    // next byte A9 is a continuation, so 1 byte is shown.
    std::size_t shown = std::min(limit, bytes.size());
    while (shown > 0 && shown < bytes.size() && isContinuationByte(bytes[shown])) --shown;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(shown));
    return PreviewText{inPieces(text), bytes.size(), shown};
}

PreviewFiles::~PreviewFiles() {
    for (const auto& folder : folders_) {
        // With an error code a failed removal does not throw out of the destructor, and the loop
        // goes on to the next folder.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::filesystem::path PreviewFiles::makeFile(const Store& store, const std::string& name) {
    const auto folder = makeTemporaryFolder(store, "preview-");
    const auto file = folder / safeFileName(name);
    // Guards the two lists only; the work on disk above is done without holding it.
    std::lock_guard hold(lock_);
    folders_.push_back(folder);
    files_.push_back(file);
    return file;
}

// Gives a copy made under the lock, so the caller can go through it while another thread adds
// files.
std::vector<std::filesystem::path> PreviewFiles::files() const {
    std::lock_guard hold(lock_);
    return files_;
}

PreviewContent loadPreviewContent(const PreviewRequest& request, Store& store, const AppStateAccess::ObjectFetch& fetch,
                                  const Repository& repository, PreviewFiles& files,
                                  const std::function<void(bool busy)>& busy) {
    try {
        if (!store.hasObject(request.blobID)) {
            busy(true);
            // Calls busy(false) when the block ends, also when the fetch throws, so the busy state
            // does not outlast the fetch. A blob already in the store causes neither call.
            struct Stop {
                const std::function<void(bool)>& busy;
                ~Stop() { busy(false); }
            } stop{busy};
            // A failed fetch leaves the blob missing, and the read below says so.
            fetch({request.blobID}, repository, [](const std::string&, AppStateAccess::Error) {});
        }
        return contentOf(request, store.readObject(request.blobID).data, store, files);
    } catch (...) {
        // A missing or damaged blob, a name no file may have, a full disk: all show the caution.
        return {};
    }
}
