#include <string>

#include "dictionary/dictionary.h"
#include "local.h"
#include "support/support.h"
