#pragma once
#include "server/Server.h"
