#pragma once

#include "cloud/Event.h"
#include "cloud/Participant.h"
#include "cloud/Repository.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppStateAccess;

/// What a participant's row shows.
struct ParticipantRow {
    QString name;
    /// The e-mail under the name; none hides the field.
    std::optional<QString> contact;
    QString status;
    /// The warning's tooltip; none hides the warning.
    std::optional<QString> warning;
    /// Whether the row has its action menu (only the owner of the repository gets one).
    bool hasMenu = false;
    /// Whether the menu offers to send the invitation again, above "Delete".
    bool resendsInvitation = false;

    friend bool operator==(const ParticipantRow&, const ParticipantRow&) = default;
};

/// The rules of the contributors tab, without widgets: which rows there are, what each
/// participant's row shows, who can be removed, and when the list is rebuilt. It hears the
/// application's events and asks its owner to reload through onReload.
class ContributorsPresenter final : public EventDelegate, public std::enable_shared_from_this<ContributorsPresenter> {
public:
    enum class RowKind { none, participant, showInviteForm, inviteForm };

    explicit ContributorsPresenter(AppStateAccess& state);

    /// Whether the signed-in user owns the repository (its owner is the current-user name).
    static bool ownedByUser(const Repository& repository);
    /// The row of the participant of the repository.
    static ParticipantRow participantRow(const Repository& repository, const Participant& participant,
                                         const QLocale& locale = QLocale());

    /// Registers with the application state (it must be held by a shared pointer) and starts
    /// with the invite button.
    void load();

    int numberOfRows() const;
    RowKind kindOfRow(int row) const;
    /// The participant of a participant row, or null.
    const Participant* participantAt(int row) const;
    /// The user owns the repository, the row is a participant's and that participant is not the owner.
    bool canDeleteParticipant(int row) const;
    /// Removes the participant of the repository through the application state.
    void deleteParticipant(const Participant& participant, const std::shared_ptr<Repository>& repository);

    bool showInvitationDetails() const { return showInvitationDetails_; }
    /// The invite button was clicked: the last row becomes the e-mail form.
    void showInvitationForm() { showInvitationDetails_ = true; }

    /// Asked to rebuild the whole list and scroll to its beginning.
    std::function<void()> onReload;

    void handle(const Event& event) override;

private:
    void reload();

    AppStateAccess& state_;
    bool showInvitationDetails_ = false;
};
