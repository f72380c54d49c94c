#pragma once

#include "Core/TextUtilities.h"
#include "ui/kit/PlainText.h"

#include <QString>

/// The name between the process's quotation marks, as the window's texts quote names.
inline QString quotedName(const char* name) { return qtText(::quoted(name)); }
