#pragma once

#include "ui/FileBrowserItem.h"
#include "ui/kit/AppStateAccess.h"

#include <exception>
#include <filesystem>
#include <functional>

class Repository;
class Store;

/// Called once when a file promise is kept (no error) or broken (the first error, unchanged).
using FilePromiseCompletion = std::function<void(std::exception_ptr error)>;

/// Writes the blob of the item to the destination as one complete file: fetched into the cache
/// first when it is missing there, then read from the cache and written atomically. Blocks on the
/// fetch, so it runs on a worker, never on the main thread. Nothing is written when a step fails.
void writeFilePromise(const FileBrowserItem& item, const std::filesystem::path& destination,
                      const FilePromiseCompletion& completion, Store& store, const AppStateAccess::ObjectFetch& fetch,
                      const Repository& repository);

/// Replaces the file with the bytes in one step (a temporary sibling renamed over it); throws
/// TextError naming the file when that fails.
void writeFileAtomically(const std::filesystem::path& file, const char* bytes, std::size_t size);
