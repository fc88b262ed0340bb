// The commit of a change of the dictionary: every table the change touched
// at once, through the journal beside sqltable.
#include <string>

#include "dictionary/dictionary.h"
#include "xbase/xbase.h"

namespace dict {

Commit commit(xb::Table& sqltable) {
  xb::CODE4& e = engine();
  Commit c;
  c.error = e.commit(&sqltable);
  // A commit past its commit point stands even when writing it in place
  // failed; the user hears of it, while the command reports its success.
  if (c.error == 0 && e.commitPending())
    c.pending = "the change is made, but writing it into the dictionary files failed (" + e.errorText() +
                "); the next command finishes it.";
  return c;
}

}  // namespace dict
