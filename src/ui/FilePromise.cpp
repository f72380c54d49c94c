/*
 * Gets a blob from the cache, fetching it first if needed, and writes it out through a temporary
 * file. Errors, whether passed to the fetch callback or thrown, end up in one exception_ptr that
 * is given to the completion.
 */
#include "ui/FilePromise.h"

#include "Core/TextError.h"
#include "Store.h"
#include "ui/kit/AppStateAccess.h"

#include <QSaveFile>
#include <QString>

namespace {

/// The fetch's own error for the id, or none once the object is in the cache.
std::exception_ptr fetchIntoCache(const std::string& id, const AppStateAccess::ObjectFetch& fetch,
                                  const Repository& repository) {
    std::exception_ptr failure;
    // Later errors do not replace the first. The callback writes to a local, so the fetch has to
    // finish its calls before it returns.
    fetch({id}, repository, [&failure](const std::string&, AppStateAccess::Error error) {
        if (error && !failure) failure = error;
    });
    return failure;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& file, const char* bytes, std::size_t size) {
    const QString name = QString::fromStdString(file.string());
    QSaveFile out(name);
    const auto fail = [&] {
        throw TextError("Cannot write " + file.string() + ": " + out.errorString().toStdString());
    };
    if (!out.open(QIODevice::WriteOnly)) fail();
    if (out.write(bytes, qint64(size)) != qint64(size)) fail();
    // The destination is replaced here; a throw before this point makes QSaveFile discard its
    // temporary file.
    if (!out.commit()) fail();
}

void writeFilePromise(const FileBrowserItem& item, const std::filesystem::path& destination,
                      const FilePromiseCompletion& completion, Store& store, const AppStateAccess::ObjectFetch& fetch,
                      const Repository& repository) {
    std::exception_ptr failure;
    try {
        if (!store.hasObject(item.id)) failure = fetchIntoCache(item.id, fetch, repository);
        if (!failure) {
            const Object object = store.readObject(item.id);
            writeFileAtomically(destination, reinterpret_cast<const char*>(object.data.data()), object.data.size());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Stands outside the try block, so an exception thrown by the completion does not lead to a
    // second call.
    completion(failure);
}
