#include "ui/MainSplitViewController.h"

#include "ui/kit/SceneRegistry.h"

const QString MainSplitViewController::listScene = QStringLiteral("RepositoryList");
const QString MainSplitViewController::infoScene = QStringLiteral("RepositoryInfo");

namespace {

constexpr int listWidth = 260;
constexpr int infoWidth = 740;

QWidget* paneOf(const QString& scene, const UIContext& context, QWidget* parent) {
    if (QWidget* pane = context.scenes.instantiate(scene, context, parent)) return pane;
    auto* empty = new QWidget(parent);
    empty->setObjectName(scene + QStringLiteral("Placeholder"));
    return empty;
}

} // namespace

MainSplitViewController::MainSplitViewController(const UIContext& context, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent) {
    // The order matters: listPane() and infoPane() find the panes by index, and the stretch
    // factors and sizes below follow it.
    addWidget(paneOf(listScene, context, this));
    addWidget(paneOf(infoScene, context, this));
    listPane()->setMinimumWidth(200);
    infoPane()->setMinimumWidth(360);
    setChildrenCollapsible(false);
    // Extra width goes to the info pane alone, so widening the window leaves the list as wide as
    // it was.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({listWidth, infoWidth});
}
