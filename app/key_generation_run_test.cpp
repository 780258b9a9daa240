/*
 * Runs the key generation against a scripted platform and checks the console transcript, the order
 * of provider calls and renames, the handles released, the exit status and the folder left behind.
 * Parametrised cases fail each of the fourteen coded provider calls in turn. Other cases cover
 * success, files that cannot be written, a size query reporting zero and a clock that went back.
 * Every key file holds "former <name>" beforehand, so a kept file can be told from a replaced one.
 */
#include "app/key_generation_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/expected/expected_run.h"
#include "testing/fakes/scripted_platform.h"

namespace {

// The size query and the export of key file `i`'s blob, as the scripted
// provider logs them.
std::string sizeQuery(std::size_t i) {
  // Files 0 and 1 belong to K1, the RSA key, and files 2 and 3 to K2, so i / 2 + 1 gives the key
  // number: i = 3 gives K2.
  return "size K" + std::to_string(i / 2 + 1) + " " + keyFiles()[i].blobType + " 0 0";
}
std::string exportCall(std::size_t i) {
  // The export is logged with the file's expected size as its buffer length.
  return "export K" + std::to_string(i / 2 + 1) + " " + keyFiles()[i].blobType + " " +
         std::to_string(keyFiles()[i].size) + " 0";
}

// The run's fourteen coded calls, in order, as the scripted provider logs them.
const std::vector<std::string> kCodedCalls = {
    "open RSA '' 0",     "generate P1 3072 0", "finalize K1 0", sizeQuery(0),
    exportCall(0),       sizeQuery(1),         exportCall(1),   "open ECDSA_P256 '' 0",
    "generate P2 256 0", "finalize K2 0",      sizeQuery(2),    exportCall(2),
    sizeQuery(3),        exportCall(3),
};

std::string formerContent(const std::string& file) {
  return "former " + file;
}

class KeyGenerationRunTest : public ::testing::Test {
 protected:
  // Each key file holds something before the run.
  void SetUp() override {
    for (const std::string& file : keyFileNames()) {
      const std::string former = formerContent(file);
      script_.files.putFile(file, {former.begin(), former.end()});
    }
  }

  // Provider calls and the renames that put files in place, in order.
  std::vector<std::string> providerCallsAndRenames() const {
    std::vector<std::string> out;
    for (const std::string& event : script_.events) {
      if (event.starts_with("fs rename ")) {
        // Only the text after the last space, the rename's destination, is kept.
        out.push_back("rename " + event.substr(event.rfind(' ') + 1));
      } else if (event != "clock" && !event.starts_with("fs ") && !event.starts_with("title") &&
                 !event.starts_with("place") && !event.starts_with("wait")) {
        out.push_back(event);
      }
    }
    return out;
  }

  // The content of the folder when the files of the first `pairs` pairs are
  // new and the rest former: no temporary is left.
  FakeFileSystem::Folder folderWithNewPairs(int pairs) {
    FakeFileSystem::Folder folder;
    for (std::size_t i = 0; i < keyFileNames().size(); ++i) {
      const auto& exported = script_.exported[keyFiles()[i].blobType];
      // i / 2 is the pair of file i, so with pairs = 1 the RSA files get their exported blobs and
      // the ECDSA files keep their former content.
      folder[keyFileNames()[i]] = static_cast<int>(i / 2) < pairs
                                      ? std::string(exported.begin(), exported.end())
                                      : formerContent(keyFileNames()[i]);
    }
    return folder;
  }

