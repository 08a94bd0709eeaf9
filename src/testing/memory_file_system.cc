/*
 * Keeps a tree of named nodes in a map from normalized path to node, and answers each call with 0
 * or an error code. Paths go through Normalize before a lookup, so different spellings of a name
 * meet at one node. An open handle records a path rather than a node, and ReadAt and Write look
 * the node up again at each call. The second class stands in front of another file system: Hit
 * counts and logs an operation, then either the stored error is given or the call goes through.
 */
#include "testing/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace histo {

// The root has to exist from the start: ParentMissing looks up "." for a name without a slash, and
// OpenRead("A.TXT") would otherwise give ENOENT.
MemoryFileSystem::MemoryFileSystem() { AddDirectory("."); }

// Splits at slashes and drops empty and "." parts: "./a//b/" becomes "a/b", and "" or "/" becomes
// ".". A leading slash is lost, and ".." is kept as an ordinary name.
std::string MemoryFileSystem::Normalize(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out.empty() ? "." : out;
}

namespace {
// Expects a normalized path: "a/b" gives "a", while "a" and "." both give ".", so the root is its
// own parent.
std::string Parent(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  return slash == std::string::npos ? "." : normalized.substr(0, slash);
}
}  // namespace

MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) {
  auto it = nodes_.find(Normalize(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) const {
  auto it = nodes_.find(Normalize(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

int MemoryFileSystem::ParentMissing(const std::string& path) const {
  const Node* parent = Find(Parent(Normalize(path)));
  if (parent == nullptr) return ENOENT;
  if (!parent->isDirectory) return ENOTDIR;
  return 0;
}

// Adds or replaces without looking at the parent. Resetting the node clears the flags an earlier
// node of that name had, and the new inode makes a replaced file a different one to Stat.
void MemoryFileSystem::AddFile(const std::string& path, std::string data) {
  Node& n = nodes_[Normalize(path)];
  n = Node{};
  n.data = std::move(data);
  n.inode = nextInode_++;
  n.modified = ++clock_;
}

void MemoryFileSystem::AddFifo(const std::string& path) {
  AddFile(path, "");
  nodes_[Normalize(path)].fifo = true;
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  Node& n = nodes_[Normalize(path)];
  n = Node{};
  n.isDirectory = true;
  n.inode = nextInode_++;
}

void MemoryFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
  if (Node* n = Find(path)) n->readOnly = readOnly;
}

bool MemoryFileSystem::Exists(const std::string& path) const { return Find(path) != nullptr; }

std::string MemoryFileSystem::Contents(const std::string& path) const {
  const Node* n = Find(path);
  return n == nullptr ? std::string() : n->data;
}

std::vector<std::string> MemoryFileSystem::Files() const {
  std::vector<std::string> out;
  for (const auto& [name, node] : nodes_)
    if (!node.isDirectory) out.push_back(name);
  return out;
}

int MemoryFileSystem::OpenRead(const std::string& path, int* handle) {
  if (int e = ParentMissing(path)) return e;
  const Node* n = Find(path);
  if (n == nullptr) return ENOENT;
  if (n->isDirectory) return EISDIR;
  if (n->fifo) return kErrNotRegularFile;
  *handle = nextHandle_++;
  open_[*handle] = OpenFile{Normalize(path), false};
  return 0;
}

int MemoryFileSystem::CreateWork(std::string* path, int* handle) {
  do {
    // The counter moves on at each try, so a name does not come back after its file is removed.
    // Number 42 gets four zeros, histo-000042.tmp; the min keeps the padding length from wrapping
    // once there are more than six digits.
    std::string digits = std::to_string(nextWork_++);
    *path = "histo-" + std::string(6 - std::min<size_t>(6, digits.size()), '0') + digits + ".tmp";
  } while (Find(*path) != nullptr);
  AddFile(*path, "");
  *handle = nextHandle_++;
  open_[*handle] = OpenFile{Normalize(*path), true};
  return 0;
}

int MemoryFileSystem::ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) {
  auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  const Node* n = Find(it->second.path);
  if (n == nullptr) return EIO;
  if (offset < 0) return EINVAL;
  size_t size = n->data.size();
  // A start past the end is pulled back to the end, so size - from cannot wrap and the read gives
  // 0 bytes without an error. With 10 bytes, offset 8 and len 5, take is 2.
  size_t from = static_cast<size_t>(offset) < size ? static_cast<size_t>(offset) : size;
  size_t take = std::min(len, size - from);
  if (take > 0) std::memcpy(buffer, n->data.data() + from, take);
  *got = take;
  return 0;
}

int MemoryFileSystem::Write(int handle, const void* buffer, size_t len, size_t* written) {
  auto it = open_.find(handle);
  if (it == open_.end() || !it->second.writable) return EBADF;
  Node* n = Find(it->second.path);
  if (n == nullptr) return EIO;
  n->data.append(static_cast<const char*>(buffer), len);
  n->modified = ++clock_;
  *written = len;
  return 0;
}

int MemoryFileSystem::Sync(int handle) { return open_.count(handle) ? 0 : EBADF; }

int MemoryFileSystem::Close(int handle) { return open_.erase(handle) ? 0 : EBADF; }

int MemoryFileSystem::Remove(const std::string& path) {
  Node* n = Find(path);
  if (n == nullptr) return ENOENT;
  if (n->isDirectory) return EISDIR;
  // Open handles stay in open_: a later ReadAt or Write through one gives EIO while no node has
  // that path, and Close still succeeds.
  nodes_.erase(Normalize(path));
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  Node* src = Find(from);
  if (src == nullptr) return ENOENT;
  if (int e = ParentMissing(to)) return e;
  Node* dst = Find(to);
  if (dst != nullptr && dst->isDirectory) return EISDIR;
  // Copied before the erase, which destroys the node src points to. The copy keeps its inode, so
  // the file has the same identity under its new name.
  Node moved = *src;
  nodes_.erase(Normalize(from));
  nodes_[Normalize(to)] = std::move(moved);
  for (auto& [h, f] : open_)
    if (f.path == Normalize(from)) f.path = Normalize(to);
  return 0;
}

int MemoryFileSystem::Stat(const std::string& path, FileInfo* info) {
  const Node* n = Find(path);
  if (n == nullptr) return ENOENT;
  info->isDirectory = n->isDirectory;
  info->id = FileId{1, n->inode};
  info->isRegular = !n->isDirectory && !n->fifo;
  info->size = n->data.size();
  info->modified = n->modified;
  return 0;
}

int MemoryFileSystem::CheckWritable(const std::string& path) {
  const Node* n = Find(path);
  if (n == nullptr) return ENOENT;
  return n->readOnly ? EACCES : 0;
}

int MemoryFileSystem::ListDirectory(const std::string& path, std::vector<DirEntry>* entries) {
  std::string dir = Normalize(path);
  const Node* d = Find(dir);
  if (d == nullptr) return ENOENT;
  if (!d->isDirectory) return ENOTDIR;
  // Reverse order, so that callers cannot rely on the listing being sorted.
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    const auto& [name, node] = *it;
    // The root is its own parent and would list itself without the first test. Comparing parents
    // keeps to direct children: for "a", "a/b" is taken and "a/b/c" is not.
    if (name == "." || Parent(name) != dir) continue;
    DirEntry e;
    e.name = dir == "." ? name : name.substr(dir.size() + 1);
    e.isDirectory = node.isDirectory;
    e.known = true;
    e.id = FileId{1, node.inode};
    e.size = node.data.size();
    entries->push_back(std::move(e));
  }
  return 0;
}

// Counting comes before the comparison, so the first operation is number 1 and a failAt_ of 0
// matches none. An operation is logged whether or not it fails, and the rising count lets one
// setting fail a single operation.
bool FaultFileSystem::Hit(FsOp op, const std::string& path) {
  ++count_;
  log_.push_back({op, path});
  if (count_ != failAt_) return false;
  fired_ = true;
  firedOp_ = op;
  return true;
}

int FaultFileSystem::OpenRead(const std::string& path, int* handle) {
  return Hit(FsOp::kOpenRead, path) ? error_ : inner_.OpenRead(path, handle);
}
int FaultFileSystem::CreateWork(std::string* path, int* handle) {
  return Hit(FsOp::kCreate) ? error_ : inner_.CreateWork(path, handle);
}
int FaultFileSystem::ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) {
  return Hit(FsOp::kReadAt) ? error_ : inner_.ReadAt(handle, offset, buffer, len, got);
}
int FaultFileSystem::Write(int handle, const void* buffer, size_t len, size_t* written) {
  if (!Hit(FsOp::kWrite)) return inner_.Write(handle, buffer, len, written);
  // With error 0, half of len rounded down goes through: 7 bytes become 3, and 1 becomes 0.
  if (error_ != 0) return error_;
  // A short write: part of the data reaches the file, and no error is given.
  int e = inner_.Write(handle, buffer, len / 2, written);
  return e;
}
int FaultFileSystem::Sync(int handle) { return Hit(FsOp::kSync) ? error_ : inner_.Sync(handle); }
int FaultFileSystem::Close(int handle) {
  if (!Hit(FsOp::kClose)) return inner_.Close(handle);
  inner_.Close(handle);  // a failed close still releases the handle
  return error_;
}
int FaultFileSystem::Remove(const std::string& path) {
  return Hit(FsOp::kRemove, path) ? error_ : inner_.Remove(path);
}
int FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  return Hit(FsOp::kRename, from) ? error_ : inner_.Rename(from, to);
}
int FaultFileSystem::Stat(const std::string& path, FileInfo* info) {
  return Hit(FsOp::kStat, path) ? error_ : inner_.Stat(path, info);
}
int FaultFileSystem::CheckWritable(const std::string& path) {
  return Hit(FsOp::kCheckWritable, path) ? error_ : inner_.CheckWritable(path);
}
int FaultFileSystem::ListDirectory(const std::string& path, std::vector<DirEntry>* entries) {
  return Hit(FsOp::kListDirectory, path) ? error_ : inner_.ListDirectory(path, entries);
}

}  // namespace histo
