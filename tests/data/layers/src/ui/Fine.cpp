#include "Store.h"
#include "server/Server.h"
#include "ui/Window.h"
