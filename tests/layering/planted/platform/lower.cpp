#include "platform/platform.h"
#include "support/support.h"
