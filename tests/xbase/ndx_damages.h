// Damaged copies of the index files of a small table, shared by the engine's
// damage tests and the tests of what registers an index: each a change of
// one file of the table that SMALL's files make (see smallTableFiles).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace xbt {

// SMALL (NAME C10, QTY N6.2, OK L, BORN D; tags BYNAME, BYQTY, BYBORN) with
// 60 rows, its files by name: BYNAME (key length 10, 24 keys a page) has a
// root interior page over three leaves.
std::map<std::string, std::vector<uint8_t>> smallTableFiles();

struct IndexDamage {
  const char* what;
  const char* file;  // BYNAME.NDX or BYQTY.NDX
  std::function<void(std::vector<uint8_t>&)> change;
  const char* message = "";  // what the checker says of it (part of its words), where known
};
// Damage an open of the index finds (on the way down, or reading it all).
const std::vector<IndexDamage>& structureDamages();
// Damage only the checker finds: every search still finds its keys.
const std::vector<IndexDamage>& orderDamages();

}  // namespace xbt
