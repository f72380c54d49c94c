#include "Store.h"
#include "platform/Low.h"
