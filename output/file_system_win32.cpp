// The file system on Windows. A private file gets a security descriptor of its
// own from its creation: its owner alone may open it, and nothing the folder
// would pass on applies (a protected access list). Files are replaced with
// MoveFileExA, written through to the device; the folder's lock is a named
// mutex of the session, named after the folder's final path.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/file_system.h"
#include "output/temporary_name.h"

namespace {

FileError lastError() {
  return FileError::system(static_cast<int>(GetLastError()));
}

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

FileHandle fileHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

// A security descriptor whose access list has one entry, full access for the
// user this process runs as, and is protected: nothing the folder would pass
// on applies.
class OwnerOnlyDescriptor {
 public:
  OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return;
    }
    DWORD size = 0;
    (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);  // asks for the size
    user_.resize(size / sizeof(user_[0]) + 1);
    const bool queried =
        size != 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size) != 0;
    CloseHandle(token);
    if (!queried) {
      return;
    }
    PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD listSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    list_.resize(listSize / sizeof(list_[0]) + 1);
    const auto list = reinterpret_cast<PACL>(list_.data());
    made_ = InitializeAcl(list, listSize, ACL_REVISION) != 0 &&
            AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) != 0 &&
            InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 &&
            SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE) != 0 &&
            SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
  }
  OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
  OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;

  // Null when it could not be made.
  PSECURITY_DESCRIPTOR get() { return made_ ? &descriptor_ : nullptr; }

 private:
  std::vector<std::uint64_t> user_;  // TOKEN_USER holds a pointer: aligned storage
  std::vector<std::uint64_t> list_;
  SECURITY_DESCRIPTOR descriptor_{};
  bool made_ = false;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The descriptor as it stands, set on the file itself: SetSecurityInfo would
// do the same on Windows, but under Wine it merges in what the folder passes
// on.
bool makePrivate(HANDLE file, FileError& error) {
  OwnerOnlyDescriptor ownerOnly;
  if (ownerOnly.get() == nullptr ||
      !SetKernelObjectSecurity(
          file, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, ownerOnly.get())) {
    error = {FileError::Kind::NotPrivate, static_cast<int>(GetLastError())};
    return false;
  }
  return true;
}

// Opens for reading without following a link; true for a file on a disk.
bool isReadableFile(const std::string& path, DWORD flags, FileError& error) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastError();
    return false;
  }
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  if (!disk) {
    error = {FileError::Kind::NotRegularFile, 0};
  }
  return disk;
}

// Names only need to differ between runs and tries: the creation is
// exclusive, and tried again under another name.
std::uint64_t temporaryNumber() {
  static std::uint64_t counter = 0;
  LARGE_INTEGER now{};
  (void)QueryPerformanceCounter(&now);
  return (std::uint64_t{GetCurrentProcessId()} << 40) ^ static_cast<std::uint64_t>(now.QuadPart) ^
         (++counter << 20);
}

// The mutex's name for a folder: its final path, in lower case, hashed
// (FNV-1a), since a name may not hold a backslash.
std::string lockName(const std::string& folder) {
  std::string path;
  const HANDLE handle = CreateFileA(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    char final[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, 0);
    if (length > 0 && length < sizeof final) {
      path.assign(final, length);
    }
    CloseHandle(handle);
  }
  if (path.empty()) {
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    path = length > 0 && length < sizeof full ? std::string(full, length) : folder;
  }
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    hash *= 1099511628211ull;
  }
  char name[64];
  (void)std::snprintf(name, sizeof name, "Local\\tarnwick-folder-%016llx",
                      static_cast<unsigned long long>(hash));
  return name;
}

