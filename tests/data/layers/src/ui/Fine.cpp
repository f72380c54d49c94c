#include "server/Server.h"
#include "ui/Window.h"
#include "Store.h"
