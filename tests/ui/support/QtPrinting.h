#pragma once

// The printers of Qt's text types live with the others.
#include "ui/support/QtPrinters.h"
