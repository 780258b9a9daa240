/*
 * Keeps one in-memory folder as a map from leaf names to nodes, with each file's bytes held in a
 * separate inode list so that two names can share one file. Every call passes first through
 * begin(), which logs it and decides whether it acts, fails or is ignored because the world has
 * stopped. Each name change is made to names_ at once and also queued in pending_ until
 * flushFolder(), while flush() copies a file's live bytes into its flushed copy. afterPowerCut()
 * starts from flushedNames_ and replays each subset of pending_ on it, rendering flushed bytes
 * only.
 */
#include "testing/fakes/fake_file_system.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "output/temporary_name.h"

// Only the last path component is a key, so "./a.dat" and "a.dat" reach the same entry, and folder
// arguments are ignored throughout.
std::string FakeFileSystem::leaf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A new inode counts its bytes as already flushed, so set-up files survive a power cut as given.
// Inodes are never removed, so an index stays valid after its names are gone.
std::size_t FakeFileSystem::newInode(const Bytes& bytes) {
  inodes_.push_back({bytes, bytes});
  return inodes_.size() - 1;
}

void FakeFileSystem::putFile(const std::string& name, const Bytes& bytes) {
  names_[name] = {Node::Kind::File, newInode(bytes), {}, false};
  // Copying the whole map puts the set-up on the device at once.
  flushedNames_ = names_;
}

void FakeFileSystem::putLink(const std::string& name, const std::string& target) {
  names_[name] = {Node::Kind::Link, 0, target, false};
  flushedNames_ = names_;
}

void FakeFileSystem::putDirectory(const std::string& name) {
  names_[name] = {Node::Kind::Directory, 0, {}, false};
  flushedNames_ = names_;
}

void FakeFileSystem::putFifo(const std::string& name) {
  names_[name] = {Node::Kind::Fifo, 0, {}, false};
  flushedNames_ = names_;
}

// Once the number of logged calls reaches stopAfter, begin() logs nothing more. For example, with
// stopAfter 3 the first three calls act and the fourth returns false with kIoError.
bool FakeFileSystem::stopped() const {
  return stopAfter && calls.size() >= *stopAfter;
}

// The stop check comes before logging, so a stopped call is neither in `calls` nor passed to
// onCall. failAt is compared after the push, so failAt 1 fails the very first call.
bool FakeFileSystem::begin(const std::string& call, FileError& error) {
  if (stopped()) {
    error = FileError::system(kIoError);
    return false;
  }
  calls.push_back(call);
  if (onCall) {
    onCall(call);
  }
  if (failAt && calls.size() == *failAt) {
    error = failAtError;
    return false;
  }
  // Keys are tried in map order, so when two prefixes match, the smaller key fails the call. The
  // fault is erased and the function returns at once, so it fires only once.
  for (auto failing = failures.begin(); failing != failures.end(); ++failing) {
    if (call.starts_with(failing->first)) {
      error = failing->second;
      failures.erase(failing);
      return false;
    }
  }
  return true;
}

// A change is a rename when `from` is set, a create or replace when `node` is set, and a removal
// otherwise. A rename overwrites whatever node its target name held.
void FakeFileSystem::apply(const Change& c, Names& names) {
  if (!c.from.empty()) {
    // A rename whose source never reached the device renames nothing.
    const auto source = names.find(c.from);
    if (source != names.end()) {
      names[c.name] = source->second;
      names.erase(c.from);
    }
  } else if (c.node) {
    names[c.name] = *c.node;
  } else {
    names.erase(c.name);
  }
}

// The change is made live now, and kept so that a power cut can replay it or drop it.
void FakeFileSystem::change(Change c) {
  apply(c, names_);
  pending_.push_back(std::move(c));
}

// Links are followed one level only. A link counts as LinkToFile only when its target name exists
// now as a File, so a dangling link or a link to a link is refused as SymbolicLink.
Entry FakeFileSystem::inspect(const std::string& path) {
  FileError error;
  if (!begin("inspect " + leaf(path), error)) {
    return {EntryKind::Refused, error};
  }
  const auto found = names_.find(leaf(path));
  if (found == names_.end()) {
    return {EntryKind::Absent, {}};
  }
  const Node& node = found->second;
  switch (node.kind) {
    case Node::Kind::File:
      return {inUse.contains(found->first) ? EntryKind::FileInUse : EntryKind::File, {}};
    case Node::Kind::Link: {
      const auto target = names_.find(node.target);
      if (target == names_.end() || target->second.kind != Node::Kind::File) {
        return {EntryKind::Refused, {FileError::Kind::SymbolicLink, 0}};
      }
      return {EntryKind::LinkToFile, {}};
    }
    case Node::Kind::Directory:
      return {EntryKind::Refused, FileError::system(21)};
    case Node::Kind::Fifo:
      return {EntryKind::Refused, {FileError::Kind::NotRegularFile, 0}};
  }
  return {EntryKind::Refused, {}};
}

