// The power-cut simulator of powercut.h: a model of what is durable, kept
// from the changes the platform layer reports, and the state a cut leaves.
#include "platform/powercut.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace plat::powercut {

namespace {

namespace fs = std::filesystem;

// The unit of a torn write: a piece within one sector survives whole or not at all.
constexpr int64_t kSector = 512;

// One change of a file's bytes since its last sync.
struct Change {
  bool resize = false;
  int64_t offset = 0;  // the write's offset, or the new length
  std::vector<uint8_t> bytes;
};

// Applying pending in order to durable always gives current. A sync restores the simple state in
// which both are equal and nothing is pending.
struct FileModel {
  std::vector<uint8_t> durable, current;
  std::vector<Change> pending;
};

// One change of the directory's names since its last sync.
struct NameChange {
  // The order matters: survivingNames() uses the value as an index into its table of words.
  enum Kind { Create, Rename, Remove } kind;
  std::string name, to;
  int id = -1;  // Create: the new file
};

void applyChange(std::vector<uint8_t>& content, const Change& c) {
  if (c.resize) {
    // A shorter length cuts the content and a longer one fills it with zeros.
    content.resize(static_cast<size_t>(c.offset), 0);
    return;
  }
  const size_t end = static_cast<size_t>(c.offset) + c.bytes.size();
  // A write past the end leaves a gap of zeros. With 10 bytes of content, 4 bytes written at
  // offset 20 give 24 bytes, of which 10 to 19 are zero.
  if (content.size() < end) content.resize(end, 0);
  std::copy(c.bytes.begin(), c.bytes.end(), content.begin() + c.offset);
}

// The part of a write that falls into the sectors `keep` says to keep.
void applyTorn(std::vector<uint8_t>& content, const Change& c, std::mt19937_64& rng) {
  const int64_t end = c.offset + static_cast<int64_t>(c.bytes.size());
  for (int64_t from = c.offset; from < end;) {
    // Ends the piece at the next sector boundary or the end of the write. For 100 bytes at offset
    // 1000 the pieces are 1000 to 1023 and 1024 to 1099, and each gets its own coin toss.
    const int64_t to = std::min(end, (from / kSector + 1) * kSector);
    if (rng() & 1) {
      Change piece;
      piece.offset = from;
      piece.bytes.assign(c.bytes.begin() + (from - c.offset), c.bytes.begin() + (to - c.offset));
      applyChange(content, piece);
    }
    from = to;
  }
}

// A directory's path in one form: absolute, normal, no separator at the end.
fs::path directoryForm(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(dir.empty() ? "." : dir), ec).lexically_normal();
  // A path ending in a separator has no file name, so its parent is the same directory without the
  // separator. inside() and directorySynced() compare paths for equality and depend on this form.
  return p.has_filename() ? p : p.parent_path();
}

std::vector<uint8_t> readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names and contents are modelled apart. A name leads to a file id, an open stream leads to the
// same id, and the id selects the FileModel. A rename thus moves only the name, and writes through
// a stream still reach the right file.
class Simulator : public ChangeObserver {
 public:
  Simulator(const std::string& dir, uint64_t seed) : dir_(directoryForm(dir)), rng_(seed) {
    std::error_code ec;
    // Files present at the start count as fully durable, both name and content. Subdirectories are
    // not entered.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec))
      if (e.is_regular_file()) names_[e.path().filename().string()] = addFile(readWhole(e.path()));
    durableNames_ = names_;
  }

