#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <typeinfo>
#include <unordered_map>

struct UIContext;

/// The window's scenes by identifier: each makes a controller widget with its views built and
/// loaded. The identifier of a controller class is its name without namespace qualification.
class SceneRegistry {
public:
    using Factory = std::function<QWidget*(const UIContext& context, QWidget* parent)>;

    /// Registers the scene of the class; a controller is built by its (context, parent) constructor.
    template <typename Controller>
    void add() {
        add(identifierOf<Controller>(),
            [](const UIContext& context, QWidget* parent) -> QWidget* { return new Controller(context, parent); });
    }
    /// Registers a scene under an identifier; a later factory for the same identifier replaces it.
    void add(const QString& identifier, Factory factory);
    void remove(const QString& identifier);
    bool contains(const QString& identifier) const;

    /// The controller of the identifier's scene, or null when no scene has that identifier.
    QWidget* instantiate(const QString& identifier, const UIContext& context, QWidget* parent = nullptr) const;

    /// The controller of the class's scene; null when the scene is missing or makes another class.
    template <typename Controller>
    Controller* instantiateController(const UIContext& context, QWidget* parent = nullptr) const {
        QWidget* made = instantiate(identifierOf<Controller>(), context, parent);
        auto* controller = dynamic_cast<Controller*>(made);
        if (made && !controller) delete made;
        return controller;
    }

    /// The class's own name with everything up to its last "::" removed.
    template <typename Type>
    static QString identifierOf() {
        return identifierOf(typeid(Type));
    }
    static QString identifierOf(const std::type_info& type);
    /// The identifier rule on a qualified name: "ui::FileBrowserCell" gives "FileBrowserCell".
    static QString unqualifiedName(const QString& qualifiedName);

private:
    std::unordered_map<QString, Factory> factories_;
};
