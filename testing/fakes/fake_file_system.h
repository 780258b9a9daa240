// One folder in memory, as the key file writer sees the file system: files,
// links, directories; what a power cut would leave of it; any call made to
// fail; and the world stopped after any call, as a crash stops it.
//
// A power cut keeps a file's bytes as they were at its last flush, and of the
// changes to the folder's names since its last flush, any subset: a file
// system may put them on the device in any order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output/file_system.h"

class FakeFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // What a reader finds at each name: a file's bytes; a link as "-> target",
  // a directory as "<dir>", a FIFO as "<fifo>".
  using Folder = std::map<std::string, std::string>;

  // The error numbers the fake gives.
  static constexpr int kDenied = 13;
  static constexpr int kNoSpace = 28;
  static constexpr int kIoError = 5;

  // Setting up; on the device at once.
  void putFile(const std::string& name, const Bytes& bytes);
  void putLink(const std::string& name, const std::string& target);
  void putDirectory(const std::string& name);
  void putFifo(const std::string& name);

  // How the folder behaves.
  bool folderRefusesNewFiles = false;    // no write permission on it
  std::set<std::string> unwritable;      // files that cannot be opened for writing
  std::set<std::string> inUse;           // held open without sharing their deletion
  std::optional<std::size_t> spaceLeft;  // bytes the device can still take
  bool busy = false;                     // another run holds the lock
  bool hasLocks = true;

  // Faults: the first call whose text begins with a key fails with its
  // error, and does nothing. Calls are named by what they act on: "writeAll
  // RSAPublicKey.dat.tarnwick-AAAAAA.tmp" begins with "writeAll RSAPublicKey.dat".
  std::map<std::string, FileError> failures;
  // The call at this position (1 for the first) fails with `failAtError`.
  std::optional<std::size_t> failAt;
  FileError failAtError = FileError::system(kIoError);
  bool hasHardLinks = true;
  // After this many calls the world stops: every later call does nothing.
  std::optional<std::size_t> stopAfter;

  // Every call, in order, named as above; each also told to `onCall`.
  std::vector<std::string> calls;
  std::function<void(const std::string&)> onCall;

  // What a reader finds now.
  Folder folder() const;
  // What a power cut now could leave: one folder for each subset of the
  // changes to names not yet flushed.
  std::vector<Folder> afterPowerCut() const;
  bool locked() const { return locked_; }
  bool isPrivate(const std::string& name) const { return names_.at(name).isPrivate; }
  std::size_t openFiles() const { return handles_.size(); }

  Entry inspect(const std::string& path) override;
  Creation createTemporary(const std::string& folder, const std::string& leaf, FileAccess access,
                           std::string& path, FileHandle& file, FileError& error) override;
  bool openInPlace(const std::string& path, FileAccess access, FileHandle& file,
                   FileError& error) override;
  bool readStart(FileHandle file, std::size_t count, SecretBytes& bytes, std::uint64_t& length,
                 FileError& error) override;
  bool truncate(FileHandle file, std::uint64_t length, FileError& error) override;
  bool writeAll(FileHandle file, std::span<const std::uint8_t> bytes, std::size_t& written,
                FileError& error) override;
  bool flush(FileHandle file, FileError& error) override;
  bool close(FileHandle file, FileError& error) override;
  bool rename(const std::string& from, const std::string& to, FileError& error) override;
  bool keepFormer(const std::string& path, const std::string& folder, const std::string& leaf,
                  std::string& copy, FileError& error) override;
  bool remove(const std::string& path, FileError& error) override;
  bool flushFolder(const std::string& folder, const std::string& entry, FileError& error) override;
  std::vector<std::string> list(const std::string& folder) override;
  bool lockFolder(const std::string& folder, FileHandle& lock, FileError& error) override;
  void unlockFolder(FileHandle lock) override;

 private:
  struct Node {
    enum class Kind { File, Link, Directory, Fifo } kind = Kind::File;
    std::size_t inode = 0;  // a file's
    std::string target;     // a link's
    bool isPrivate = false;
  };
  struct Inode {
    Bytes bytes;
    Bytes flushed;
  };
  struct Change {
    std::string name;          // created or replaced
    std::string from;          // a rename's source
    std::optional<Node> node;  // set by a create; none for a removal
  };
  using Names = std::map<std::string, Node>;

  // Records the call; false when it is not to act: the world has stopped or
  // the call fails (then `error` is set).
  bool begin(const std::string& call, FileError& error);
  bool stopped() const;
  std::size_t newInode(const Bytes& bytes);
  // Makes the change to `names`; change() makes it now, and keeps it until
  // the folder's next flush.
  static void apply(const Change& c, Names& names);
  void change(Change c);
  Folder render(const Names& names, bool flushedBytes) const;
  static std::string leaf(const std::string& path);

  Names names_;
  Names flushedNames_;
  std::vector<Change> pending_;
  std::vector<Inode> inodes_;
  std::map<FileHandle, std::pair<std::size_t, std::string>> handles_;  // inode, name
  FileHandle nextHandle_ = 3;
  std::uint64_t nextTemporary_ = 0;
  bool locked_ = false;
};
