/*
 * Lays out a two-page sheet and connects its widgets to the text rules in the addrepository
 * namespace, which decide what is shown and what is accepted. Construction only builds and
 * connects; the first showing reads the clipboard, picks the tab and fills the texts. From then on
 * each edit refreshes its page's preview, and the Create or Join button passes the checked text to
 * the application state and closes the sheet.
 */
#include "ui/AddRepositoryController.h"

#include "ui/AddRepositoryPresenter.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/PlainText.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* makeTabButton(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setMinimumWidth(96);
    return button;
}

// The minimum width keeps room for a long name or link.
QLineEdit* makeField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(360);
    return field;
}

} // namespace

AddRepositoryController::AddRepositoryController(const UIContext& context, QWidget* parent)
    : QDialog(parent),
      context_(context),
      tabControl_(new QButtonGroup(this)),
      tabView_(new QStackedWidget(this)),
      createNameField_(makeField(QStringLiteral("Repository name"), this)),
      createGitURLLabel_(makePlainLabel(QStringLiteral("Git URL:"), this)),
      createGitURLField_(new QLineEdit(this)),
      joinURLLabel_(makePlainLabel(QString(), this)),
      joinURLField_(makeField(QStringLiteral("Share link"), this)),
      createButton_(new ActionButton(QStringLiteral("Create"), this)),
      joinButton_(new ActionButton(QStringLiteral("Join"), this)),
      cancelButton_(new ActionButton(QStringLiteral("Cancel"), this)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Add Repository"));

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    tabs->addStretch();
    const QStringList titles{QStringLiteral("Create"), QStringLiteral("Join")};
    // The button's id is its index in the titles, and the same number selects the page and is
    // compared with createTab. Titles, pages and the Tab enum must therefore keep one order: 0
    // create, 1 join.
    for (int tab = 0; tab < titles.size(); ++tab) {
        QToolButton* button = makeTabButton(titles[tab], this);
        tabControl_->addButton(button, tab);
        tabs->addWidget(button);
    }
    tabs->addStretch();
    // Exclusive buttons keep one tab checked: clicking the checked one again does not clear it.
    tabControl_->setExclusive(true);
    connect(tabControl_, &QButtonGroup::idClicked, this, &AddRepositoryController::selectTab);

    createGitURLField_->setReadOnly(true);
    createGitURLField_->setFrame(false);
    auto* createPage = new QWidget(tabView_);
    auto* createForm = new QFormLayout(createPage);
    createForm->addRow(makePlainLabel(QStringLiteral("Name:"), createPage), createNameField_);
    createForm->addRow(createGitURLLabel_, createGitURLField_);

    auto* joinPage = new QWidget(tabView_);
    auto* joinColumn = new QVBoxLayout(joinPage);
    joinURLLabel_->setWordWrap(true);
    joinColumn->addWidget(joinURLLabel_);
    joinColumn->addWidget(joinURLField_);
    joinColumn->addStretch();

    // Pages are numbered in the order they are added, so the create page must come first.
    tabView_->addWidget(createPage);
    tabView_->addWidget(joinPage);

    // textChanged also fires when code sets the text, so a link filled in from the clipboard
    // updates the label as typing does.
    connect(createNameField_, &QLineEdit::textChanged, this, &AddRepositoryController::updateCreatePreview);
    connect(joinURLField_, &QLineEdit::textChanged, this, &AddRepositoryController::updateJoinLabel);
    createButton_->buttonAction = [this] { createAction(); };
    joinButton_->buttonAction = [this] { joinAction(); };
    cancelButton_->buttonAction = [this] { reject(); };
    // In a dialog an auto-default button becomes the default when it gets the focus. Turning this
    // off leaves Enter with the button that selectTab marks as default.
    for (ActionButton* button : {createButton_, joinButton_, cancelButton_}) button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(createButton_);
    buttons->addWidget(joinButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tabs);
    layout->addWidget(tabView_);
    layout->addLayout(buttons);
    setMinimumWidth(540);
}

// Gives null for a number that no tab button has.
QToolButton* AddRepositoryController::tabButton(int tab) const {
    return qobject_cast<QToolButton*>(tabControl_->button(tab));
}

void AddRepositoryController::showEvent(QShowEvent* event) {
    // The controls are set up when the sheet first appears, after its tab was chosen.
    if (!loaded_) {
        // Later showings skip the set-up, so they keep the current tab and the typed text, and a
        // new selectedTab or clipboard content has no effect on them.
        loaded_ = true;
        viewDidLoad();
    }
    QDialog::showEvent(event);
}

void AddRepositoryController::viewDidLoad() {
    const addrepository::Opening opening = addrepository::opening(selectedTab, context_.clipboard.text());
    if (!opening.joinText.isEmpty()) {
        joinURLField_->setText(opening.joinText);
        // Setting the text leaves the cursor at its end; moving it back shows the start of a long
        // link.
        joinURLField_->setCursorPosition(0);
    }
    // Checking a button from code does not emit idClicked, so selectTab has to be called as well
    // to switch the page and the buttons.
    tabControl_->button(opening.tab)->setChecked(true);
    selectTab(opening.tab);
    // Both refreshes are needed even when the fields are empty: no textChanged has fired then, so
    // the git URL row would stay visible and the join label blank.
    updateCreatePreview();
    updateJoinLabel();
}

// Create and Join share one place in the button row: the one that fits the tab is shown and made
// the default, the other is hidden and loses that role. The tab's own field gets the focus, ready
// for typing.
void AddRepositoryController::selectTab(int tab) {
    tabView_->setCurrentIndex(tab);
    const bool creating = tab == addrepository::createTab;
    createButton_->setVisible(creating);
    createButton_->setDefault(creating);
    joinButton_->setVisible(!creating);
    joinButton_->setDefault(!creating);
    (creating ? createNameField_ : joinURLField_)->setFocus();
}

// An empty name hides the whole row. For other names the field holds either the URL or the reason
// for refusal, shown from its beginning.
void AddRepositoryController::updateCreatePreview() {
    const addrepository::CreatePreview preview = addrepository::createPreview(createNameField_->text());
    createGitURLLabel_->setVisible(preview.visible);
    createGitURLField_->setVisible(preview.visible);
    createGitURLField_->setText(preview.text);
    createGitURLField_->setCursorPosition(0);
}

void AddRepositoryController::updateJoinLabel() {
    setPlainText(*joinURLLabel_, addrepository::joinLabel(joinURLField_->text()));
}

// A refused name leaves the sheet open with the text untouched. An accepted one goes to the state
// before the sheet closes, and the result is not awaited here.
void AddRepositoryController::createAction() {
    const auto name = addrepository::nameToCreate(createNameField_->text());
    if (!name) return;
    context_.state.createRepository(*name);
    accept();
}

// Follows the same course as createAction, with the link trimmed and checked by linkToJoin.
void AddRepositoryController::joinAction() {
    const auto link = addrepository::linkToJoin(joinURLField_->text());
    if (!link) return;
    context_.state.joinRepository(*link);
    accept();
}