  void opened(const Stream* s, const std::string& path, bool created) override {
    std::string name;
    if (!inside(path, &name)) return;
    int id;
    if (created) {
      // A new file gets a new id even if the name was in use, so the earlier file's model survives
      // for a cut that loses this creation.
      id = addFile({});
      pendingNames_.push_back({NameChange::Create, name, "", id});
    } else {
      auto it = names_.find(name);
      // A file that came in some way the layer does not report counts as
      // there for good.
      id = it != names_.end() ? it->second : addFile(readWhole(dir_ / name));
      if (it == names_.end()) durableNames_[name] = id;
    }
    names_[name] = id;
    streams_[s] = id;
  }
  // Closing is not a sync: the file's pending changes stay pending.
  void closed(const Stream* s) override { streams_.erase(s); }
  void wrote(const Stream* s, int64_t offset, const void* bytes, size_t n) override {
    Change c;
    c.offset = offset;
    // The bytes are copied, because they are needed at the cut, long after the caller's buffer may
    // be gone.
    c.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    change(s, std::move(c));
  }
  void resized(const Stream* s, int64_t length) override {
    Change c;
    c.resize = true;
    c.offset = length;
    change(s, std::move(c));
  }
  void synced(const Stream* s) override {
    auto it = streams_.find(s);
    if (it == streams_.end()) return;
    FileModel& f = files_[static_cast<size_t>(it->second)];
    // Only the content becomes durable. The name of a newly created file stays pending until
    // directorySynced(), so a synced file can still vanish in a cut.
    f.durable = f.current;
    f.pending.clear();
  }
  void directorySynced(const std::string& dir) override {
    // Syncing another directory settles nothing here.
    if (directoryForm(dir) != dir_) return;
    durableNames_ = names_;
    pendingNames_.clear();
  }
  void renamed(const std::string& from, const std::string& to) override {
    std::string a, b;
    // Only a rename with both ends directly in the directory is modelled.
    if (!inside(from, &a) || !inside(to, &b)) return;
    auto it = names_.find(a);
    if (it == names_.end()) return;
    names_[b] = it->second;
    names_.erase(a);
    pendingNames_.push_back({NameChange::Rename, a, b, -1});
  }
  void removed(const std::string& path) override {
    std::string name;
    if (!inside(path, &name)) return;
    names_.erase(name);
    // The FileModel is kept, since the removal may be lost in the cut and the file then comes
    // back.
    pendingNames_.push_back({NameChange::Remove, name, "", -1});
  }

  bool cut(std::string* why);
  const std::string& summary() const { return summary_; }

 private:
  // Returns the index in files_ as the id. Nothing is taken out of files_, so ids held by names,
  // streams and pending changes stay valid.
  int addFile(std::vector<uint8_t> content) {
    FileModel f;
    f.durable = content;
    f.current = std::move(content);
    files_.push_back(std::move(f));
    return static_cast<int>(files_.size() - 1);
  }
  bool inside(const std::string& path, std::string* name) const {
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
    // Only direct children count: for directory "d", "d/x" is inside and "d/sub/x" is not.
    if (!p.has_filename() || p.parent_path() != dir_) return false;
    *name = p.filename().string();
    return true;
  }
  void change(const Stream* s, Change c) {
    auto it = streams_.find(s);
    // Streams on files outside the directory were not registered by opened(), so their changes are
    // dropped here.
    if (it == streams_.end()) return;
    FileModel& f = files_[static_cast<size_t>(it->second)];
    applyChange(f.current, c);
    f.pending.push_back(std::move(c));
  }
  std::map<std::string, int> survivingNames();
  std::vector<uint8_t> survivingContent(int id, int* kept, int* pending);

  fs::path dir_;
  // The one source of chance. The same seed, starting files and sequence of changes repeat the
  // same cut, so adding or reordering draws changes what a known seed produces.
  std::mt19937_64 rng_;
  std::vector<FileModel> files_;
  std::map<std::string, int> names_, durableNames_;
  std::vector<NameChange> pendingNames_;
  std::map<const Stream*, int> streams_;
  std::string summary_, nameLog_;
};

