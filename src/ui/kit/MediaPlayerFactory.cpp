#include "ui/kit/MediaPlayerFactory.h"