  Script script_;
  const RunPlatform platform_ = scriptedPlatform(script_);
};

struct FailureCase {
  unsigned failAt;
  std::uint32_t status;
  const char* statusText;
  int blobsExported;                  // before the failure
  std::vector<std::string> releases;  // by the clean-up, in order
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << "failure at " << c.failAt;
}

class FailureAtEachCode : public KeyGenerationRunTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// A pair is replaced only when both of its blobs were exported: a failure in
// a job keeps both of its files as they were.
TEST_P(FailureAtEachCode, StopsReportsReleasesKeepsThePairAndExitsOne) {
  const FailureCase& c = GetParam();
  script_.failAt = c.failAt;
  script_.failStatus = static_cast<NTSTATUS>(c.status);

  EXPECT_EQ(runKeyGeneration(platform_), 1);

  std::vector<std::string> events;
  // Codes are 10 apart and index kCodedCalls as code / 10 - 1. For example, failAt 30 expects
  // RSA's open, generate and finalize, and the failing call itself is logged too.
  for (unsigned code = 10; code <= c.failAt; code += 10) {
    events.push_back(kCodedCalls[code / 10 - 1]);
    // When the failure comes after the RSA private export at 70, the RSA pair's renames and handle
    // releases have already happened before the ECDSA open.
    if (code == 70 && c.failAt > 70) {
      events.insert(events.end(), {"rename RSAPublicKey.dat", "rename RSAPrivateKey.dat",
                                   "close P1 0", "destroy K1"});
    }
  }
  // After these come the handles the failing job still held, released by the final clean-up with
  // the provider before the key.
  events.insert(events.end(), c.releases.begin(), c.releases.end());
  const std::string expected = failureReport(c.blobsExported, c.failAt, c.statusText);

  EXPECT_EQ(script_.transcript, expected);
  EXPECT_EQ(providerCallsAndRenames(), events);
  EXPECT_EQ(script_.clockReads, 1) << "no clock reading after a failure";
  // The wait event records the transcript length at that moment, so it must equal the whole
  // report.
  EXPECT_EQ(script_.events.back(), "wait after " + std::to_string(expected.size()));
  // Failures after 70 leave the RSA pair new and the ECDSA pair former; failures at 70 or earlier
  // keep both pairs former.
  EXPECT_EQ(script_.files.folder(), folderWithNewPairs(c.failAt > 70 ? 1 : 0));
  EXPECT_FALSE(script_.files.locked());
  EXPECT_EQ(script_.files.openFiles(), 0u);
}

const std::vector<std::string> kRsaHeld = {"close P1 0", "destroy K1"};
const std::vector<std::string> kEcdsaHeld = {"close P2 0", "destroy K2"};

INSTANTIATE_TEST_SUITE_P(
    Codes, FailureAtEachCode,
    ::testing::Values(FailureCase{10, 0xC0000225u, "C0000225", 0, {}},
                      FailureCase{20, 0xC000000Du, "C000000D", 0, {"close P1 0"}},
                      FailureCase{30, 0x103u, "103", 0, kRsaHeld},
                      FailureCase{40, 0xC0000017u, "C0000017", 0, kRsaHeld},
                      FailureCase{50, 0xC0000023u, "C0000023", 0, kRsaHeld},
                      FailureCase{60, 0x80000005u, "80000005", 1, kRsaHeld},
                      FailureCase{70, 1u, "1", 1, kRsaHeld},
                      FailureCase{80, 0xC0000225u, "C0000225", 2, {}},
                      FailureCase{90, 0xFFFFFFFFu, "FFFFFFFF", 2, {"close P2 0"}},
                      FailureCase{100, 0xC00000E5u, "C00000E5", 2, kEcdsaHeld},
                      FailureCase{110, 0x40000000u, "40000000", 2, kEcdsaHeld},
                      FailureCase{120, 0xC0000008u, "C0000008", 2, kEcdsaHeld},
                      FailureCase{130, 0xC000000Du, "C000000D", 3, kEcdsaHeld},
                      FailureCase{140, 0xC0000023u, "C0000023", 3, kEcdsaHeld}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      return "At" + std::to_string(param.param.failAt);
    });

TEST_F(KeyGenerationRunTest, SuccessReplacesEachPairOnceBothAreExported) {
  script_.clockReadings[0] = 100.0;
  // 0.5678 seconds elapsed shows as 567 ms, with the fraction of a millisecond cut off.
  script_.clockReadings[1] = 100.5678;

  EXPECT_EQ(runKeyGeneration(platform_), 0);

  EXPECT_EQ(script_.transcript, successReport({}, "567"));
  std::vector<std::string> expected = kCodedCalls;
  // The RSA pair's renames and releases come after its seven coded calls and before the ECDSA open
  // at index 7.
  expected.insert(expected.begin() + 7, {"rename RSAPublicKey.dat", "rename RSAPrivateKey.dat",
                                         "close P1 0", "destroy K1"});
  expected.insert(expected.end(), {"rename ECDSAPublicKey.dat", "rename ECDSAPrivateKey.dat",
                                   "close P2 0", "destroy K2"});
  EXPECT_EQ(providerCallsAndRenames(), expected);
  // Each file gets the whole blob, not the shorter count the export wrote back.
  EXPECT_EQ(script_.files.folder(), folderWithNewPairs(2));
  EXPECT_EQ(script_.files.folder()["ECDSAPrivateKey.dat"].size(), keyFiles()[3].size);
  for (std::size_t i = 0; i < keyFileNames().size(); ++i) {
    // Odd indices are the private files, and only those are expected to be private.
    EXPECT_EQ(script_.files.isPrivate(keyFileNames()[i]), i % 2 == 1) << keyFileNames()[i];
  }
  // The time is read once the last file is on the device.
  const auto fromEnd = [&](const std::string& event) {
    return std::find(script_.events.rbegin(), script_.events.rend(), event) -
           script_.events.rbegin();
  };
  // Counted from the end, the last clock read comes after the last folder flush.
  EXPECT_LT(fromEnd("clock"), fromEnd("fs flushFolder"));
}

// A file that cannot be written keeps its pair as it was; the run goes on.
TEST_F(KeyGenerationRunTest, FileThatCannotBeWrittenKeepsItsPairAndTheRunGoesOn) {
  // A directory in place of RSAPrivateKey.dat makes its write fail, which also keeps
  // RSAPublicKey.dat as it was. A full device on ECDSAPublicKey.dat does the same for the ECDSA
  // pair.
  script_.files.putDirectory("RSAPrivateKey.dat");
  script_.files.failures["writeAll ECDSAPublicKey.dat"] =
      FileError::system(FakeFileSystem::kNoSpace);
  script_.clockReadings[1] = 10.0;

  EXPECT_EQ(runKeyGeneration(platform_), 1);

  const std::string directory = fileErrorText(FileError::system(21));
  const std::string full = systemErrorText(FakeFileSystem::kNoSpace);
  EXPECT_EQ(script_.transcript,
            successReport({"kept as it was, to match RSAPrivateKey.dat", directory.c_str(),
                           full.c_str(), "kept as it was, to match ECDSAPublicKey.dat"},
                          "0"));
  FakeFileSystem::Folder expected = folderWithNewPairs(0);
  expected["RSAPrivateKey.dat"] = "<dir>";
  EXPECT_EQ(script_.files.folder(), expected);
}

TEST_F(KeyGenerationRunTest, SizeQueryReportingZeroBytesFailsAtItsCode) {
  script_.zeroSizeAt = 110;

  EXPECT_EQ(runKeyGeneration(platform_), 1);

  // The ECDSA public size query at 110 reports zero bytes and is reported at that code as
  // C0000206.
  EXPECT_EQ(script_.transcript, failureReport(2, 110, "C0000206"));
  EXPECT_EQ(providerCallsAndRenames().back(), "destroy K2");
  EXPECT_EQ(script_.codedCalls, 11u) << "no export after the failed size query";
}

TEST_F(KeyGenerationRunTest, ClockThatWentBackShowsMinusOneWithoutSpace) {
  script_.clockReadings[0] = 5.0;
  // The end reading is 0.5 ms before the start, so the elapsed time is negative and is shown as
  // -1.
  script_.clockReadings[1] = 4.9995;

  EXPECT_EQ(runKeyGeneration(platform_), 0);

  EXPECT_EQ(script_.transcript, successReport({}, "-1"));
}

}  // namespace
