#include "output/blob_file_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "output/temporary_name.h"
#include "testing/fakes/fake_file_system.h"

namespace {

using Folder = FakeFileSystem::Folder;
using Bytes = FakeFileSystem::Bytes;

const char* const kPublic = "RSAPublicKey.dat";
const char* const kPrivate = "RSAPrivateKey.dat";

Bytes bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// Replaces the pair with "new public" and "new private" (the round's number
// after them, so that each round's keys differ).
std::vector<WriteResult> replacePair(FakeFileSystem& files, int round = 1) {
  BlobFileWriter writer(files, {{kPublic, FileAccess::Public}, {kPrivate, FileAccess::Private}});
  writer.stage(0, bytesOf("new public " + std::to_string(round)));
  writer.stage(1, bytesOf("new private " + std::to_string(round)));
  return writer.commit();
}

Folder pairFolder(const std::string& publicContent, const std::string& privateContent) {
  return {{kPublic, publicContent}, {kPrivate, privateContent}};
}

const Folder kFormer = pairFolder("former public", "former private");
const Folder kNew = pairFolder("new public 1", "new private 1");

void putFormer(FakeFileSystem& files) {
  files.putFile(kPublic, bytesOf("former public"));
  files.putFile(kPrivate, bytesOf("former private"));
}

std::vector<std::string> reasons(const std::vector<WriteResult>& results) {
  std::vector<std::string> out;
  for (const WriteResult& result : results) {
    EXPECT_EQ(result.written, result.reason.empty()) << result.reason;
    out.push_back(result.written ? "written" : result.reason);
  }
  return out;
}

const std::vector<std::string> kBothWritten = {"written", "written"};

TEST(BlobFileWriter, ReplacesWhateverFilesWereThere) {
  const struct {
    const char* what;
    void (*before)(FakeFileSystem&);
  } cases[] = {
      {"no files", [](FakeFileSystem&) {}},
      {"former files", putFormer},
      {"longer and shorter files",
       [](FakeFileSystem& files) {
         files.putFile(kPublic, Bytes(4000, 'x'));
         files.putFile(kPrivate, Bytes(3, 'x'));
       }},
      {"links to files: the links are replaced, the targets untouched",
       [](FakeFileSystem& files) {
         files.putFile("target", bytesOf("target"));
         files.putLink(kPublic, "target");
         files.putLink(kPrivate, "target");
       }},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    c.before(files);
    const Folder before = files.folder();

    EXPECT_EQ(reasons(replacePair(files)), kBothWritten) << c.what;

    Folder expected = before;
    expected[kPublic] = "new public 1";
    expected[kPrivate] = "new private 1";
    EXPECT_EQ(files.folder(), expected) << c.what << ": no temporary is left";
    EXPECT_FALSE(files.isPrivate(kPublic)) << c.what;
    EXPECT_TRUE(files.isPrivate(kPrivate)) << c.what;
    EXPECT_FALSE(files.locked()) << c.what;
    EXPECT_EQ(files.openFiles(), 0u) << c.what;
  }
}

// Bytes of any value reach the file unchanged, an empty blob gives an empty
// file, and a second replacement replaces the first.
TEST(BlobFileWriter, WritesExactlyTheBytes) {
  FakeFileSystem files;
  const Bytes binary = {0, 10, 13, 26, 13, 10, 10, 0, 26, 255, 13};
  EXPECT_TRUE(writeBlobFile(files, kPublic, binary, FileAccess::Public).written);
  EXPECT_EQ(files.folder()[kPublic], std::string(binary.begin(), binary.end()));
  EXPECT_TRUE(writeBlobFile(files, kPublic, {}, FileAccess::Public).written);
  EXPECT_EQ(files.folder(), Folder({{kPublic, ""}}));
}

// Anything at either name that is not a file to replace keeps both files as
// they were, and each says why.
TEST(BlobFileWriter, WhatIsNeverReplacedKeepsThePair) {
  const std::string kKeptForPrivate = "kept as it was, to match RSAPrivateKey.dat";
  const std::string kKeptForPublic = "kept as it was, to match RSAPublicKey.dat";
  const struct {
    const char* what;
    void (*put)(FakeFileSystem&);
    std::vector<std::string> reasons;
  } cases[] = {
      {"a directory",
       [](FakeFileSystem& f) { f.putDirectory(kPrivate); },
       {kKeptForPrivate, fileErrorText(FileError::system(21))}},
      {"a FIFO",
       [](FakeFileSystem& f) { f.putFifo(kPrivate); },
       {kKeptForPrivate, "not a regular file"}},
      {"a dangling link",
       [](FakeFileSystem& f) { f.putLink(kPublic, "nowhere"); },
       {"a symbolic link is in its place", kKeptForPublic}},
      {"a link to a directory",
       [](FakeFileSystem& f) {
         f.putDirectory("somewhere");
         f.putLink(kPrivate, "somewhere");
       },
       {kKeptForPrivate, "a symbolic link is in its place"}},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    putFormer(files);
    c.put(files);
    const Folder before = files.folder();

    EXPECT_EQ(reasons(replacePair(files)), c.reasons) << c.what;
    EXPECT_EQ(files.folder(), before) << c.what;
    EXPECT_FALSE(files.locked()) << c.what;
  }
}

// Each call of a replacement made to fail in turn, chosen by its position in
// the sequence, so that the second of two calls of one name fails too: the
// pair is its former pair or its new pair, never a mix, and the report is
// true to the bytes: a file reported written is new, any other is as it was.
// Nothing is left open or locked; a temporary is left only where its own
// removal failed, for the next run to remove.
TEST(BlobFileWriter, AnyFailingCallKeepsTheFormerPairOrGivesTheNew) {
  for (const bool hasHardLinks : {true, false}) {
    FakeFileSystem probe;
    putFormer(probe);
    probe.hasHardLinks = hasHardLinks;
    (void)replacePair(probe);
    const std::vector<std::string> sequence = probe.calls;
    ASSERT_GT(sequence.size(), 10u);

    for (std::size_t i = 0; i < sequence.size(); ++i) {
      FakeFileSystem files;
      putFormer(files);
      files.hasHardLinks = hasHardLinks;
      files.failAt = i + 1;
      const std::vector<WriteResult> results = replacePair(files);
      const std::string what = std::string(hasHardLinks ? "" : "without hard links, ") +
                               "failing call " + std::to_string(i + 1) + ": " + sequence[i];

      Folder after = files.folder();
      std::erase_if(after, [&](const auto& entry) {
        const bool leftover =
            isTemporaryOf(entry.first, kPublic) || isTemporaryOf(entry.first, kPrivate);
        EXPECT_TRUE(!leftover || sequence[i].starts_with("remove")) << what << ": " << entry.first;
        return leftover;
      });
      const std::string formerOrNew[2][2] = {{"former public", "new public 1"},
                                             {"former private", "new private 1"}};
      const char* const names[2] = {kPublic, kPrivate};
      for (std::size_t f = 0; f < 2; ++f) {
        EXPECT_EQ(after[names[f]], formerOrNew[f][results[f].written ? 1 : 0])
            << what << ": " << names[f] << " is not what the report says";
      }
      // Without hard links a rename cannot be undone: the one exception.
      const bool cannotUndo = !hasHardLinks && (sequence[i].starts_with("rename RSAPrivateKey") ||
                                                sequence[i] == "flushFolder");
      if (!cannotUndo) {
        EXPECT_TRUE(after == kFormer || after == kNew) << what;
      }
      EXPECT_FALSE(files.locked()) << what;
      EXPECT_EQ(files.openFiles(), 0u) << what;
    }
  }
}

// The pair's second rename fails (an immutable file, a sticky folder, a file
// mounted over), or a folder's flush fails after a rename: both files stand
// as they were, byte for byte, and both are reported, the cause with its
// reason.
TEST(BlobFileWriter, FailureAfterTheFirstRenameUndoesIt) {
  const std::string io = systemErrorText(FakeFileSystem::kIoError);
  const struct {
    const char* what;
    std::string failing;
    std::size_t occurrence;  // of the failing call, 1 for its first
    std::vector<std::string> reasons;
  } cases[] = {
      {"second rename",
       "rename " + temporaryName(kPrivate, 1) + " " + kPrivate,
       1,
       {"kept as it was, to match RSAPrivateKey.dat", io}},
      {"first flush", "flushFolder", 1, {io, "kept as it was, to match RSAPublicKey.dat"}},
      {"second flush", "flushFolder", 2, {"kept as it was, to match RSAPrivateKey.dat", io}},
  };
  for (const bool formerFiles : {true, false}) {
    for (const auto& c : cases) {
      FakeFileSystem probe;
      if (formerFiles) {
        putFormer(probe);
      }
      (void)replacePair(probe);
      std::size_t position = 0;
      for (std::size_t seen = 0; position < probe.calls.size(); ++position) {
        if (probe.calls[position] == c.failing && ++seen == c.occurrence) {
          break;
        }
      }
      ASSERT_LT(position, probe.calls.size()) << c.what;

      FakeFileSystem files;
      if (formerFiles) {
        putFormer(files);
      }
      files.failAt = position + 1;
      const std::string what = std::string(c.what) + (formerFiles ? "" : ", no former files");

      EXPECT_EQ(reasons(replacePair(files)), c.reasons) << what;
      EXPECT_EQ(files.folder(), formerFiles ? kFormer : Folder()) << what;
      for (const Folder& cut : files.afterPowerCut()) {
        EXPECT_TRUE(cut.contains(kPrivate) ? cut.at(kPrivate) == "former private" : !formerFiles)
            << what << ": the new private key never outlasts a power cut here";
      }
    }
  }
}

// A file written in place over a larger or smaller former file: on success
// it holds the new bytes alone; when the write fails part-way, or its
// partner's rename fails after it was written, it is given back exactly its
// former bytes.
TEST(BlobFileWriter, InPlaceWriteIsGivenBackExactly) {
  const std::string io = systemErrorText(FakeFileSystem::kIoError);
  for (const std::size_t formerSize : {3u, 4000u}) {
    const Bytes former(formerSize, 'f');
    const struct {
      const char* what;
      std::optional<std::size_t> space;  // the device's room
      const char* failing;
      bool written;
    } cases[] = {
        {"the write succeeds", std::nullopt, nullptr, true},
        {"the device fills part-way", 4u, nullptr, false},
        {"the partner's rename fails", std::nullopt, "rename RSAPrivateKey.dat", false},
        {"the cut fails", std::nullopt, "truncate RSAPublicKey.dat", false},
    };
    for (const auto& c : cases) {
      FakeFileSystem files;
      files.putFile(kPublic, former);
      files.inUse = {kPublic};
      files.spaceLeft = c.space;
      if (c.failing != nullptr) {
        files.failures[c.failing] = FileError::system(FakeFileSystem::kIoError);
      }
      const auto results = replacePair(files);
      const std::string what = std::string(c.what) + ", former size " + std::to_string(formerSize);
      if (c.failing != nullptr && std::string(c.failing).starts_with("truncate") &&
          formerSize <= std::string("new public 1").size()) {
        // Nothing to cut: written.
        EXPECT_TRUE(results[0].written) << what;
        continue;
      }
      EXPECT_EQ(results[0].written, c.written) << what;
      EXPECT_EQ(results[1].written, c.written) << what;
      EXPECT_EQ(files.folder()[kPublic],
                c.written ? "new public 1" : std::string(former.begin(), former.end()))
          << what;
      EXPECT_EQ(files.folder().contains(kPrivate), c.written) << what;
    }
  }
}

// The world stopped after each call, as by a crash or a power cut. What a
// reader finds is the former pair or the new pair, except between the two
// renames: the new public key beside the former private key. What a power cut
// leaves is one of these too, with the same one window, which closes when the
// folder is flushed after the second rename. The next run removes the
// temporaries left over and replaces the pair.
TEST(BlobFileWriter, CrashAtEachPointLeavesAWholePair) {
  FakeFileSystem probe;
  putFormer(probe);
  (void)replacePair(probe);
  const std::vector<std::string> sequence = probe.calls;
  const auto at = [&](const std::string& call) {
    return static_cast<std::size_t>(std::find(sequence.begin(), sequence.end(), call) -
                                    sequence.begin()) +
           1;
  };
  const std::size_t firstRename =
      at("rename " + temporaryName(kPublic, 0) + " " + kPublic);  // the fake's first temporary
  const std::size_t secondRename = at("rename " + temporaryName(kPrivate, 1) + " " + kPrivate);
  const std::size_t secondFlush = secondRename + 1;
  ASSERT_EQ(sequence.at(secondFlush - 1), "flushFolder");

  const Folder kMixed = pairFolder("new public 1", "former private");
  const auto pairOf = [](const Folder& folder) {
    return pairFolder(folder.contains(kPublic) ? folder.at(kPublic) : "(none)",
                      folder.contains(kPrivate) ? folder.at(kPrivate) : "(none)");
  };
  for (std::size_t stop = 0; stop <= sequence.size(); ++stop) {
    FakeFileSystem files;
    putFormer(files);
    files.stopAfter = stop;
    (void)replacePair(files);
    const std::string what = "stopped after call " + std::to_string(stop);

    const Folder seen = pairOf(files.folder());
    if (stop >= firstRename && stop < secondRename) {
      EXPECT_EQ(seen, kMixed) << what << ": between the renames";
    } else {
      EXPECT_EQ(seen, stop < firstRename ? kFormer : kNew) << what;
    }
    for (const Folder& cut : files.afterPowerCut()) {
      const Folder kept = pairOf(cut);
      if (kept == kMixed) {
        EXPECT_TRUE(stop >= firstRename && stop < secondFlush) << what << ", power cut: mixed";
      } else {
        EXPECT_TRUE(kept == kFormer || kept == kNew)
            << what << ", power cut: " << kept.at(kPublic) << " / " << kept.at(kPrivate);
      }
    }

    // The next run, in what the crash left.
    files.stopAfter.reset();
    EXPECT_EQ(reasons(replacePair(files, 2)), kBothWritten) << what;
    EXPECT_EQ(files.folder(), pairFolder("new public 2", "new private 2"))
        << what << ": the next run removes what was left";
  }
}

// A folder that takes no new file: a file that can be written is written in
// place. Either both files can be, or neither is touched; a write that fails
// gives every file of the pair its former bytes back.
TEST(BlobFileWriter, InPlaceWhereTheFolderTakesNoNewFile) {
  const struct {
    const char* what;
    std::set<std::string> unwritable;
    std::string failing;  // a call that fails
    Folder after;
    std::vector<std::string> reasons;
  } cases[] = {
      {"both writable", {}, "", kNew, kBothWritten},
      {"private file read-only",
       {kPrivate},
       "",
       kFormer,
       {"kept as it was, to match RSAPrivateKey.dat", systemErrorText(FakeFileSystem::kDenied)}},
      {"the private write fails",
       {},
       "writeAll RSAPrivateKey.dat",
       kFormer,
       {"kept as it was, to match RSAPrivateKey.dat", systemErrorText(FakeFileSystem::kIoError)}},
      {"the public cut fails",
       {},
       "truncate RSAPublicKey.dat",
       kFormer,
       {systemErrorText(FakeFileSystem::kIoError), "kept as it was, to match RSAPublicKey.dat"}},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    putFormer(files);
    files.folderRefusesNewFiles = true;
    files.unwritable = c.unwritable;
    if (!c.failing.empty()) {
      files.failures[c.failing] = FileError::system(FakeFileSystem::kIoError);
    }

    EXPECT_EQ(reasons(replacePair(files)), c.reasons) << c.what;
    EXPECT_EQ(files.folder(), c.after) << c.what;
    EXPECT_EQ(files.isPrivate(kPrivate), c.unwritable.empty()) << c.what << ": made private";
  }

  // A name with no file: nothing to write in place.
  FakeFileSystem files;
  files.putFile(kPublic, bytesOf("former public"));
  files.folderRefusesNewFiles = true;
  EXPECT_EQ(reasons(replacePair(files)),
            std::vector<std::string>({"kept as it was, to match RSAPrivateKey.dat",
                                      systemErrorText(FakeFileSystem::kDenied)}));
  EXPECT_EQ(files.folder(), Folder({{kPublic, "former public"}}));
}

// A file held open without delete sharing (Windows) is written in place, last;
// its partner is staged first and renamed only if that write succeeded.
TEST(BlobFileWriter, FileInUseIsWrittenInPlaceBeforeItsPartnerIsRenamed) {
  for (const bool writeFails : {false, true}) {
    FakeFileSystem files;
    putFormer(files);
    files.inUse = {kPrivate};
    if (writeFails) {
      files.failures["writeAll RSAPrivateKey.dat"] = FileError::system(FakeFileSystem::kIoError);
    }

    const auto results = replacePair(files);

    EXPECT_EQ(files.folder(), writeFails ? kFormer : kNew);
    EXPECT_EQ(results[0].written, !writeFails);
    const auto write =
        std::find(files.calls.begin(), files.calls.end(), "writeAll RSAPrivateKey.dat");
    const auto rename = std::find_if(files.calls.begin(), files.calls.end(),
                                     [](const std::string& c) { return c.starts_with("rename"); });
    EXPECT_LT(write, rename) << "the in-place write comes before the rename";
  }
}

// On a full device the temporary cannot be written: the former files stay
// byte for byte, whichever of the two fails.
TEST(BlobFileWriter, FullDeviceKeepsTheFormerPair) {
  for (const std::size_t space : {0u, 5u, 12u, 20u}) {
    FakeFileSystem files;
    putFormer(files);
    files.spaceLeft = space;

    const auto results = replacePair(files);

    EXPECT_EQ(files.folder(), kFormer) << space << " bytes left";
    const std::string full = systemErrorText(FakeFileSystem::kNoSpace);
    EXPECT_TRUE(results[0].reason == full || results[1].reason == full) << space << " bytes left";
  }
}

TEST(BlobFileWriter, FolderBusyWithAnotherRunIsReported) {
  FakeFileSystem files;
  putFormer(files);
  files.busy = true;
  const std::string busy = "another run is writing key files in this folder";
  EXPECT_EQ(reasons(replacePair(files)), std::vector<std::string>({busy, busy}));
  EXPECT_EQ(files.folder(), kFormer);
}

// Leftovers are removed under the lock, only by their exact name pattern; on
// a file system without locks, they may be another run's and stay.
TEST(BlobFileWriter, RemovesLeftoverTemporariesOfItsOwnNamesOnly) {
  const std::vector<std::string> leftovers = {temporaryName(kPublic, 77),
                                              temporaryName(kPrivate, 12345)};
  const std::vector<std::string> others = {
      "RSAPrivateKey.dat.tarnwick-AAAAAA.tmp.bak", "RSAPrivateKey.dat.tarnwick-AAAA.tmp",
      "ECDSAPrivateKey.dat.tarnwick-AAAAAA.tmp", "x" + temporaryName(kPublic, 5),
      "RSAPrivateKey.dat.tarnwick-AA/AAA.tmp"};
  for (const bool hasLocks : {true, false}) {
    FakeFileSystem files;
    for (const std::string& name : leftovers) {
      files.putFile(name, bytesOf("left"));
    }
    for (const std::string& name : others) {
      files.putFile(name, bytesOf("other"));
    }
    files.hasLocks = hasLocks;

    EXPECT_EQ(reasons(replacePair(files)), kBothWritten);

    Folder expected = kNew;
    for (const std::string& name : others) {
      expected[name] = "other";
    }
    if (!hasLocks) {
      for (const std::string& name : leftovers) {
        expected[name] = "left";
      }
    }
    EXPECT_EQ(files.folder(), expected) << (hasLocks ? "with locks" : "without locks");
  }
}

// A pair given up after its public file was staged: the run's provider failed
// before the private blob came.
TEST(BlobFileWriter, AbandonedPairStaysAsItWas) {
  FakeFileSystem files;
  putFormer(files);
  std::vector<WriteResult> results;
  {
    BlobFileWriter writer(files, {{kPublic, FileAccess::Public}, {kPrivate, FileAccess::Private}});
    writer.stage(0, bytesOf("new public"));
    results = writer.abandon();
  }
  EXPECT_EQ(reasons(results),
            std::vector<std::string>({"kept as it was, to match RSAPrivateKey.dat"}));
  EXPECT_EQ(files.folder(), kFormer);
  EXPECT_FALSE(files.locked());

  // Destroyed without a word: the same.
  { BlobFileWriter(files, {{kPublic, FileAccess::Public}}).stage(0, bytesOf("x")); }
  EXPECT_EQ(files.folder(), kFormer);
}

TEST(TemporaryName, IsRecognisedByItsExactPattern) {
  EXPECT_EQ(temporaryName("RSAPrivateKey.dat", 0), "RSAPrivateKey.dat.tarnwick-AAAAAA.tmp");
  EXPECT_NE(temporaryName("a", 1), temporaryName("a", 2));
  const struct {
    const char* candidate;
    bool ours;
  } cases[] = {
      {"RSAPrivateKey.dat.tarnwick-x4Gq2Z.tmp", true},
      {"RSAPrivateKey.dat.tarnwick-x4Gq2.tmp", false},    // five characters
      {"RSAPrivateKey.dat.tarnwick-x4Gq2Zz.tmp", false},  // seven
      {"RSAPrivateKey.dat.tarnwick-x4G.2Z.tmp", false},   // not a letter or digit
      {"RSAPrivateKey.dat.tarnwick-x4Gq2Z.tmp~", false},
      {"RSAPublicKey.dat.tarnwick-x4Gq2Z.tmp", false},  // another file's
      {"xRSAPrivateKey.dat.tarnwick-x4Gq2Z.tmp", false},
      {"RSAPrivateKey.dat", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTemporaryOf(c.candidate, "RSAPrivateKey.dat"), c.ours) << c.candidate;
  }
  for (std::uint64_t random : {0ull, 1ull, 56800235583ull, ~0ull}) {
    EXPECT_TRUE(isTemporaryOf(temporaryName("ECDSAPublicKey.dat", random), "ECDSAPublicKey.dat"));
  }
}

TEST(FileErrorText, RefusalsOfOurOwnHaveTheirOwnWords) {
  const struct {
    FileError::Kind kind;
    const char* text;
  } cases[] = {
      {FileError::Kind::SymbolicLink, "a symbolic link is in its place"},
      {FileError::Kind::NotRegularFile, "not a regular file"},
      {FileError::Kind::NotPrivate, "could not be made private"},
      {FileError::Kind::Busy, "another run is writing key files in this folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileErrorText({c.kind, 5}), c.text);
  }
  EXPECT_EQ(fileErrorText(FileError::system(5)), systemErrorText(5));
  EXPECT_NE(systemErrorText(5), "");
}

}  // namespace
