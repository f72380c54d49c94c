#pragma once

#include "platform/cloudkit/CKShare.h"

#include <string>

/// Name components with only the given name, as an account set up with a first name has them.
inline PersonNameComponents givenName(const std::string& name) {
    PersonNameComponents names;
    names.givenName = name;
    return names;
}
