// The built program as a process, end to end: redirected, and in a real
// terminal (tmux).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "testing/checkers/blob_check.h"
#include "testing/drivers/process.h"
#include "testing/drivers/terminal_run.h"
#include "testing/expected/expected_run.h"
#include "testing/support/file_bytes.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Private key files are their owner's only; public ones have the ordinary
// mode that the umask leaves.
void expectSoundKeyFiles(const TempDir& dir) {
  const mode_t publicMode = 0666 & ~currentUmask();
  for (const std::string& name : keyFileNames()) {
    struct stat status {};
    ASSERT_EQ(lstat((dir / name).c_str(), &status), 0) << name;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
    const bool isPrivate = std::string_view(name).find("Private") != std::string_view::npos;
    EXPECT_EQ(status.st_mode & 07777, isPrivate ? 0600u : publicMode) << name;
  }
  EXPECT_EQ(
      checkRsaBlobs(readBytes(dir / "RSAPublicKey.dat"), readBytes(dir / "RSAPrivateKey.dat")), "");
  EXPECT_EQ(
      checkEccBlobs(readBytes(dir / "ECDSAPublicKey.dat"), readBytes(dir / "ECDSAPrivateKey.dat")),
      "");
}

TEST(Program, RedirectedRunWritesTheReportAndFourSoundFiles) {
  TempDir dir;
  writeBytes(dir / "RSAPrivateKey.dat", Bytes(5000, 0xAA));  // replaced, not overwritten in part

  const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(maskElapsedTime(run.output), successReport());
  expectSoundKeyFiles(dir);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4)
      << "no other file left behind";
}

TEST(Program, FileThatCannotBeWrittenIsReportedAndExitsOne) {
  TempDir dir;
  fs::create_directory(dir / "ECDSAPublicKey.dat");

  const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path());

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(maskElapsedTime(run.output),
            successReport({nullptr, nullptr, "Is a directory",
                           "kept as it was, to match ECDSAPublicKey.dat"}));
  EXPECT_TRUE(fs::is_directory(dir / "ECDSAPublicKey.dat"));
  EXPECT_FALSE(fs::exists(dir / "ECDSAPrivateKey.dat")) << "a pair is written whole or not at all";
  EXPECT_EQ(readBytes(dir / "RSAPrivateKey.dat").size(), keyFiles()[1].size);
}

