// Index files built again from the rows: the keys of every row are sorted
// and the tree is built bottom-up, so nothing of the old index file is read
// and a damaged one is no obstacle.
#include <algorithm>
#include <numeric>

#include "xbase/files.h"
#include "xbase/group.h"
#include "xbase/state.h"

namespace xb {

using namespace detail;

namespace detail {

void buildIndexFromKeys(const NdxHeader& header, const std::vector<uint8_t>& k, uint32_t rows, Ndx& out) {
  const bool unique = header.unique;
  const size_t kl = static_cast<size_t>(header.keyLength);
  out.initEmpty(header);
  std::vector<uint32_t> order(rows);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return out.order().compare(&k[a * kl], &k[b * kl]) < 0; });
  std::vector<uint8_t> sortedKeys;
  std::vector<uint32_t> recs;
  for (uint32_t i : order) {
    // Unique: only the first row of a key is indexed.
    if (unique && !recs.empty() && out.order().compare(&sortedKeys[sortedKeys.size() - kl], &k[i * kl]) == 0) continue;
    sortedKeys.insert(sortedKeys.end(), &k[i * kl], &k[i * kl] + kl);
    recs.push_back(i + 1);
  }
  out.build(sortedKeys, recs);
}

}  // namespace detail

namespace {

constexpr size_t kBatchBytes = size_t{1} << 20;

// The keys of every row under each of `tags`, row after row (deleted rows
// too: an index file keeps every row).
bool collectKeys(TableState& s, const std::vector<NewTag>& tags, std::vector<std::vector<uint8_t>>& keys) {
  std::vector<std::unique_ptr<Expr>> exprs;
  for (const NewTag& t : tags) {
    std::string err;
    exprs.push_back(Expr::compile(t.nh.expression, s.exprFields, s.alias, &err));
    if (!exprs.back()) return false;
  }
  keys.assign(tags.size(), {});
  const size_t rl = s.header.recordLength;
  const size_t batch = std::max<size_t>(1, kBatchBytes / rl);
  std::vector<uint8_t> in(batch * rl), key(kKeyBytes);
  for (uint32_t first = 1; first <= s.fileRows;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(batch, s.fileRows - first + 1));
    if (!readAt(s.rowSource(), s.recordOffset(first), in.data(), n * rl)) return false;
    for (uint32_t i = 0; i < n; ++i)
      for (size_t t = 0; t < tags.size(); ++t) {
        exprs[t]->key(&in[i * rl], first + i, key.data());
        keys[t].insert(keys[t].end(), key.begin(), key.begin() + tags[t].nh.keyLength);
      }
    first += n;
  }
  return true;
}

}  // namespace

int Table::reindex(const TagDef* tagDefs) {
  TableState& s = *s_;
  if (int rc = s.checkWritable()) return rc;
  if (!tagDefs || !tagDefs->name) return s.fail(kErrArgument, "no index definitions for " + s.path);
  // Open index files would go on showing the files the commit replaces.
  if (!s.tags.empty()) return s.fail(kErrArgument, s.path + " is reindexed only when opened without its index files");
  // A pack earlier in the transaction is no obstacle: its new data file
  // holds every row, and the keys are read from it.
  const bool onlyPacked = !s.replacements.empty() && s.pending.empty() && s.flags.empty() && s.rebuiltFiles.empty();
  if (s.created || (s.hasChanges() && !onlyPacked))
    return s.fail(kErrArgument, s.path + " has uncommitted changes: commit them before reindexing");

  std::vector<NewTag> tags;
  std::string why;
  if (int rc = prepareTags(tagDefs, s.exprFields, s.alias, directoryOf(s.absPath), tags, &why))
    return s.fail(rc, s.path + ": " + why);
  std::vector<std::vector<uint8_t>> keys;
  if (!collectKeys(s, tags, keys)) return s.fail(kErrRead, "cannot read the rows of " + s.path);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> contents;
  std::vector<std::string> names;
  for (size_t t = 0; t < tags.size(); ++t) {
    Ndx n;
    buildIndexFromKeys(tags[t].nh, keys[t], s.fileRows, n);
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < n.pageCount(); ++p) {
      const std::vector<uint8_t> page = n.encodePage(p);
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
    contents.push_back({tags[t].path, std::move(bytes)});
    names.push_back(tags[t].name);
  }
  // Named as an open with auto_open looks for it.
  contents.push_back({replaceExtension(s.absPath, "CGP"), buildGroupFile(names)});
  StagedFiles staged;
  if (!staged.write(contents)) return s.fail(kErrWrite, "cannot write the new index files of " + s.path);
  s.rebuiltFiles = staged.files;
  staged.files.clear();
  return s.engine->inTransaction() ? kOk : s.commit();
}

}  // namespace xb