// The temporary name's counter advances before begin(), so a failed or stopped call still uses up
// a number. The new name stays pending until flushFolder(), while its empty inode already counts
// as flushed.
Creation FakeFileSystem::createTemporary(const std::string& folder, const std::string& leafName,
                                         FileAccess access, std::string& path, FileHandle& file,
                                         FileError& error) {
  (void)folder;
  const std::string name = temporaryName(leafName, nextTemporary_++);
  if (!begin("createTemporary " + name, error)) {
    return Creation::Failed;
  }
  // This refusal comes after begin(), so the call still appears in `calls`.
  if (folderRefusesNewFiles) {
    error = FileError::system(kDenied);
    return Creation::FolderRefuses;
  }
  path = "./" + name;
  change({name, {}, Node{Node::Kind::File, newInode({}), {}, access == FileAccess::Private}});
  file = nextHandle_++;
  handles_[file] = {names_.at(name).inode, name};
  return Creation::Created;
}

// The checks run in a fixed order: missing (error 2), link, not a regular file, then unwritable.
bool FakeFileSystem::openInPlace(const std::string& path, FileAccess access, FileHandle& file,
                                 FileError& error) {
  const std::string name = leaf(path);
  if (!begin("openInPlace " + name, error)) {
    return false;
  }
  const auto found = names_.find(name);
  if (found == names_.end()) {
    error = FileError::system(2);
    return false;
  }
  if (found->second.kind == Node::Kind::Link) {
    error = {FileError::Kind::SymbolicLink, 0};
    return false;
  }
  if (found->second.kind != Node::Kind::File) {
    error = {FileError::Kind::NotRegularFile, 0};
    return false;
  }
  if (unwritable.contains(name)) {
    error = FileError::system(kDenied);
    return false;
  }
  // Private access is sticky: a later public open never clears it.
  found->second.isPrivate = found->second.isPrivate || access == FileAccess::Private;
  file = nextHandle_++;
  handles_[file] = {found->second.inode, name};
  return true;
}

// `length` is the file's full size while `bytes` gets at most `count`. With 10 bytes on file and a
// count of 4, bytes holds 4 and length is 10.
bool FakeFileSystem::readStart(FileHandle file, std::size_t count, SecretBytes& bytes,
                               std::uint64_t& length, FileError& error) {
  const auto& [inode, name] = handles_.at(file);
  if (!begin("readStart " + name, error)) {
    return false;
  }
  const Bytes& content = inodes_[inode].bytes;
  length = content.size();
  bytes.assign(content.begin(),
               content.begin() + static_cast<std::ptrdiff_t>(std::min(count, content.size())));
  return true;
}

// Resizing both shrinks the file and zero-extends it, and it is not charged against spaceLeft.
bool FakeFileSystem::truncate(FileHandle file, std::uint64_t length, FileError& error) {
  const auto& [inode, name] = handles_.at(file);
  if (!begin("truncate " + name, error)) {
    return false;
  }
  inodes_[inode].bytes.resize(length);
  return true;
}

// Writes always start at offset 0 and overwrite the file's start; a longer old tail stays. Only
// growth past the current size uses space. With 10 bytes on file, 30 to write and spaceLeft 5, the
// growth is 20, so fits is 15: written is 15, spaceLeft becomes 0, and kNoSpace is reported.
bool FakeFileSystem::writeAll(FileHandle file, std::span<const std::uint8_t> bytes,
                              std::size_t& written, FileError& error) {
  const auto& [inode, name] = handles_.at(file);
  written = 0;
  if (!begin("writeAll " + name, error)) {
    return false;
  }
  Bytes& content = inodes_[inode].bytes;
  std::size_t fits = bytes.size();
  const std::size_t growth = bytes.size() > content.size() ? bytes.size() - content.size() : 0;
  if (spaceLeft && growth > *spaceLeft) {
    fits = content.size() + *spaceLeft;  // the device fills up part-way
  }
  if (content.size() < fits) {
    content.resize(fits);
  }
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(fits), content.begin());
  if (spaceLeft) {
    *spaceLeft -= std::min(*spaceLeft, growth);
  }
  written = fits;
  if (fits < bytes.size()) {
    error = FileError::system(kNoSpace);
    return false;
  }
  return true;
}

bool FakeFileSystem::flush(FileHandle file, FileError& error) {
  const auto& [inode, name] = handles_.at(file);
  if (!begin("flush " + name, error)) {
    return false;
  }
  inodes_[inode].flushed = inodes_[inode].bytes;
  return true;
}

bool FakeFileSystem::close(FileHandle file, FileError& error) {
  const std::string name = handles_.at(file).second;
  // The stop check comes before begin(). A close that is itself the last allowed call still frees
  // its handle, while a close after the stop leaves the handle counted by openFiles().
  if (!stopped()) {
    handles_.erase(file);  // a failed close still closes
  }
  return begin("close " + name, error);
}

