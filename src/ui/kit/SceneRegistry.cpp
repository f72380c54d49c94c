/*
 * Maps identifiers to factories. Registering and looking up by class both derive the key from the
 * type's demangled name, so they agree without a written identifier. Classes of the same name in
 * different namespaces share one key.
 */
#include "ui/kit/SceneRegistry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

void SceneRegistry::add(const QString& identifier, Factory factory) { factories_[identifier] = std::move(factory); }

void SceneRegistry::remove(const QString& identifier) { factories_.erase(identifier); }

bool SceneRegistry::contains(const QString& identifier) const { return factories_.contains(identifier); }

QWidget* SceneRegistry::instantiate(const QString& identifier, const UIContext& context, QWidget* parent) const {
    const auto found = factories_.find(identifier);
    if (found == factories_.end()) return nullptr;
    return found->second(context, parent);
}

QString SceneRegistry::identifierOf(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    // If demangling fails, the raw type name serves as the identifier.
    return unqualifiedName(QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name()));
}

QString SceneRegistry::unqualifiedName(const QString& qualifiedName) {
    const qsizetype separator = qualifiedName.lastIndexOf(QStringLiteral("::"));
    // For "a::b::Cell" the separator is at 4, and mid(6) gives "Cell".
    return separator < 0 ? qualifiedName : qualifiedName.mid(separator + 2);
}
