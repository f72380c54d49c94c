/*
 * Decides what the contributors tab contains, reading the selected repository anew at each
 * question about a row. The only thing it remembers about the rows between calls is whether the
 * last one shows the invitation form. load registers for events and does a first reload; from then
 * on handle picks the events that matter, and reload drops the form and tells the view through
 * onReload.
 */
#include "ui/ContributorsPresenter.h"

#include "platform/cloudkit/CKRecordID.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/PersonNameFormatter.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RepositoryEvents.h"

namespace {

QString statusText(Participant::Status status) {
    switch (status) {
    case Participant::Status::pending:
        return QStringLiteral("pending");
    case Participant::Status::accepted:
        return QStringLiteral("accepted");
    case Participant::Status::removed:
        return QStringLiteral("removed");
    case Participant::Status::unknown:
        break;
    }
    return QStringLiteral("unknown status");
}

// Without a share participant nothing is known about the account, so the answer is false and no
// warning appears.
bool lacksAccount(const Participant& participant) {
    return participant.shareParticipant && !participant.shareParticipant->userIdentity().hasiCloudAccount();
}

} // namespace

ContributorsPresenter::ContributorsPresenter(AppStateAccess& state) : state_(state) {}

bool ContributorsPresenter::ownedByUser(const Repository& repository) {
    return repository.owner == CKCurrentUserDefaultName;
}

ParticipantRow ContributorsPresenter::participantRow(const Repository& repository, const Participant& participant,
                                                     const QLocale& locale) {
    ParticipantRow row;
    // Components that give no text (a middle name or a nickname alone) count as no name.
    const QString name = participant.nameComponents ? personName(*participant.nameComponents, locale) : QString();
    if (!name.isEmpty()) {
        row.name = name;
        // An e-mail serves as contact only under a real name; when it stands in as the name it is
        // not repeated below.
        if (participant.email) row.contact = qtText(*participant.email);
    } else {
        row.name = participant.email ? qtText(*participant.email) : QStringLiteral("Unknown");
    }
    // The owner's row ends here: no warning and no menu, even when the owner is the user.
    if (participant.isOwner) {
        row.status = QStringLiteral("owner");
        return row;
    }
    if (lacksAccount(participant)) row.warning = QStringLiteral("User does not have an iCloud account");
    row.hasMenu = ownedByUser(repository);
    row.resendsInvitation = row.hasMenu && participant.status == Participant::Status::pending;
    row.status = statusText(participant.status);
    return row;
}

void ContributorsPresenter::load() {
    // shared_from_this throws std::bad_weak_ptr unless a shared pointer already holds the object,
    // so this cannot move into the constructor.
    state_.registerDelegate(shared_from_this());
    reload();
}

int ContributorsPresenter::numberOfRows() const {
    const auto repository = state_.selectedRepository();
    return int(repository->participants.size()) + (ownedByUser(*repository) ? 1 : 0);
}

ContributorsPresenter::RowKind ContributorsPresenter::kindOfRow(int row) const {
    const auto repository = state_.selectedRepository();
    const int participants = int(repository->participants.size());
    // With 3 participants in an owned repository, rows 0 to 2 are participants, row 3 is the
    // invitation row, and -1 and 4 are none. In a repository owned by someone else row 3 is none
    // too, so a row that passes both checks can only be the owner's extra one.
    if (row < 0 || row >= numberOfRows()) return RowKind::none;
    if (row < participants) return RowKind::participant;
    return showInvitationDetails_ ? RowKind::inviteForm : RowKind::showInviteForm;
}

const Participant* ContributorsPresenter::participantAt(int row) const {
    const auto& participants = state_.selectedRepository()->participants;
    if (row < 0 || row >= int(participants.size())) return nullptr;
    return &participants[std::size_t(row)];
}

bool ContributorsPresenter::canDeleteParticipant(int row) const {
    const Participant* participant = participantAt(row);
    return participant && !participant->isOwner && ownedByUser(*state_.selectedRepository());
}

void ContributorsPresenter::deleteParticipant(const Participant& participant,
                                              const std::shared_ptr<Repository>& repository) {
    state_.removeContributor(participant, repository);
}

void ContributorsPresenter::handle(const Event& event) {
    // A push to another repository must not close a half-typed invitation or scroll the list.
    if (event.get<Event::RepositorySelected>() || event.get<Event::ParticipantsModified>() ||
        modifiesSelectedRepository(event, state_))
        reload();
}

void ContributorsPresenter::reload() {
    // Cleared before onReload, because the view asks kindOfRow while it rebuilds and would
    // otherwise get the form back.
    showInvitationDetails_ = false;
    if (onReload) onReload();
}
