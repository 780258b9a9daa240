// The file system on POSIX. Every open refuses to follow a symbolic link
// (O_NOFOLLOW) and takes only a regular file; files are created with an
// explicit mode; the folder's lock is flock(2) on the folder itself.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "output/file_system.h"
#include "output/signal_cleanup.h"
#include "output/temporary_name.h"

namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;  // 0600
// Less the umask, as the kernel applies it.
constexpr mode_t kPublicMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

constexpr auto kLockPoll = std::chrono::milliseconds(10);

// O_NONBLOCK: opening a FIFO must not wait for a writer. It has no effect on
// a regular file.
constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// A write past the file size limit must fail with EFBIG, like a full disk,
// instead of ending the process.
void ignoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { (void)signal(SIGXFSZ, SIG_IGN); });
}

FileError lastError() {
  return FileError::system(errno);
}

int fdOf(FileHandle file) {
  return static_cast<int>(file);
}

// Opens `path` without following a link, and keeps it only if it is a
// regular file.
int openRegular(const std::string& path, int flags, FileError& error) {
  const int fd = ::open(path.c_str(), flags | kOpenFlags);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP says that the name is a symbolic link.
    error = errno == ELOOP ? FileError{FileError::Kind::SymbolicLink, ELOOP} : lastError();
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    error = lastError();
    (void)::close(fd);  // opened for nothing
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    error = {FileError::Kind::NotRegularFile, 0};
    (void)::close(fd);
    return -1;
  }
  return fd;
}

bool makePrivate(int fd, FileError& error) {
  if (fchmod(fd, kPrivateMode) != 0) {
    error = {FileError::Kind::NotPrivate, errno};
    return false;
  }
  return true;
}

// A regular file, if it can be opened for reading.
Entry readableFile(const std::string& path) {
  FileError error;
  const int fd = openRegular(path, O_RDONLY, error);
  if (fd < 0) {
    return {EntryKind::Refused, error};
  }
  (void)::close(fd);  // read nothing; nothing to lose
  return {EntryKind::File, {}};
}

}  // namespace

Entry SystemFileSystem::inspect(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? Entry{EntryKind::Absent, {}} : Entry{EntryKind::Refused, lastError()};
  }
  if (S_ISLNK(status.st_mode)) {
    // Replaced only when it leads to a regular file; never written through.
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
      return {EntryKind::Refused, {FileError::Kind::SymbolicLink, 0}};
    }
    // The target opened for reading, as the link leads to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return {EntryKind::Refused, {FileError::Kind::SymbolicLink, 0}};
    }
    (void)::close(fd);
    return {EntryKind::LinkToFile, {}};
  }
  if (S_ISDIR(status.st_mode)) {
    return {EntryKind::Refused, FileError::system(EISDIR)};
  }
  if (!S_ISREG(status.st_mode)) {
    return {EntryKind::Refused, {FileError::Kind::NotRegularFile, 0}};
  }
  return readableFile(path);
}

Creation SystemFileSystem::createTemporary(const std::string& folder, const std::string& leaf,
                                           FileAccess access, std::string& path, FileHandle& file,
                                           FileError& error) {
  ignoreFileSizeSignal();
  static std::random_device device;
  const bool isPrivate = access == FileAccess::Private;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint64_t random = (std::uint64_t{device()} << 32) | device();
    path = folder + "/" + temporaryName(leaf, random);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags,
                          isPrivate ? kPrivateMode : kPublicMode);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      error = lastError();
      return errno == EACCES || errno == EPERM ? Creation::FolderRefuses : Creation::Failed;
    }
    // The umask may have taken the owner's bits of a private file.
    if (isPrivate && !makePrivate(fd, error)) {
      (void)::close(fd);
      (void)unlink(path.c_str());  // empty, and ours
      return Creation::Failed;
    }
    file = fd;
    removeOnSignal(path);
    return Creation::Created;
  }
  error = FileError::system(EEXIST);
  return Creation::Failed;
}

bool SystemFileSystem::openInPlace(const std::string& path, FileAccess access, FileHandle& file,
                                   FileError& error) {
  ignoreFileSizeSignal();
  const int fd = openRegular(path, O_RDWR, error);
  if (fd < 0) {
    return false;
  }
  if (access == FileAccess::Private && !makePrivate(fd, error)) {
    (void)::close(fd);  // nothing written
    return false;
  }
  file = fd;
  return true;
}

