#pragma once

#include <string_view>

/// Whether a client may create, move or delete a ref of this name: a name under "refs/" with at
/// least two levels below it, none of whose components starts with "." or ends with ".lock",
/// without "..", "@{", "//", control characters, space or any of ~ ^ : ? * [ \, and that does
/// not end with "/" or ".". These are the names git itself can use and delete.
bool isValidRefName(std::string_view name);
