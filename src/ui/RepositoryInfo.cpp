/*
 * Lays out the selected repository's header and counts over a stack of five tabs, or a single
 * label when nothing is selected. What to show and how to react is decided by the presenter; the
 * code here copies its answers into widgets. A click on a header button does not switch the tab
 * itself: the presenter posts an event, which comes back through handle and ends in selectView.
 * That way a tab change asked for elsewhere and one from a click take the same path.
 */
#include "ui/RepositoryInfo.h"

#include "ui/CloneController.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SceneRegistry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button is checkable because its checked state marks the current tab. With Qt::TabFocus it
// takes the keyboard focus from the Tab key but not from a click.
ActionButton* makeHeaderButton(QWidget* parent) {
    auto* button = new ActionButton(parent);
    button->setCheckable(true);
    button->setFlat(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QToolButton* makeToolButton(const QString& text, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

// Members are initialised in the order of their declaration, so topStack_, statsBox_ and tabView_
// must stay declared before whatever uses them: the first two are the parents of the buttons.
RepositoryInfo::RepositoryInfo(const UIContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      presenter_(context.state, context.workspace),
      topStack_(new QWidget(this)),
      statsBox_(new QFrame(this)),
      repositoryButton_(makeHeaderButton(topStack_)),
      urlField_(new QLineEdit(topStack_)),
      copyButton_(makeToolButton(QStringLiteral("Copy"), QStringLiteral("Copy clone URL to clipboard"), topStack_)),
      cloneButton_(makeToolButton(QStringLiteral("Clone"), QStringLiteral("Clone using a GUI git client"), topStack_)),
      commitsButton_(makeHeaderButton(statsBox_)),
      branchesButton_(makeHeaderButton(statsBox_)),
      tagsButton_(makeHeaderButton(statsBox_)),
      contributorsButton_(makeHeaderButton(statsBox_)),
      tabView_(new QStackedWidget(this)),
      emptyLabel_(new QLabel(QStringLiteral("No Repository Selected"), this)) {
    QFont title = repositoryButton_->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    repositoryButton_->setFont(title);
    urlField_->setReadOnly(true);
    urlField_->setMinimumWidth(220);
    cloneButton_->setCheckable(true);
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyAction(); });
    connect(cloneButton_, &QToolButton::clicked, this, [this] {
        // On only while the popover shows: the popover's own show sets it.
        cloneButton_->setChecked(false);
        cloneAction();
    });

    auto* top = new QHBoxLayout(topStack_);
    top->setContentsMargins(10, 8, 10, 4);
    top->setSpacing(6);
    top->addWidget(repositoryButton_);
    top->addStretch(1);
    top->addWidget(urlField_, 2);
    top->addWidget(copyButton_);
    top->addWidget(cloneButton_);

    statsBox_->setFrameShape(QFrame::StyledPanel);
    auto* stats = new QHBoxLayout(statsBox_);
    stats->setContentsMargins(6, 2, 6, 2);
    // Equal stretch factors share the width evenly among the four counts.
    for (ActionButton* button : {commitsButton_, branchesButton_, tagsButton_, contributorsButton_})
        stats->addWidget(button, 1);

    // A scene that is missing gets an empty page, so a tab's index stays its view's raw value.
    for (const QString& scene : RepositoryInfoPresenter::tabScenes()) {
        QWidget* page = context_.scenes.instantiate(scene, context_, tabView_);
        tabView_->addWidget(page ? page : new QWidget(tabView_));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(topStack_);
    auto* statsRow = new QHBoxLayout;
    statsRow->setContentsMargins(10, 0, 10, 4);
    statsRow->addWidget(statsBox_);
    layout->addLayout(statsRow);
    layout->addWidget(tabView_, 1);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    QFont emptyFont = emptyLabel_->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.3);
    emptyLabel_->setFont(emptyFont);
    QPalette faint = emptyLabel_->palette();
    // The colour comes from the palette's own placeholder text, not from a fixed grey.
    faint.setColor(QPalette::WindowText, faint.color(QPalette::PlaceholderText));
    emptyLabel_->setPalette(faint);
    // The label and the tab stack have the same stretch, but updateInfo shows just one of them at
    // a time, and that one fills the space.
    layout->addWidget(emptyLabel_, 1);

    // Registration comes after the widgets are built, since the handler uses them. The direct
    // updateInfo call then fills the pane without waiting for an event.
    receiver_ = EventClosure::registered(context_.state, [this](const Event& event) { handle(event); });
    updateInfo();
}

void RepositoryInfo::handle(const Event& event) {
    // The presenter knows nothing of the widgets, so it is told which tab shows now; its reaction
    // depends on that.
    const auto reaction = presenter_.handle(event, tabView_->currentIndex());
    using Kind = RepositoryInfoPresenter::Reaction::Kind;
    if (reaction.kind == Kind::updateInfo)
        updateInfo();
    else if (reaction.kind == Kind::selectView)
        selectView(reaction.view);
}

void RepositoryInfo::updateInfo() {
    const auto header = presenter_.header();
    topStack_->setVisible(header.visible);
    statsBox_->setVisible(header.visible);
    tabView_->setVisible(header.visible);
    emptyLabel_->setVisible(!header.visible);
    // The hidden widgets keep their old texts; the next visible header overwrites them.
    if (!header.visible) return;

    using View = Repository::View;
    repositoryButton_->setTitle(header.name);
    repositoryButton_->setToolTip(toolTipText(header.sizeToolTip));
    // A click toggles a checkable button by itself, even the one of the current tab. The checks
    // are put right when the posted event reaches selectView.
    repositoryButton_->buttonAction = [this] { presenter_.showView(View::files); };
    urlField_->setText(header.url);
    // setText leaves the cursor at the end, which would scroll a long URL to its tail; position 0
    // shows its beginning.
    urlField_->setCursorPosition(0);
    cloneButton_->setVisible(header.cloneVisible);
    commitsButton_->setTitle(header.commits);
    commitsButton_->buttonAction = [this] { presenter_.showView(View::commits); };
    branchesButton_->setTitle(header.branches);
    branchesButton_->buttonAction = [this] { presenter_.showView(View::branches); };
    tagsButton_->setTitle(header.tags);
    tagsButton_->buttonAction = [this] { presenter_.showView(View::tags); };
    contributorsButton_->setTitle(header.contributors);
    contributorsButton_->buttonAction = [this] { presenter_.showView(View::contributors); };
    selectView(header.view);
}

ActionButton* RepositoryInfo::buttonOf(Repository::View view) const {
    switch (view) {
    case Repository::View::files:
        return repositoryButton_;
    case Repository::View::commits:
        return commitsButton_;
    case Repository::View::branches:
        return branchesButton_;
    case Repository::View::tags:
        return tagsButton_;
    case Repository::View::contributors:
        return contributorsButton_;
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new view is left out.
    return repositoryButton_;
}

void RepositoryInfo::selectView(Repository::View view) {
    for (ActionButton* button :
         {repositoryButton_, commitsButton_, branchesButton_, tagsButton_, contributorsButton_}) {
        // The views map to five different buttons, so exactly one is on: for View::tags only
        // tagsButton_ is checked and bold.
        const bool on = button == buttonOf(view);
        button->setChecked(on);
        // A checked flat button is only a shade darker: the bold title says which tab is on.
        if (button == repositoryButton_) continue;
        QFont font = button->font();
        font.setBold(on);
        button->setFont(font);
    }
    // The view's number is used as the page index, which holds only while the pages are added in
    // the order of Repository::View.
    tabView_->setCurrentIndex(int(view));
}

void RepositoryInfo::copyAction() { context_.clipboard.setText(presenter_.copyText()); }

void RepositoryInfo::cloneAction() {
    auto* controller = context_.scenes.instantiateController<CloneController>(context_, this);
    // Without a controller nothing opens, and the button stays unchecked as the click handler left
    // it.
    if (!controller) return;
    const auto repository = context_.state.selectedRepository();
    controller->url = qtText(repository->url);
    // True for a repository that has no refs; the presenter makes the same test when it decides
    // whether the clone button shows.
    controller->hideXcode = repository->refs.empty();
    // The QPointer becomes null when the button is destroyed, so a late call from the popover does
    // nothing. The callback has to be set before showBelow, or the button would miss the popover's
    // appearance.
    controller->visibilityChanged = [button = QPointer<QToolButton>(cloneButton_)](bool shown) {
        if (button) button->setChecked(shown);
    };
    controller->showBelow(*cloneButton_);
}