// A request for help or the version is answered and nothing else is done:
// the key files in the directory stay as they are.
TEST(Program, HelpAndVersionTouchNothing) {
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
    bool whole;  // the whole output, not only its start
  } cases[] = {
      {{"--help"}, "Usage: tarnwick [", false},
      {{"-h"}, "Usage: tarnwick [", false},
      {{"ignored", "--help"}, "Usage: tarnwick [", false},
      {{"--version"}, "tarnwick " TARNWICK_VERSION "\n", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::map<std::string, Bytes> before;
    for (const std::string& name : keyFileNames()) {
      before[name] = Bytes(40, static_cast<std::uint8_t>(name[0]));
      writeBytes(dir / name, before[name]);
    }
    ProgramOptions options;
    options.arguments = c.arguments;
    const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path(), options);
    EXPECT_EQ(run.status, 0) << c.arguments.back();
    EXPECT_EQ(c.whole ? run.output : run.output.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(run.output.find("Please wait"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "");
    for (const std::string& name : keyFileNames()) {
      EXPECT_EQ(readBytes(dir / name), before[name]) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
  }
}

// On a terminal, help neither titles the window nor changes the settings,
// and does not wait.
TEST(ProgramInTerminal, HelpLeavesTheTerminalAlone) {
  TempDir dir;
  TerminalRun terminal(TARNWICK_PROGRAM, dir.path(), {"--help"});
  ASSERT_TRUE(terminal.waitForExit(5s)) << terminal.screen();
  EXPECT_EQ(terminal.status(), 0);
  EXPECT_NE(terminal.screen().find("Usage: tarnwick"), std::string::npos);
  EXPECT_NE(terminal.title(), "Tarnwick\n");
  EXPECT_EQ(terminal.settingsAfter(), terminal.settingsBefore());
}

TEST(ProgramInTerminal, SetsTheTitleWaitsForAKeyAndLeavesTheTerminalAsItWas) {
  TempDir dir;
  TerminalRun terminal(TARNWICK_PROGRAM, dir.path());
  ASSERT_TRUE(terminal.waitForScreen("Press any key")) << terminal.screen();
  EXPECT_EQ(terminal.title(), "Tarnwick\n");

  // The wait polls the terminal with a sleep between rounds: two more
  // sleeps than at the prompt are a round of the wait that found no key.
  const pid_t pid = terminal.pid();
  ASSERT_TRUE(waitForTwoMoreSleeps(pid, activityOf(pid).sleeps, 10s))
      << "the program does not sleep between rounds of its wait";
  EXPECT_FALSE(terminal.waitForExit(0ms)) << "the wait goes on while no key is pressed";

  terminal.sendKeys("F5");
  ASSERT_TRUE(terminal.waitForExit(2s));
  EXPECT_EQ(terminal.status(), 0);
  EXPECT_EQ(terminal.settingsAfter(), terminal.settingsBefore());
  expectSoundKeyFiles(dir);
}

TEST(ProgramInTerminal, KeyTypedDuringGenerationEndsTheWaitWithoutEcho) {
  if (!TerminalRun::canHold()) {
    GTEST_SKIP() << "strace is not installed (scripts/deps installs it)";
  }
  TempDir dir;
  TerminalRun terminal(TARNWICK_PROGRAM, dir.path(), {}, TerminalRun::Start::HeldInGeneration);
  ASSERT_TRUE(terminal.waitUntilHeld()) << terminal.screen();
  terminal.sendKeys("q");
  ASSERT_TRUE(waitUntil([&] { return terminal.queuedInput() > 0; }, 5s))
      << "the key did not reach the terminal's input";
  terminal.letGo();

  ASSERT_TRUE(terminal.waitForExit(5s)) << terminal.screen();
  EXPECT_EQ(terminal.status(), 0);
  const std::string screen = terminal.screen();
  EXPECT_NE(screen.find("Press any key"), std::string::npos);
  EXPECT_EQ(screen.find('q'), std::string::npos) << "the key was echoed:\n" << screen;
  EXPECT_EQ(terminal.settingsAfter(), terminal.settingsBefore());
}

// While the program waits for its key, no private number is left in its
// memory: each blob is wiped once its file is written, and the numbers
// behind it as they are freed. Every readable mapping of the process is
// searched (/proc/PID/mem) for the ECDSA private key d and the RSA prime p,
// as the files hold them (big-endian) and as GMP's limbs would (little-endian).
TEST(ProgramInTerminal, NoPrivateNumberIsInMemoryDuringTheWait) {
  TempDir dir;
  TerminalRun terminal(TARNWICK_PROGRAM, dir.path());
  ASSERT_TRUE(terminal.waitForScreen("Press any key")) << terminal.screen();
  const Bytes ecdsa = readBytes(dir / "ECDSAPrivateKey.dat");
  const Bytes rsa = readBytes(dir / "RSAPrivateKey.dat");
  ASSERT_EQ(ecdsa.size(), 104u);
  ASSERT_EQ(rsa.size(), 795u);
  struct Secret {
    const char* what;
    Bytes bytes;
  };
  std::vector<Secret> secrets = {
      {"ECDSA d", Bytes(ecdsa.end() - 32, ecdsa.end())},
      {"RSA p", Bytes(rsa.begin() + 24 + 3 + 384, rsa.begin() + 24 + 3 + 384 + 192)},
      {"the ECDSA private blob", ecdsa}};
  for (std::size_t i = 0, count = secrets.size(); i < 2 && i < count; ++i) {
    secrets.push_back({secrets[i].what, Bytes(secrets[i].bytes.rbegin(), secrets[i].bytes.rend())});
  }
  const std::string proc = "/proc/" + std::to_string(terminal.pid());
  std::ifstream maps(proc + "/maps");
  std::ifstream memory(proc + "/mem", std::ios::binary);
  if (!maps || !memory) {
    terminal.sendKeys("x");
    GTEST_SKIP() << "the process's memory cannot be read here";
  }
  std::size_t scanned = 0;
  for (std::string line; std::getline(maps, line);) {
    // "start-end perms ...", the addresses in hexadecimal.
    char* after = nullptr;
    const unsigned long start = std::strtoul(line.c_str(), &after, 16);
    const unsigned long end = *after == '-' ? std::strtoul(after + 1, &after, 16) : 0;
    if (end <= start || *after != ' ' || after[1] != 'r' ||
        line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    // A sanitizer's reservations (terabytes of shadow) are passed over;
    // the program's own mappings are a few megabytes.
    if (end - start > (1ul << 30)) {
      continue;
    }
    // In pieces that overlap by the longest secret, so that none is missed
    // across a piece's edge.
    constexpr unsigned long kPiece = 1ul << 20;
    constexpr unsigned long kOverlap = 1024;
    for (unsigned long at = start; at < end; at += kPiece) {
      Bytes region(std::min(kPiece + kOverlap, end - at));
      memory.clear();
      memory.seekg(static_cast<std::streamoff>(at));
      if (!memory.read(reinterpret_cast<char*>(region.data()),
                       static_cast<std::streamsize>(region.size()))) {
        break;  // a mapping that cannot be read (a guard page)
      }
      scanned += region.size();
      for (const Secret& secret : secrets) {
        EXPECT_EQ(
            std::search(region.begin(), region.end(), secret.bytes.begin(), secret.bytes.end()),
            region.end())
            << secret.what << " found in " << line;
      }
    }
  }
  EXPECT_GT(scanned, 0u);
  terminal.sendKeys("x");
  EXPECT_TRUE(terminal.waitForExit(std::chrono::seconds(10)));
}

}  // namespace
