#include "output/blob_file_writer.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "output/temporary_name.h"

namespace {

// The former content of a file written in place is kept to restore it only
// up to this size; key blobs are a few kilobytes.
constexpr std::size_t kRestoreLimit = 1 << 20;

enum class Method { Undecided, Rename, InPlace };

std::string folderOf(const std::string& name) {
  const std::string folder = std::filesystem::path(name).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string leafOf(const std::string& name) {
  return std::filesystem::path(name).filename().string();
}

std::string inFolder(const std::string& folder, const std::string& leaf) {
  return (std::filesystem::path(folder) / leaf).string();
}

}  // namespace

struct BlobFileWriter::Slot {
  File file;
  std::string leaf;
  Method method = Method::Undecided;
  std::string temporary;  // while it exists
  FileHandle handle = kNoHandle;
  bool staged = false;
  bool written = false;  // renamed into place, or written in place
  bool hasError = false;
  FileError error;
  SecretBytes newBytes;     // for a write in place
  SecretBytes formerBytes;  // to restore a write in place
  bool canRestore = false;

  void fail(const FileError& why) {
    if (!hasError) {
      hasError = true;
      error = why;
    }
  }
};

BlobFileWriter::BlobFileWriter(FileSystem& files, std::vector<File> group)
    : files_(files), folder_(group.empty() ? "." : folderOf(group.front().name)) {
  slots_.resize(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    slots_[i].leaf = leafOf(group[i].name);
    slots_[i].file = std::move(group[i]);
  }
}

BlobFileWriter::~BlobFileWriter() {
  release();
}

void BlobFileWriter::plan() {
  planned_ = true;
  FileError error;
  if (!files_.lockFolder(folder_, lock_, error)) {
    for (Slot& slot : slots_) {
      slot.fail(error);
    }
    failed_ = true;
    return;
  }
  // Under the lock every temporary of ours is a leftover: a run that is
  // still going holds the lock while its temporaries exist. Without locks,
  // another run's may be live, and they are left alone.
  if (lock_ != kNoHandle) {
    for (const std::string& name : files_.list(folder_)) {
      for (const Slot& slot : slots_) {
        if (isTemporaryOf(name, slot.leaf)) {
          FileError ignored;  // one that cannot be removed does no harm
          (void)files_.remove(inFolder(folder_, name), ignored);
        }
      }
    }
  }
  for (Slot& slot : slots_) {
    planSlot(slot);
    failed_ = failed_ || slot.hasError;
  }
  if (failed_) {
    release();  // nothing was written: the group stays as it was
  }
}

void BlobFileWriter::planSlot(Slot& slot) {
  const Entry entry = files_.inspect(slot.file.name);
  switch (entry.kind) {
    case EntryKind::Refused:
      slot.fail(entry.error);
      return;
    case EntryKind::FileInUse:
      openInPlace(slot);
      return;
    case EntryKind::Absent:
    case EntryKind::File:
    case EntryKind::LinkToFile:
      break;
  }
  FileError error;
  switch (files_.createTemporary(folder_, slot.leaf, slot.file.access, slot.temporary, slot.handle,
                                 error)) {
    case Creation::Created:
      slot.method = Method::Rename;
      return;
    case Creation::FolderRefuses:
      slot.temporary.clear();
      // Only a file of its own can be written in place: never a link's target.
      if (entry.kind == EntryKind::File) {
        openInPlace(slot);
      } else {
        slot.fail(error);
      }
      return;
    case Creation::Failed:
      slot.temporary.clear();
      slot.fail(error);
      return;
  }
}

void BlobFileWriter::openInPlace(Slot& slot) {
  FileError error;
  if (!files_.openInPlace(slot.file.name, slot.file.access, slot.handle, error)) {
    slot.handle = kNoHandle;
    slot.fail(error);
    return;
  }
  slot.method = Method::InPlace;
  FileError ignored;  // without its former bytes, a failed write leaves the file empty
  slot.canRestore = files_.readAll(slot.handle, kRestoreLimit, slot.formerBytes, ignored);
}

void BlobFileWriter::stage(std::size_t index, std::span<const std::uint8_t> bytes) {
  if (!planned_) {
    plan();
  }
  Slot& slot = slots_.at(index);
  slot.staged = true;
  if (failed_) {
    return;
  }
  FileError error;
  if (slot.method == Method::InPlace) {
    slot.newBytes.assign(bytes.begin(), bytes.end());
    return;
  }
  const bool staged =
      files_.writeAll(slot.handle, bytes, error) && files_.flush(slot.handle, error);
  // Closed either way, so that a failure leaves nothing open.
  FileError closing;
  const bool closed = files_.close(slot.handle, closing);
  slot.handle = kNoHandle;
  if (!staged || !closed) {
    slot.fail(staged ? closing : error);
    failed_ = true;
    release();
  }
}

bool BlobFileWriter::writeInPlace() {
  for (Slot& slot : slots_) {
    if (slot.method != Method::InPlace) {
      continue;
    }
    FileError error;
    // Emptied first, so that the new bytes never lie over old ones.
    if (!files_.truncate(slot.handle, 0, error) ||
        !files_.writeAll(slot.handle, slot.newBytes, error) || !files_.flush(slot.handle, error)) {
      slot.fail(error);
      slot.written = true;  // its former bytes are gone until restored
      return false;
    }
    slot.written = true;
    slot.newBytes = SecretBytes();
  }
  return true;
}

void BlobFileWriter::restoreInPlace() {
  for (Slot& slot : slots_) {
    if (slot.method != Method::InPlace || !slot.written) {
      continue;
    }
    FileError ignored;  // if even this fails, nothing more can be done
    if (!slot.canRestore) {
      (void)files_.truncate(slot.handle, 0, ignored);  // never part of the new bytes
    } else if (files_.truncate(slot.handle, 0, ignored) &&
               files_.writeAll(slot.handle, slot.formerBytes, ignored)) {
      (void)files_.flush(slot.handle, ignored);
    }
    slot.written = false;
  }
}

std::vector<WriteResult> BlobFileWriter::commit() {
  if (!planned_) {
    plan();
  }
  for (const Slot& slot : slots_) {
    failed_ = failed_ || !slot.staged;
  }
  if (failed_ || !writeInPlace()) {
    failed_ = true;
    restoreInPlace();
    release();
    return results(slots_.size());
  }
  bool renamed = false;
  for (Slot& slot : slots_) {
    if (slot.method != Method::Rename) {
      continue;
    }
    FileError error;
    if (!files_.rename(slot.temporary, slot.file.name, error)) {
      slot.fail(error);
      failed_ = true;
      // Before the first rename, the group can still be kept as it was.
      if (!renamed) {
        restoreInPlace();
      }
      break;
    }
    renamed = true;
    slot.temporary.clear();
    slot.written = true;
    // Each rename is on the device before the next one is made, so that no
    // later rename can outlast it in a power cut.
    if (!files_.flushFolder(folder_, error)) {
      slot.fail(error);
    }
  }
  release();
  return results(slots_.size());
}

std::vector<WriteResult> BlobFileWriter::abandon() {
  std::size_t staged = 0;
  while (staged < slots_.size() && slots_[staged].staged) {
    ++staged;
  }
  failed_ = true;
  release();
  return results(staged);
}

void BlobFileWriter::release() {
  if (finished_) {
    return;
  }
  finished_ = true;
  for (Slot& slot : slots_) {
    FileError ignored;  // a file or temporary left over is removed by the next run
    if (slot.handle != kNoHandle) {
      (void)files_.close(slot.handle, ignored);
      slot.handle = kNoHandle;
    }
    if (!slot.temporary.empty()) {
      (void)files_.remove(slot.temporary, ignored);
      slot.temporary.clear();
    }
    slot.newBytes = SecretBytes();
    slot.formerBytes = SecretBytes();
  }
  if (lock_ != kNoHandle) {
    files_.unlockFolder(lock_);
    lock_ = kNoHandle;
  }
}

std::vector<WriteResult> BlobFileWriter::results(std::size_t count) const {
  // A file kept as it was names the one it was kept for: the first that
  // failed, or, in a group given up, the first that never came.
  auto cause =
      std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.hasError; });
  if (cause == slots_.end()) {
    cause =
        std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return !slot.staged; });
  }
  std::vector<WriteResult> out;
  for (std::size_t i = 0; i < count; ++i) {
    const Slot& slot = slots_[i];
    if (slot.hasError) {
      out.push_back({false, fileErrorText(slot.error)});
    } else if (slot.written) {
      out.push_back({true, {}});
    } else {
      out.push_back(
          {false, "kept as it was, to match " + (cause != slots_.end() ? cause->leaf : slot.leaf)});
    }
  }
  return out;
}

WriteResult writeBlobFile(FileSystem& files, const std::string& fileName,
                          std::span<const std::uint8_t> bytes, FileAccess access) {
  BlobFileWriter writer(files, {{fileName, access}});
  writer.stage(0, bytes);
  return writer.commit().front();
}
