// An in-memory file system for tests, and a wrapper that makes one chosen
// operation fail.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace histo {

class MemoryFileSystem : public FileSystem {
 public:
  struct Node {
    std::string data;
    bool isDirectory = false;
    bool readOnly = false;
    bool fifo = false;  // neither a file nor a directory: not to be read
    uint64_t inode = 0;
    int64_t modified = 0;  // bumped at each change
  };

  MemoryFileSystem();

  void AddFile(const std::string& path, std::string data);
  void AddDirectory(const std::string& path);
  void AddFifo(const std::string& path);
  void SetReadOnly(const std::string& path, bool readOnly = true);
  bool Exists(const std::string& path) const;
  // Contents of a file; empty when there is none.
  std::string Contents(const std::string& path) const;
  // Every file name (not directories), sorted.
  std::vector<std::string> Files() const;
  int OpenHandles() const { return static_cast<int>(open_.size()); }

  int OpenRead(const std::string& path, int* handle) override;
  // Work names are histo-000001.tmp, histo-000002.tmp…, skipping names
  // that exist.
  int CreateWork(std::string* path, int* handle) override;
  int ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) override;
  int Write(int handle, const void* buffer, size_t len, size_t* written) override;
  int Sync(int handle) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Stat(const std::string& path, FileInfo* info) override;
  int CheckWritable(const std::string& path) override;
  int ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override;

  static std::string Normalize(const std::string& path);

 private:
  struct OpenFile {
    std::string path;
    bool writable;
  };
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  int ParentMissing(const std::string& path) const;

  std::map<std::string, Node> nodes_;
  std::map<int, OpenFile> open_;
  int nextHandle_ = 3;
  uint64_t nextInode_ = 1;
  int64_t clock_ = 0;
  int nextWork_ = 1;
};

// Counts the operations passed to the wrapped file system and makes the
// n-th one (1-based) fail with the given error. A write fault with error 0
// is a short write: half the bytes are written and no error is given.
class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& inner) : inner_(inner) {}

  void FailAt(long n, int error) { failAt_ = n; error_ = error; }
  long Count() const { return count_; }
  // The operation that was made to fail, once it has happened.
  bool Fired() const { return fired_; }
  FsOp FiredOp() const { return firedOp_; }
  // Every counted operation so far, in order, with the name it was given
  // (empty for operations on an open file).
  struct Logged {
    FsOp op;
    std::string path;
  };
  const std::vector<Logged>& Log() const { return log_; }

  int OpenRead(const std::string& path, int* handle) override;
  int CreateWork(std::string* path, int* handle) override;
  int ReadAt(int handle, int64_t offset, void* buffer, size_t len, size_t* got) override;
  int Write(int handle, const void* buffer, size_t len, size_t* written) override;
  int Sync(int handle) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Stat(const std::string& path, FileInfo* info) override;
  int CheckWritable(const std::string& path) override;
  void RemoveStaleWorkFiles() override { inner_.RemoveStaleWorkFiles(); }
  int ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override;

 private:
  // True when this operation is the one to fail.
  bool Hit(FsOp op, const std::string& path = {});

  FileSystem& inner_;
  long count_ = 0;
  long failAt_ = 0;
  int error_ = 0;
  bool fired_ = false;
  FsOp firedOp_ = FsOp::kOpenRead;
  std::vector<Logged> log_;
};

}  // namespace histo
