#include "rsc/directory/directory.h"
#include "rsc/internal.h"
#include "support/support.h"