bool SystemFileSystem::readStart(FileHandle file, std::size_t count, SecretBytes& bytes,
                                 std::uint64_t& length, FileError& error) {
  struct stat status {};
  if (fstat(fdOf(file), &status) != 0) {
    error = lastError();
    return false;
  }
  if (status.st_size < 0) {
    error = FileError::system(EIO);
    return false;
  }
  length = static_cast<std::uint64_t>(status.st_size);
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, length)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        pread(fdOf(file), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      error = got < 0 ? lastError() : FileError::system(EIO);  // shorter than it said
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool SystemFileSystem::truncate(FileHandle file, std::uint64_t length, FileError& error) {
  if (ftruncate(fdOf(file), static_cast<off_t>(length)) != 0) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::writeAll(FileHandle file, std::span<const std::uint8_t> bytes,
                                std::size_t& written, FileError& error) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t count = pwrite(fdOf(file), bytes.data() + written, bytes.size() - written,
                                 static_cast<off_t>(written));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      // A write that takes nothing would be tried for ever.
      error = count < 0 ? lastError() : FileError::system(EIO);
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

bool SystemFileSystem::flush(FileHandle file, FileError& error) {
  if (fsync(fdOf(file)) != 0) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::close(FileHandle file, FileError& error) {
  // Never retried: after EINTR the descriptor is gone on Linux.
  if (::close(fdOf(file)) != 0 && errno != EINTR) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::rename(const std::string& from, const std::string& to, FileError& error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = lastError();
    return false;
  }
  forgetOnSignal(from);
  return true;
}

bool SystemFileSystem::keepFormer(const std::string& path, const std::string& folder,
                                  const std::string& leaf, std::string& copy, FileError& error) {
  static std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::uint64_t random = (std::uint64_t{device()} << 32) | device();
    copy = folder + "/" + temporaryName(leaf, random);
    // linkat without AT_SYMLINK_FOLLOW: a link gets a second name itself.
    if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), 0) == 0) {
      removeOnSignal(copy);
      return true;
    }
    if (errno != EEXIST) {
      error = lastError();
      return false;
    }
  }
  error = FileError::system(EEXIST);
  return false;
}

bool SystemFileSystem::remove(const std::string& path, FileError& error) {
  // unlink, not remove(3): a directory of that name must stay.
  if (unlink(path.c_str()) != 0) {
    error = lastError();
    return false;
  }
  forgetOnSignal(path);
  return true;
}

bool SystemFileSystem::flushFolder(const std::string& folder, const std::string& entry,
                                   FileError& error) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool wholeFileSystem = false;
  if (fd < 0 && errno == EACCES) {
    // A folder that may be written but not read: its names are flushed with
    // the rest of its file system, through a file in it.
    fd = ::open(entry.c_str(), O_RDONLY | kOpenFlags);
    wholeFileSystem = true;
  }
  if (fd < 0) {
    error = lastError();
    return false;
  }
  // EINVAL: a file system that cannot flush a folder, and needs not.
  const bool flushed = wholeFileSystem ? syncfs(fd) == 0 : fsync(fd) == 0 || errno == EINVAL;
  if (!flushed) {
    error = lastError();
  }
  (void)::close(fd);  // read-only: nothing to lose
  return flushed;
}

std::vector<std::string> SystemFileSystem::list(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return names;
  }
  // readdir's entry is the stream's own, and this thread alone reads the
  // stream (readdir_r is deprecated).
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(dir)) {
    names.emplace_back(entry->d_name);
  }
  (void)closedir(dir);  // read-only
  return names;
}

namespace {

// Waits for the lock on `fd` until the deadline: 0 when taken, else the error
// (EWOULDBLOCK when another run holds it past the deadline).
int waitForLock(int fd, std::chrono::steady_clock::time_point deadline) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      return errno;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return 0;
}

bool sameFile(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

bool SystemFileSystem::lockFolder(const std::string& folder, FileHandle& lock, FileError& error) {
  lock = kNoHandle;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(lockPatienceMs_);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool throughFile = fd < 0 && errno == EACCES;
  if (fd < 0 && !throughFile) {
    return true;  // no folder to lock: the writer's own calls will say why
  }
  if (!throughFile) {
    const int status = waitForLock(fd, deadline);
    if (status == 0) {
      lock = fd;
      return true;
    }
    (void)::close(fd);
    if (status != EWOULDBLOCK) {
      return true;  // no locks on this file system: go on without
    }
    error = {FileError::Kind::Busy, EWOULDBLOCK};
    return false;
  }
  // A folder that may be written but not read (mode 0300) cannot be opened to
  // be locked: a lock file in it stands for it. It is removed when the lock
  // goes; a run that took the lock on a file since removed tries again.
  const std::string path = folder + "/" + kLockFileName;
  for (;;) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CREAT | kOpenFlags,
                            S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (file < 0) {
      return true;  // no lock to be had: go on without
    }
    const int status = waitForLock(file, deadline);
    if (status == 0 && sameFile(file, path)) {
      lock = file;
      lockFiles_.emplace_back(file, path);
      return true;
    }
    (void)::close(file);
    if (status == EWOULDBLOCK) {
      error = {FileError::Kind::Busy, EWOULDBLOCK};
      return false;
    }
    if (status != 0) {
      return true;  // no locks on this file system: go on without
    }
  }
}

void SystemFileSystem::unlockFolder(FileHandle lock) {
  const auto held = std::find_if(lockFiles_.begin(), lockFiles_.end(),
                                 [&](const auto& file) { return file.first == lock; });
  if (held != lockFiles_.end()) {
    // Removed while still held, so that no run takes the lock on it after.
    (void)unlink(held->second.c_str());  // left, it is taken again by the next run
    lockFiles_.erase(held);
  }
  (void)::close(fdOf(lock));  // closing lets the lock go
}

FileSystem& systemFileSystem() {
  static SystemFileSystem files;
  return files;
}
