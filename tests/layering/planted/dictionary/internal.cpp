#include "dictionary/dictionary.h"
#include "xbase/ndx.h"
#include "xbase/xbase.h"