// The names as last synced, with a random subset of the changes since
// applied in their order (one whose file is not there does nothing).
std::map<std::string, int> Simulator::survivingNames() {
  std::map<std::string, int> names = durableNames_;
  for (const NameChange& c : pendingNames_) {
    const bool kept = rng_() & 1;
    static const char* const kKinds[] = {"create ", "rename ", "remove "};
    // Lost changes are logged as well as kept ones, so the summary shows the whole outcome.
    nameLog_ +=
        std::string(kept ? " kept " : " lost ") + kKinds[c.kind] + c.name + (c.to.empty() ? "" : " to " + c.to) + ";";
    if (!kept) continue;
    switch (c.kind) {
      case NameChange::Create:
        names[c.name] = c.id;
        break;
      case NameChange::Rename: {
        auto it = names.find(c.name);
        // Reached when an earlier change was lost. If creating "a.tmp" is lost but renaming it to
        // "a" is kept, "a" still leads to its old file.
        if (it == names.end()) break;
        names[c.to] = it->second;
        names.erase(c.name);
        break;
      }
      case NameChange::Remove:
        names.erase(c.name);
        break;
    }
  }
  return names;
}

// The bytes as last synced, with a random subset of the writes since, in a
// random order, each whole or torn at sectors.
std::vector<uint8_t> Simulator::survivingContent(int id, int* kept, int* pending) {
  const FileModel& f = files_[static_cast<size_t>(id)];
  std::vector<const Change*> chosen;
  for (const Change& c : f.pending)
    if (rng_() & 1) chosen.push_back(&c);
  // Changes may reach the disk in any order between syncs. Of two kept writes to the same bytes,
  // the older one can therefore end up on top.
  std::shuffle(chosen.begin(), chosen.end(), rng_);
  std::vector<uint8_t> content = f.durable;
  for (const Change* c : chosen) {
    // A resize is applied whole, as it has no bytes to tear. A write is torn on half of the
    // tosses.
    if (c->resize || (rng_() & 1)) applyChange(content, *c);
    else applyTorn(content, *c, rng_);
  }
  *kept += static_cast<int>(chosen.size());
  *pending += static_cast<int>(f.pending.size());
  return content;
}

bool Simulator::cut(std::string* why) {
  const size_t namesPending = pendingNames_.size();
  nameLog_.clear();
  const std::map<std::string, int> names = survivingNames();
  int kept = 0, pending = 0;
  std::map<std::string, std::vector<uint8_t>> state;
  // The whole outcome is worked out in memory before the first file on disk is touched.
  for (const auto& [name, id] : names) state[name] = survivingContent(id, &kept, &pending);
  std::error_code ec;
  // The paths are collected first, because removing entries during the iteration could upset it.
  // Subdirectories are left alone.
  std::vector<fs::path> old;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec))
    if (e.is_regular_file() || e.is_symlink()) old.push_back(e.path());
  for (const fs::path& p : old) fs::remove(p, ec);
  for (const auto& [name, bytes] : state) {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      if (why) *why = "cannot write " + (dir_ / name).string();
      return false;
    }
  }
  // Set only after all files were written, so a failed cut leaves the previous summary in place.
  summary_ = std::to_string(kept) + " of " + std::to_string(pending) + " pending writes kept, " +
             std::to_string(namesPending) + " name changes pending:" + nameLog_;
  return true;
}

std::unique_ptr<Simulator>& current() {
  static std::unique_ptr<Simulator> s;
  return s;
}

}  // namespace

void arm(const std::string& dir, uint64_t seed) {
  // Detached before the old simulator is destroyed by the assignment below, or the platform layer
  // would hold a dangling pointer. The new one is attached only once its constructor has read the
  // directory.
  setChangeObserver(nullptr);
  current() = std::make_unique<Simulator>(dir, seed);
  setChangeObserver(current().get());
}

void disarm() {
  setChangeObserver(nullptr);
  current().reset();
}

bool cut(std::string* why) {
  if (!current()) {
    if (why) *why = "nothing armed";
    return false;
  }
  // The simulator's own clean-up is not to be recorded. The observer stays detached afterwards, so
  // recording resumes only with another arm(), while the object is kept for lastCutSummary().
  setChangeObserver(nullptr);
  return current()->cut(why);
}

// Empty when nothing is armed or no cut has succeeded since arm(). disarm() discards the summary
// with the simulator.
std::string lastCutSummary() { return current() ? current()->summary() : std::string(); }

}  // namespace plat::powercut
