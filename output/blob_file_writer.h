// Replaces a group of files together: the public and the private key file of
// one key pair, or a single file. Afterwards every file of the group holds its
// new bytes, or every one holds what it held before; the one exception is a
// crash between the renames, below.
//
// How a group is replaced:
//  - Make a BlobFileWriter with the files, in the order in which they go into
//    place (a key pair's public file first), all in one folder.
//  - stage() each file's bytes, in that order. The first stage() decides, for
//    every file of the group and before any byte is written, how it can be
//    replaced. It takes the folder's lock and removes the temporaries that a
//    killed run left for these names (temporary_name.h). Each file then gets a
//    temporary beside it, created exclusively, never through a link, with the
//    file's access from the start. Where the folder takes no new file but the
//    file itself can be written (or, on Windows, where another process holds
//    it open), it is kept to be written in place.
//    Anything else at a name (a directory, a dangling link, a file that cannot
//    be read) refuses the whole group. A staged file's bytes go into its
//    temporary and are flushed to the device at once.
//  - commit() first writes the files kept for writing in place: each written
//    over from its start and flushed, never emptied first. Then it renames
//    each temporary over its name, in order, flushing the folder after each
//    rename; before each rename, the file it replaces gets a second name (a
//    hard link, temporary_name.h) so that the rename can be undone. Last, a
//    file written in place that was longer is cut to its new length. When it
//    returns, every file it reports written is on stable storage.
//  - Any failure it sees (a write, a rename, a folder's flush, a cut) puts
//    every file of the group back as it was: the renames undone from their
//    second names, the files written in place given back exactly the bytes
//    that were written over, and their length. Only a file that cannot be put
//    back is reported new: a rename over a file on a file system without hard
//    links, which then stays new.
//  - A group that is never committed leaves every file as it was, and its
//    temporaries are removed: also when the writer is destroyed early, and
//    when a signal ends the process (signal_cleanup.h).
//  - A crash between two renames leaves the files renamed so far new and the
//    rest former: for a key pair, the new public key beside the former private
//    key, whose public half can always be derived again from it.
//  - A file written in place is not replaced atomically: a crash during its
//    write can leave it part new, part former.
// The lock is held from the first stage() until commit() or abandon() ends.
// Key bytes kept for a write in place, and the former bytes kept to restore
// one, are wiped once used.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output/file_system.h"

struct WriteResult {
  bool written = false;
  // When not written, why: the system's text for the call that failed, or
  // the writer's own where it refused.
  std::string reason;
};

class BlobFileWriter {
 public:
  struct File {
    std::string name;
    FileAccess access;
  };

  BlobFileWriter(FileSystem& files, std::vector<File> group);
  ~BlobFileWriter();
  BlobFileWriter(const BlobFileWriter&) = delete;
  BlobFileWriter& operator=(const BlobFileWriter&) = delete;

  // Stages the bytes of file `index`; the files are staged in order.
  void stage(std::size_t index, std::span<const std::uint8_t> bytes);

  // Puts the staged group in place. One result a file, in order.
  std::vector<WriteResult> commit();

  // Gives the group up: every file stays as it was. One result for each file
  // staged so far, in order.
  std::vector<WriteResult> abandon();

 private:
  struct Slot;
  void plan();
  void planSlot(Slot& slot);
  void openInPlace(Slot& slot);
  bool writeInPlace();
  bool cutInPlace();
  void restoreInPlace();
  bool renameIntoPlace(Slot& slot, FileError& error);
  void undoRenames();
  void release();
  std::vector<WriteResult> results(std::size_t count) const;

  FileSystem& files_;
  std::string folder_;
  std::vector<Slot> slots_;
  FileHandle lock_ = kNoHandle;
  bool planned_ = false;
  bool failed_ = false;
  bool finished_ = false;
};

// One file replaced on its own, by the rules above.
WriteResult writeBlobFile(FileSystem& files, const std::string& fileName,
                          std::span<const std::uint8_t> bytes, FileAccess access);
