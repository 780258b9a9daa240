// blob_bench TARNWICK_BLOB [ROUNDS]: tarnwick-blob's whole-process times,
// interleaved round by round with what a user would run otherwise, so that
// drift in the machine's speed hits all alike. Prints the median and the
// 10th and 90th percentile of each, in milliseconds.
//
//   generate KIND            against openssl genpkey + tarnwick-blob import
//   export of a private blob against openssl pkey on the same key in PEM
//   import of a PEM key      against openssl pkey
// for RSA 2048, 3072 and 4096 and the three curves. Run from the build
// folder of the bench preset; it works in a fresh folder of /tmp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the command in `dir`, output to the null device; its wall time in
// milliseconds. Exits the benchmark when the command fails.
double timed(const fs::path& dir, const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) != 0) {
    std::perror("setting up a run");
    std::exit(1);
  }
  std::vector<char*> args(argv.size() + 1, nullptr);
  std::transform(argv.begin(), argv.end(), args.begin(),
                 [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int status = 0;
  if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) != 0 ||
      waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    (void)std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct Kind {
  const char* name;     // tarnwick-blob's KIND
  const char* genpkey;  // openssl genpkey's options
};

constexpr Kind kKinds[] = {
    {"rsa:2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
    {"rsa:3072", "-algorithm RSA -pkeyopt rsa_keygen_bits:3072"},
    {"rsa:4096", "-algorithm RSA -pkeyopt rsa_keygen_bits:4096"},
    {"ecdsa:P-256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
    {"ecdsa:P-384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
    {"ecdsa:P-521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521"},
};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void report(const std::string& name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double fraction) {
    return times[static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1))];
  };
  (void)std::printf("%-44s median %8.1f   p10 %8.1f   p90 %8.1f\n", name.c_str(), at(0.5), at(0.1),
                    at(0.9));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    (void)std::fprintf(stderr, "usage: blob_bench TARNWICK_BLOB [ROUNDS]\n");
    return 2;
  }
  const std::string blob = fs::absolute(argv[1]).string();
  const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10;
  // In $TMPDIR, like every other scratch folder of ours.
  std::string pattern = (fs::temp_directory_path() / "tarnwick-blob-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  std::map<std::string, std::vector<double>> times;
  for (long round = 0; round < rounds; ++round) {
    for (const Kind& kind : kKinds) {
      const std::string ours = std::string("generate ") + kind.name;
      times[ours].push_back(timed(dir, {blob, "generate", kind.name, "--out", "k", "--force"}));
      std::vector<std::string> genpkey = {"openssl", "genpkey"};
      const std::vector<std::string> options = words(kind.genpkey);
      genpkey.insert(genpkey.end(), options.begin(), options.end());
      genpkey.insert(genpkey.end(), {"-out", "k.pem"});
      times[ours + ": genpkey + import"].push_back(
          timed(dir, genpkey) + timed(dir, {blob, "import", "--out", "o", "k.pem"}));
      // The same key converted: ours from the blob and from PEM, OpenSSL's.
      const std::string name = kind.name;
      times["export " + name + " private blob"].push_back(
          timed(dir, {blob, "export", "--out", "x.pem", "o"}));
      times["import " + name + " PEM"].push_back(
          timed(dir, {blob, "import", "--out", "x.blob", "k.pem"}));
      times["openssl pkey " + name].push_back(
          timed(dir, {"openssl", "pkey", "-in", "k.pem", "-out", "y.pem"}));
      fs::remove(dir / "x.pem");
      fs::remove(dir / "x.blob");
      fs::remove(dir / "y.pem");
    }
  }
  for (const auto& [name, measured] : times) {
    report(name, measured);
  }
  fs::remove_all(dir);
  return 0;
}
