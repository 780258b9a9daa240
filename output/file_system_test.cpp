// The system's file system where it is the same on every platform.
#include "output/file_system.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/support/temp_dir.h"

namespace {

// One run holds a folder's lock; another (here a thread: a Windows mutex is
// its holder thread's), with no patience, is told at once that the folder is
// busy. Once let go, the lock can be had again.
TEST(SystemFileSystem, FolderLockWaitsThenReportsBusy) {
  TempDir dir;
  SystemFileSystem first;
  SystemFileSystem patient(0);  // asks once: held, it is busy at once
  FileHandle held = kNoHandle;
  FileError error;
  ASSERT_TRUE(first.lockFolder(dir.path().string(), held, error));
  ASSERT_NE(held, kNoHandle);

  const auto tryLock = [&] {
    FileHandle other = kNoHandle;
    FileError otherError;
    const bool locked = patient.lockFolder(dir.path().string(), other, otherError);
    if (locked && other != kNoHandle) {
      patient.unlockFolder(other);
    }
    return locked ? FileError::Kind::System : otherError.kind;
  };
  FileError::Kind whileHeld = FileError::Kind::System;
  std::thread([&] { whileHeld = tryLock(); }).join();
  EXPECT_EQ(whileHeld, FileError::Kind::Busy);

  first.unlockFolder(held);
  FileError::Kind afterwards = FileError::Kind::Busy;
  std::thread([&] { afterwards = tryLock(); }).join();
  EXPECT_EQ(afterwards, FileError::Kind::System) << "the lock could not be had again";
}

}  // namespace
