#include "output/blob_file_writer.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "output/temporary_name.h"

namespace {

// Of a file written in place, the bytes that the new ones go over are kept
// to give them back; of its rest, up to this size, so that it can be given
// back whole even after it was cut. Key blobs are a few kilobytes.
constexpr std::size_t kWholeRestoreLimit = 1 << 20;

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
  bool formerExists = false;  // a file or a link stands at the name
  std::string temporary;      // while it exists
  std::string backup;         // the former file's second name, while it exists
  FileHandle handle = kNoHandle;
  bool staged = false;
  bool written = false;  // renamed into place, or written in place
  bool hasError = false;
  FileError error;
  // For a write in place: the new bytes; the former length and the former
  // bytes from the start (at least as many as the new bytes go over); how
  // many new bytes reached the file; whether it was cut to the new length.
  SecretBytes newBytes;
  SecretBytes formerBytes;
  std::uint64_t formerLength = 0;
  std::size_t overwritten = 0;
  bool cut = false;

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
      break;
    case EntryKind::File:
    case EntryKind::LinkToFile:
      slot.formerExists = true;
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
  std::size_t written = 0;
  const bool staged =
      files_.writeAll(slot.handle, bytes, written, error) && files_.flush(slot.handle, error);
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
    // Written over, never emptied first: what a failure leaves can be given
    // back from the bytes kept here, and it fits where the new bytes did.
    if (!files_.readStart(slot.handle, std::max(slot.newBytes.size(), kWholeRestoreLimit),
                          slot.formerBytes, slot.formerLength, error)) {
      slot.fail(error);
      return false;
    }
    slot.written = true;  // from here, its former bytes are gone until given back
    const bool wrote = files_.writeAll(slot.handle, slot.newBytes, slot.overwritten, error) &&
                       files_.flush(slot.handle, error);
    if (!wrote) {
      slot.fail(error);
      return false;
    }
  }
  return true;
}

bool BlobFileWriter::cutInPlace() {
  for (Slot& slot : slots_) {
    if (slot.method != Method::InPlace || slot.formerLength <= slot.newBytes.size()) {
      continue;
    }
    FileError error;
    slot.cut = true;
    if (!files_.truncate(slot.handle, slot.newBytes.size(), error) ||
        !files_.flush(slot.handle, error)) {
      slot.fail(error);
      return false;
    }
  }
  return true;
}

void BlobFileWriter::restoreInPlace() {
  for (Slot& slot : slots_) {
    if (slot.method != Method::InPlace || !slot.written) {
      continue;
    }
    // Exactly the bytes that were written over; after a cut, the whole
    // former file where it was kept.
    const bool whole = slot.cut && slot.formerBytes.size() == slot.formerLength;
    const std::size_t count =
        whole ? slot.formerBytes.size() : std::min(slot.overwritten, slot.formerBytes.size());
    FileError ignored;  // if even this fails, nothing more can be done
    std::size_t written = 0;
    if ((count == 0 ||
         files_.writeAll(slot.handle, {slot.formerBytes.data(), count}, written, ignored)) &&
        files_.truncate(slot.handle, slot.formerLength, ignored) &&
        files_.flush(slot.handle, ignored)) {
      slot.written = false;
    }
  }
}

bool BlobFileWriter::renameIntoPlace(Slot& slot, FileError& error) {
  // The former file keeps a second name until the group is in place, so that
  // the rename can be undone. Without hard links, it cannot be.
  if (slot.formerExists) {
    FileError ignored;
    if (!files_.keepFormer(slot.file.name, folder_, slot.leaf, slot.backup, ignored)) {
      slot.backup.clear();
    }
  }
  if (!files_.rename(slot.temporary, slot.file.name, error)) {
    return false;
  }
  slot.temporary.clear();
  slot.written = true;
  // Each rename is on the device before the next one is made, so that no
  // later rename can outlast it in a power cut.
  return files_.flushFolder(folder_, slot.file.name, error);
}

void BlobFileWriter::undoRenames() {
  bool undone = false;
  for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) {
    if (slot->method != Method::Rename || !slot->written) {
      continue;
    }
    FileError ignored;  // a file that cannot be put back stays new, and is reported so
    if (!slot->backup.empty() ? files_.rename(slot->backup, slot->file.name, ignored)
                              : !slot->formerExists && files_.remove(slot->file.name, ignored)) {
      slot->backup.clear();
      slot->written = false;
      undone = true;
    }
  }
  if (undone) {
    FileError ignored;  // the flush that failed may fail again: nothing more to do
    (void)files_.flushFolder(folder_, slots_.front().file.name, ignored);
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
  for (Slot& slot : slots_) {
    if (slot.method != Method::Rename) {
      continue;
    }
    FileError error;
    if (!renameIntoPlace(slot, error)) {
      slot.fail(error);
      failed_ = true;
      break;
    }
  }
  if (failed_ || !cutInPlace()) {
    // Every file goes back to what it was: the renames are undone, the files
    // written in place given their former bytes.
    failed_ = true;
    undoRenames();
    restoreInPlace();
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
    if (!slot.backup.empty()) {
      (void)files_.remove(slot.backup, ignored);
      slot.backup.clear();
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
    // A renamed file that could not be put back is new, whatever failed; a
    // file written in place that could not be given back is neither.
    if (slot.written && !(slot.method == Method::InPlace && slot.hasError)) {
      out.push_back({true, {}});
    } else if (slot.hasError) {
      out.push_back({false, fileErrorText(slot.error)});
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
