// The file system as the key file writer reaches it: whole operations, each
// one system call or a few, behind an interface, so that a test can make any
// of them fail or stop the world after any of them
// (testing/fakes/fake_file_system.h). Paths are single-byte text; a bare name
// lies in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "keyblob/secret_bytes.h"
#include "output/file_error.h"

// Who may read a file. A public file gets the ordinary access (on POSIX 0666
// less the umask; on Windows what the folder gives). A private file is for its
// owner only from before its first byte.
enum class FileAccess { Public, Private };

// What stands at a name.
enum class EntryKind {
  Absent,      // nothing
  File,        // a regular file that this process can read
  LinkToFile,  // a symbolic link to such a file: replacing it replaces the link
  FileInUse,   // a regular file that cannot be renamed over, only written in
               // place (on Windows, held open by another process)
  Refused,     // anything that is never replaced or written: `error` says why
};

struct Entry {
  EntryKind kind = EntryKind::Absent;
  FileError error;  // for Refused
};

enum class Creation {
  Created,
  FolderRefuses,  // the folder takes no new file (no write permission)
  Failed,
};

// An open file, or the folder lock.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoHandle = -1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What stands at `path`, found without opening anything for writing.
  virtual Entry inspect(const std::string& path) = 0;

  // Creates a new, empty file in `folder` under a temporary name for the file
  // named `leaf` (temporary_name.h), exclusively and never through a link,
  // with `access` from its creation; another name is tried while one is
  // taken. Sets `path` (folder and name) and `file`.
  virtual Creation createTemporary(const std::string& folder, const std::string& leaf,
                                   FileAccess access, std::string& path, FileHandle& file,
                                   FileError& error) = 0;

  // Opens the existing regular file at `path` for reading and writing, never
  // through a link. A private one is made its owner's only before this returns.
  virtual bool openInPlace(const std::string& path, FileAccess access, FileHandle& file,
                           FileError& error) = 0;

  // The file's first `count` bytes (all of it, when it is shorter) into
  // `bytes`, and its length into `length`.
  virtual bool readStart(FileHandle file, std::size_t count, SecretBytes& bytes,
                         std::uint64_t& length, FileError& error) = 0;

  // Cuts the file to `length` bytes.
  virtual bool truncate(FileHandle file, std::uint64_t length, FileError& error) = 0;

  // Writes every byte, from the file's start. `written` counts the bytes
  // that reached the file, also when it fails part-way. A write that takes no
  // byte is a failure.
  virtual bool writeAll(FileHandle file, std::span<const std::uint8_t> bytes, std::size_t& written,
                        FileError& error) = 0;

  // Puts the file's bytes on the device (fsync, FlushFileBuffers).
  virtual bool flush(FileHandle file, FileError& error) = 0;

  virtual bool close(FileHandle file, FileError& error) = 0;

  // Renames `from` over `to`, replacing whatever file or link is at `to`.
  virtual bool rename(const std::string& from, const std::string& to, FileError& error) = 0;

  // Gives whatever stands at `path` (a file, or a link itself) a second name
  // in `folder`, a temporary's name for `leaf`: a hard link, so that a rename
  // over `path` can be undone. Sets `copy` to its path. Fails on a file
  // system without hard links.
  virtual bool keepFormer(const std::string& path, const std::string& folder,
                          const std::string& leaf, std::string& copy, FileError& error) = 0;

  // Removes the name: a link itself, never its target, and only an entry
  // that really stands in its folder (on Windows, never a file that a name
  // only leads to).
  virtual bool remove(const std::string& path, FileError& error) = 0;

  // Puts the folder's names on the device, so that renames in it last.
  // `entry`, a file just renamed into the folder, serves where the folder
  // itself cannot be opened (a folder its user may write but not read).
  virtual bool flushFolder(const std::string& folder, const std::string& entry,
                           FileError& error) = 0;

  // The names in `folder`; empty when it cannot be read.
  virtual std::vector<std::string> list(const std::string& folder) = 0;

  // Takes the folder's lock, waiting a while for another run to let it go;
  // false, with error Busy, when it does not. `lock` is kNoHandle when the
  // file system has no locks: the caller goes on unlocked. A folder that
  // cannot be read is locked through a lock file in it (kLockFileName),
  // removed when the lock goes.
  virtual bool lockFolder(const std::string& folder, FileHandle& lock, FileError& error) = 0;

  virtual void unlockFolder(FileHandle lock) = 0;
};

// The system's file system (file_system_posix.cpp, file_system_win32.cpp).
class SystemFileSystem : public FileSystem {
 public:
  // How long lockFolder waits for another run: a run holds the lock for a few
  // milliseconds a key pair.
  static constexpr int kDefaultLockPatienceMs = 10000;
  explicit SystemFileSystem(int lockPatienceMs = kDefaultLockPatienceMs)
      : lockPatienceMs_(lockPatienceMs) {}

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

  // The lock file of a folder that cannot be read.
  static constexpr const char* kLockFileName = ".tarnwick.lock";

 private:
  int lockPatienceMs_;
  // The lock files held, by their handle, to be removed when they go.
  std::vector<std::pair<FileHandle, std::string>> lockFiles_;
};

// The one SystemFileSystem of the process.
FileSystem& systemFileSystem();