// The final path of an open file or folder, as the system resolves it: empty
// when it cannot be had.
std::string finalPath(HANDLE handle) {
  char path[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string leafOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// True when the file open as `file` is the entry named `path` itself, in its
// folder: not a file elsewhere that a link at the name leads to. Under Wine a
// Unix link shows as a plain file and opens as its target; the target's final
// path then differs from the name's.
bool isEntryItself(HANDLE file, const std::string& path) {
  const HANDLE folder = CreateFileA(folderOf(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::string folderPath = finalPath(folder);
  CloseHandle(folder);
  const std::string filePath = finalPath(file);
  return !folderPath.empty() && !filePath.empty() &&
         sameText(filePath, folderPath + (folderPath.back() == '\\' ? "" : "\\") + leafOf(path));
}

}  // namespace

Entry SystemFileSystem::inspect(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
               ? Entry{EntryKind::Absent, {}}
               : Entry{EntryKind::Refused, FileError::system(static_cast<int>(code))};
  }
  FileError error;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link is replaced only when it leads to a file; never written through.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !isReadableFile(path, FILE_ATTRIBUTE_NORMAL, error)) {
      return {EntryKind::Refused, {FileError::Kind::SymbolicLink, 0}};
    }
    return {EntryKind::LinkToFile, {}};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {EntryKind::Refused, {FileError::Kind::NotRegularFile, 0}};
  }
  // A read-only file is not replaced, as the system would not delete it.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {EntryKind::Refused, FileError::system(ERROR_ACCESS_DENIED)};
  }
  if (!isReadableFile(path, FILE_FLAG_OPEN_REPARSE_POINT, error)) {
    return {EntryKind::Refused, error};
  }
  // A file that another process holds open cannot be renamed over, even when
  // that process shares its deletion (Wine, and Windows without POSIX
  // semantics, refuse with "Access denied"): it is written in place. Found
  // by an open that shares nothing.
  const HANDLE probe = CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? Entry{EntryKind::FileInUse, {}}
                                                     : Entry{EntryKind::File, {}};
  }
  CloseHandle(probe);
  return {EntryKind::File, {}};
}

Creation SystemFileSystem::createTemporary(const std::string& folder, const std::string& leaf,
                                           FileAccess access, std::string& path, FileHandle& file,
                                           FileError& error) {
  const bool isPrivate = access == FileAccess::Private;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  OwnerOnlyDescriptor ownerOnly;
  DWORD desired = GENERIC_READ | GENERIC_WRITE;
  if (isPrivate) {
    attributes.lpSecurityDescriptor = ownerOnly.get();
    desired |= READ_CONTROL | WRITE_DAC;
    if (attributes.lpSecurityDescriptor == nullptr) {
      error = {FileError::Kind::NotPrivate, 0};
      return Creation::Failed;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder + "\\" + temporaryName(leaf, temporaryNumber());
    // CREATE_NEW: never an existing file, and never through a link.
    const HANDLE handle = CreateFileA(path.c_str(), desired, 0, &attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
        continue;
      }
      error = FileError::system(static_cast<int>(code));
      return code == ERROR_ACCESS_DENIED ? Creation::FolderRefuses : Creation::Failed;
    }
    if (isPrivate && !makePrivate(handle, error)) {
      CloseHandle(handle);
      (void)DeleteFileA(path.c_str());  // empty, and ours
      return Creation::Failed;
    }
    file = fileHandle(handle);
    return Creation::Created;
  }
  error = FileError::system(ERROR_FILE_EXISTS);
  return Creation::Failed;
}

bool SystemFileSystem::openInPlace(const std::string& path, FileAccess access, FileHandle& file,
                                   FileError& error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = {FileError::Kind::SymbolicLink, 0};
    return false;
  }
  const bool isPrivate = access == FileAccess::Private;
  const DWORD desired = GENERIC_READ | GENERIC_WRITE | (isPrivate ? READ_CONTROL | WRITE_DAC : 0);
  const HANDLE handle =
      CreateFileA(path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastError();
    return false;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    error = {FileError::Kind::NotRegularFile, 0};
    return false;
  }
  // Never written through a link: under Wine a Unix link opens as its target.
  if (!isEntryItself(handle, path)) {
    CloseHandle(handle);
    error = {FileError::Kind::SymbolicLink, 0};
    return false;
  }
  if (isPrivate && !makePrivate(handle, error)) {
    CloseHandle(handle);
    return false;
  }
  file = fileHandle(handle);
  return true;
}