bool FakeFileSystem::rename(const std::string& from, const std::string& to, FileError& error) {
  if (!begin("rename " + leaf(from) + " " + leaf(to), error)) {
    return false;
  }
  if (!names_.contains(leaf(from))) {
    error = FileError::system(2);
    return false;
  }
  const auto target = names_.find(leaf(to));
  // Replacing a file or a link is allowed; only a directory target is refused, with error 21.
  if (target != names_.end() && target->second.kind == Node::Kind::Directory) {
    error = FileError::system(21);
    return false;
  }
  change({leaf(to), leaf(from), std::nullopt});
  return true;
}

bool FakeFileSystem::keepFormer(const std::string& path, const std::string& folder,
                                const std::string& leafName, std::string& copy, FileError& error) {
  (void)folder;
  const std::string name = temporaryName(leafName, nextTemporary_++);
  if (!begin("keepFormer " + leaf(path) + " " + name, error)) {
    return false;
  }
  const auto found = names_.find(leaf(path));
  if (found == names_.end()) {
    error = FileError::system(2);
    return false;
  }
  // The inode is shared rather than copied, so later writes through either name show at both.
  if (!hasHardLinks) {
    error = FileError::system(kDenied);
    return false;
  }
  copy = "./" + name;
  change({name, {}, found->second});  // the same file under a second name
  return true;
}

bool FakeFileSystem::remove(const std::string& path, FileError& error) {
  if (!begin("remove " + leaf(path), error)) {
    return false;
  }
  if (!names_.contains(leaf(path))) {
    error = FileError::system(2);
    return false;
  }
  // As a pending change, a removal can be undone by a power cut.
  change({leaf(path), {}, std::nullopt});
  return true;
}

bool FakeFileSystem::flushFolder(const std::string& folder, const std::string& entry,
                                 FileError& error) {
  (void)folder;
  (void)entry;
  if (!begin("flushFolder", error)) {
    return false;
  }
  // Every pending name change is committed at once, whatever folder or entry is named.
  flushedNames_ = names_;
  pending_.clear();
  return true;
}

std::vector<std::string> FakeFileSystem::list(const std::string& folder) {
  (void)folder;
  FileError error;
  std::vector<std::string> out;
  // A failed or stopped listing gives an empty list with no error reported; otherwise the names
  // come sorted.
  if (begin("list", error)) {
    std::transform(names_.begin(), names_.end(), std::back_inserter(out),
                   [](const auto& entry) { return entry.first; });
  }
  return out;
}

bool FakeFileSystem::lockFolder(const std::string& folder, FileHandle& lock, FileError& error) {
  (void)folder;
  lock = kNoHandle;
  if (!begin("lockFolder", error)) {
    return false;
  }
  if (busy) {
    error = {FileError::Kind::Busy, 0};
    return false;
  }
  // Without lock support the call still succeeds, with kNoHandle and nothing marked as locked.
  if (hasLocks) {
    locked_ = true;
    lock = 1;
  }
  return true;
}

void FakeFileSystem::unlockFolder(FileHandle lock) {
  (void)lock;
  // This is read before begin() for the same reason as in close(): an unlock that is itself the
  // last allowed call still lets the lock go.
  const bool acts = !stopped();
  FileError ignored;
  (void)begin("unlockFolder", ignored);  // it lets the lock go, whatever it reports
  if (acts) {
    locked_ = false;
  }
}

FakeFileSystem::Folder FakeFileSystem::render(const Names& names, bool flushedBytes) const {
  Folder out;
  for (const auto& [name, node] : names) {
    switch (node.kind) {
      case Node::Kind::File: {
        // A link shows only its target's name, never that target's bytes.
        const Bytes& bytes = flushedBytes ? inodes_[node.inode].flushed : inodes_[node.inode].bytes;
        out[name] = std::string(bytes.begin(), bytes.end());
        break;
      }
      case Node::Kind::Link:
        out[name] = "-> " + node.target;
        break;
      case Node::Kind::Directory:
        out[name] = "<dir>";
        break;
      case Node::Kind::Fifo:
        out[name] = "<fifo>";
        break;
    }
  }
  return out;
}

FakeFileSystem::Folder FakeFileSystem::folder() const {
  return render(names_, false);
}

std::vector<FakeFileSystem::Folder> FakeFileSystem::afterPowerCut() const {
  std::vector<Folder> out;
  const std::size_t count = pending_.size();
  // There are 2^count folders, and bit i of `subset` says whether pending change i reached the
  // device. Changes are applied in the order they were made. With two pending changes the results
  // are: none, the first only, the second only, and both; subset 0 is the folder as at the last
  // flushFolder().
  for (std::size_t subset = 0; subset < (std::size_t{1} << count); ++subset) {
    Names names = flushedNames_;
    for (std::size_t i = 0; i < count; ++i) {
      if ((subset & (std::size_t{1} << i)) == 0) {
        continue;
      }
      apply(pending_[i], names);
    }
    out.push_back(render(names, true));
  }
  return out;
}
