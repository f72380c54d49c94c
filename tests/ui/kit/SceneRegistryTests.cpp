/*
 * Checks the registry that builds scene widgets by class name. A scene is added by its type, or
 * under an explicit name with a factory; instantiate looks it up by name and instantiateController
 * by type. The typed lookup has to give null both when there is no entry and when the entry builds
 * another class.
 */
#include "ui/kit/SceneRegistry.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace scenes::inner {

class NestedScene : public QWidget {
public:
    // Reads the clipboard while constructing, so the text shows that the context reached the
    // constructor.
    NestedScene(const UIContext& context, QWidget* parent) : QWidget(parent), clipboardText(context.clipboard.text()) {}
    QString clipboardText;
};

} // namespace scenes::inner

class TopLevelScene : public QWidget {
public:
    TopLevelScene(const UIContext&, QWidget* parent) : QWidget(parent) {}
};

TEST(SceneRegistry, IdentifierIsTheClassNameWithoutNamespaces) {
    EXPECT_EQ(SceneRegistry::identifierOf<scenes::inner::NestedScene>(), "NestedScene");
    EXPECT_EQ(SceneRegistry::identifierOf<TopLevelScene>(), "TopLevelScene");
    EXPECT_EQ(SceneRegistry::identifierOf<QLabel>(), "QLabel");
}

TEST(SceneRegistry, UnqualifiedNameTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"FileBrowserCell", "FileBrowserCell"},
        {"ui::FileBrowserCell", "FileBrowserCell"},
        {"a::b::c::Cell", "Cell"},
        {"", ""},
    };
    for (const auto& [qualified, expected] : cases) {
        EXPECT_EQ(SceneRegistry::unqualifiedName(qualified), expected) << qualified;
    }
}

TEST(SceneRegistry, InstantiatesARegisteredSceneWithTheContext) {
    FakeUIEnvironment environment;
    environment.clipboard.setText("from the context");
    environment.scenes.add<scenes::inner::NestedScene>();
    // Owns the scene made below and, declared after the environment, is destroyed with it before
    // the environment goes.
    QWidget parent;

    auto* scene = environment.scenes.instantiateController<scenes::inner::NestedScene>(environment.context(), &parent);

    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->parentWidget(), &parent);
    EXPECT_EQ(scene->clipboardText, "from the context");
}

TEST(SceneRegistry, AMissingSceneGivesNull) {
    FakeUIEnvironment environment;
    EXPECT_EQ(environment.scenes.instantiate("TopLevelScene", environment.context()), nullptr);
    EXPECT_EQ(environment.scenes.instantiateController<TopLevelScene>(environment.context()), nullptr);
}

TEST(SceneRegistry, ASceneOfAnotherClassGivesNull) {
    FakeUIEnvironment environment;
    // The name equals TopLevelScene's identifier, so the entry is found and only the class of the
    // built widget can make the result null.
    environment.scenes.add("TopLevelScene", [](const UIContext&, QWidget* parent) { return new QLabel(parent); });
    EXPECT_EQ(environment.scenes.instantiateController<TopLevelScene>(environment.context()), nullptr);
}