bool SystemFileSystem::readStart(FileHandle file, std::size_t count, SecretBytes& bytes,
                                 std::uint64_t& length, FileError& error) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(file), &size) ||
      !SetFilePointerEx(handleOf(file), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
    error = lastError();
    return false;
  }
  if (size.QuadPart < 0) {
    error = FileError::system(ERROR_INVALID_DATA);
    return false;
  }
  length = static_cast<std::uint64_t>(size.QuadPart);
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, length)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(handleOf(file), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                  &got, nullptr)) {
      error = lastError();
      return false;
    }
    if (got == 0) {
      error = FileError::system(ERROR_HANDLE_EOF);  // shorter than it said
      return false;
    }
    done += got;
  }
  return true;
}

bool SystemFileSystem::truncate(FileHandle file, std::uint64_t length, FileError& error) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handleOf(file))) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::writeAll(FileHandle file, std::span<const std::uint8_t> bytes,
                                std::size_t& written, FileError& error) {
  written = 0;
  if (!SetFilePointerEx(handleOf(file), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
    error = lastError();
    return false;
  }
  while (written < bytes.size()) {
    DWORD count = 0;
    if (!WriteFile(handleOf(file), bytes.data() + written,
                   static_cast<DWORD>(bytes.size() - written), &count, nullptr)) {
      error = lastError();
      return false;
    }
    if (count == 0) {
      error = FileError::system(ERROR_WRITE_FAULT);  // would be tried for ever
      return false;
    }
    written += count;
  }
  return true;
}

bool SystemFileSystem::flush(FileHandle file, FileError& error) {
  if (!FlushFileBuffers(handleOf(file))) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::close(FileHandle file, FileError& error) {
  if (!CloseHandle(handleOf(file))) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::rename(const std::string& from, const std::string& to, FileError& error) {
  // Not ReplaceFileA: it would give a private file the access list of the
  // file it replaces.
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = lastError();
    return false;
  }
  return true;
}

bool SystemFileSystem::keepFormer(const std::string& path, const std::string& folder,
                                  const std::string& leaf, std::string& copy, FileError& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    copy = folder + "\\" + temporaryName(leaf, temporaryNumber());
    if (CreateHardLinkA(copy.c_str(), path.c_str(), nullptr)) {
      return true;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      error = FileError::system(static_cast<int>(code));
      return false;
    }
  }
  error = FileError::system(ERROR_FILE_EXISTS);
  return false;
}

bool SystemFileSystem::remove(const std::string& path, FileError& error) {
  // Opened, checked to be the entry itself, and deleted through that handle:
  // under Wine a Unix link shows as a plain file, and deleting it by name
  // would remove its target.
  const HANDLE file = CreateFileA(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastError();
    return false;
  }
  if (!isEntryItself(file, path)) {
    CloseHandle(file);
    error = {FileError::Kind::SymbolicLink, 0};
    return false;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool removed =
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  if (!removed) {
    error = lastError();
  }
  CloseHandle(file);  // the file goes as its last handle closes
  return removed;
}

bool SystemFileSystem::flushFolder(const std::string& folder, const std::string& entry,
                                   FileError& error) {
  // MOVEFILE_WRITE_THROUGH has put each rename on the device already.
  (void)folder;
  (void)entry;
  (void)error;
  return true;
}

std::vector<std::string> SystemFileSystem::list(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool SystemFileSystem::lockFolder(const std::string& folder, FileHandle& lock, FileError& error) {
  lock = kNoHandle;
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, lockName(folder).c_str());
  if (mutex == nullptr) {
    return true;  // no lock to be had: go on without
  }
  switch (WaitForSingleObject(mutex, static_cast<DWORD>(lockPatienceMs_))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting it go
      lock = fileHandle(mutex);
      return true;
    case WAIT_TIMEOUT:
      CloseHandle(mutex);
      error = {FileError::Kind::Busy, WAIT_TIMEOUT};
      return false;
    default:
      CloseHandle(mutex);
      return true;
  }
}

void SystemFileSystem::unlockFolder(FileHandle lock) {
  (void)ReleaseMutex(handleOf(lock));
  CloseHandle(handleOf(lock));
}

FileSystem& systemFileSystem() {
  static SystemFileSystem files;
  return files;
}
