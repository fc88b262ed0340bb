#include "rsc/rsc.h"
#include "xbase/xbase.h"
