// replace_bench [ROUNDS] [FOLDER]: what replacing the four key files costs a
// run, as the program does it (each pair staged in temporaries, flushed to the
// device, renamed into place, the folder flushed after each rename), and the
// same without the flushes, in alternating rounds, in a fresh folder under
// FOLDER (default: the current directory, so that the disk measured is the
// one the keys go to). Prints the median and the 10th and 90th percentile of
// each, in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/blob_file_writer.h"
#include "output/file_system.h"

namespace {

// The system's file system with the flushes left out.
class WithoutFlushes : public SystemFileSystem {
 public:
  bool flush(FileHandle, FileError&) override { return true; }
  bool flushFolder(const std::string&, const std::string&, FileError&) override { return true; }
};

// The sizes of the four blobs that the program writes.
const std::vector<std::uint8_t> kBlobs[4] = {
    std::vector<std::uint8_t>(411, 0x11), std::vector<std::uint8_t>(795, 0x22),
    std::vector<std::uint8_t>(72, 0x33), std::vector<std::uint8_t>(104, 0x44)};

double replaceFourFiles(FileSystem& files, const std::filesystem::path& dir) {
  const char* names[4] = {"RSAPublicKey.dat", "RSAPrivateKey.dat", "ECDSAPublicKey.dat",
                          "ECDSAPrivateKey.dat"};
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t pair = 0; pair < 2; ++pair) {
    BlobFileWriter writer(files, {{(dir / names[pair * 2]).string(), FileAccess::Public},
                                  {(dir / names[pair * 2 + 1]).string(), FileAccess::Private}});
    writer.stage(0, kBlobs[pair * 2]);
    writer.stage(1, kBlobs[pair * 2 + 1]);
    for (const WriteResult& result : writer.commit()) {
      if (!result.written) {
        (void)std::fprintf(stderr, "not written: %s\n", result.reason.c_str());
        std::exit(1);
      }
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
  const std::filesystem::path base = argc > 2 ? argv[2] : ".";
  std::string pattern = (base / "replace-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  SystemFileSystem durable;
  WithoutFlushes unflushed;
  std::vector<double> withFlushes;
  std::vector<double> withoutFlushes;
  for (long i = 0; i < rounds; ++i) {
    withFlushes.push_back(replaceFourFiles(durable, dir));
    withoutFlushes.push_back(replaceFourFiles(unflushed, dir));
  }
  std::filesystem::remove_all(dir);
  std::printf("replacing the four key files, %ld rounds each, in %s:\n", rounds,
              std::filesystem::absolute(base).c_str());
  std::printf("  with the flushes:    median %.3f ms (p10 %.3f, p90 %.3f)\n",
              percentile(withFlushes, 0.5), percentile(withFlushes, 0.1),
              percentile(withFlushes, 0.9));
  std::printf("  without the flushes: median %.3f ms (p10 %.3f, p90 %.3f)\n",
              percentile(withoutFlushes, 0.5), percentile(withoutFlushes, 0.1),
              percentile(withoutFlushes, 0.9));
  return 0;
}
