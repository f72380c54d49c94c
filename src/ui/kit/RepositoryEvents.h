#pragma once

#include "cloud/Event.h"

class AppStateAccess;

/// Whether the event is a change of the selected repository: repositoryModified naming its URL.
/// A push to another repository, or a contributor change elsewhere, is not.
bool modifiesSelectedRepository(const Event& event, const AppStateAccess& state);
