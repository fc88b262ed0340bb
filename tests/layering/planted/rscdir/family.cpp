#include "rsc/internal.h"
#include "rscdir/rscdir.h"
