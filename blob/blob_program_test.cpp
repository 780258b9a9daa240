// tarnwick-blob as a process, against programs we did not write: OpenSSL's
// command line, ssh-keygen and Python's cryptography read what it exports,
// and it reads keys they made, in every form, for every kind of blob.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

#include "testing/drivers/process.h"
#include "testing/drivers/tmux_session.h"
#include "testing/expected/expected_run.h"
#include "testing/support/file_bytes.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBlob = TARNWICK_BLOB_PROGRAM;
const std::string kPython = "/usr/bin/python3";
const std::string kPythonCheck = TARNWICK_TESTING_DIR "/checkers/cryptography_check.py";

// Runs a shell command in `dir`; its output and, last, "status N".
std::string sh(const fs::path& dir, const std::string& command) {
  return shellOutput("cd " + shellQuote(dir.string()) + " && { " + command +
                     "; } 2>&1; echo \"status $?\"");
}

// Python's cryptography on an export, and the JWK of the same key.
std::string pythonCheck(const std::string& file, const std::string& jwk) {
  std::string command = kPython;
  for (const std::string& argument : {kPythonCheck, file, jwk}) {
    command += " " + shellQuote(argument);
  }
  return command;
}

// The parts of a command line, joined.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) {
    out += part;
  }
  return out;
}

bool succeeded(const std::string& output) {
  return output.ends_with("status 0\n");
}

// A line of `show`'s, by its label ("ssh fingerprint:").
std::string shown(const std::string& show, const std::string& label) {
  const std::size_t at = show.find(label);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t start = show.find_first_not_of(' ', at + label.size());
  return show.substr(start, show.find('\n', start) - start);
}

ProgramRun blob(const fs::path& dir, const std::vector<std::string>& arguments) {
  ProgramOptions options;
  options.arguments = arguments;
  return runProgram(kBlob, dir, options);
}

// The keys of the tests, made once: tarnwick's own four files, and keys that
// OpenSSL made, each with the blobs that import makes of it.
struct KeySource {
  std::string name;  // "rsa2048"
  std::string pem;   // a PKCS#8 private key of OpenSSL's, or empty
  std::string privateBlob;
  std::string publicBlob;
};

class Keys {
 public:
  static Keys& get() {
    static Keys keys;
    return keys;
  }
  const fs::path& dir() const { return dir_.path(); }
  const std::vector<KeySource>& sources() const { return sources_; }

 private:
  Keys() {
    const ProgramRun tarnwick = runProgram(TARNWICK_PROGRAM, dir_.path());
    EXPECT_EQ(tarnwick.status, 0);
    sources_.push_back({"tarnwick-rsa3072", "", "RSAPrivateKey.dat", "RSAPublicKey.dat"});
    sources_.push_back({"tarnwick-p256", "", "ECDSAPrivateKey.dat", "ECDSAPublicKey.dat"});
    const struct {
      const char* name;
      const char* genpkey;
    } made[] = {
        {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
        {"rsa4096", "-algorithm RSA -pkeyopt rsa_keygen_bits:4096"},
        {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
        {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521"},
    };
    for (const auto& key : made) {
      const std::string name = key.name;
      EXPECT_TRUE(succeeded(
          sh(dir(), "openssl genpkey " + std::string(key.genpkey) + " -out " + name + ".pem")))
          << name;
      EXPECT_EQ(blob(dir(), {"import", "--out", name + ".private.blob", name + ".pem"}).status, 0);
      EXPECT_EQ(
          blob(dir(), {"import", "--public", "--out", name + ".public.blob", name + ".pem"}).status,
          0);
      sources_.push_back({name, name + ".pem", name + ".private.blob", name + ".public.blob"});
    }
  }
  TempDir dir_;
  std::vector<KeySource> sources_;
};

class BlobsOfEveryKey : public ::testing::TestWithParam<int> {
 protected:
  const KeySource& source() const {
    return Keys::get().sources().at(static_cast<std::size_t>(GetParam()));
  }
  const fs::path& dir() const { return Keys::get().dir(); }
  std::string exported(const std::string& blobFile, const std::vector<std::string>& options,
                       const std::string& out) {
    std::vector<std::string> arguments = {"export", "--out", out};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(blobFile);
    const ProgramRun run = blob(dir(), arguments);
    EXPECT_EQ(run.status, 0) << source().name << " " << blobFile << ": " << run.errors;
    return out;
  }
};

// What OpenSSL, ssh-keygen and Python make of the exports: keys that check,
// sign and verify, and the fingerprints that `show` prints.
TEST_P(BlobsOfEveryKey, ExportsAreReadByOthers) {
  const KeySource& key = source();
  const std::string tag = key.name + ".";
  const std::string privatePem = exported(key.privateBlob, {}, tag + "private.pem");
  const std::string publicPem = exported(key.publicBlob, {}, tag + "public.pem");
  const std::string privateDer =
      exported(key.privateBlob, {"--format", "der"}, tag + "private.der");
  const std::string publicDer = exported(key.publicBlob, {"--format", "der"}, tag + "public.der");
  const std::string halfPem = exported(key.privateBlob, {"--public"}, tag + "half.pem");
  const std::string openssh = exported(key.publicBlob, {"--format", "openssh"}, tag + "pub");
  const std::string jwk = exported(key.publicBlob, {"--format", "jwk"}, tag + "jwk");
  const std::string privateJwk =
      exported(key.privateBlob, {"--format", "jwk"}, tag + "private.jwk");

  EXPECT_EQ(readBytes(dir() / publicPem), readBytes(dir() / halfPem));
  EXPECT_EQ(sh(dir(), "openssl pkey -check -noout -in " + privatePem), "Key is valid\nstatus 0\n");
  EXPECT_TRUE(succeeded(sh(dir(), "openssl pkey -pubin -noout -in " + publicPem)));
  EXPECT_EQ(sh(dir(), "head -c 1000 /dev/urandom > " + tag +
                          "message && "
                          "openssl dgst -sha256 -sign " +
                          privatePem + " -out " + tag + "signature " + tag +
                          "message && openssl dgst -sha256 -verify " + publicPem + " -signature " +
                          tag + "signature " + tag + "message"),
            "Verified OK\nstatus 0\n");

  const ProgramRun show = blob(dir(), {"show", key.publicBlob});
  ASSERT_EQ(show.status, 0) << show.errors;
  const std::string sshLine = sh(dir(), "ssh-keygen -l -f " + openssh);
  // The comment is the blob's file name.
  std::string expected = " " + shown(show.output, "ssh fingerprint:");
  expected += " " + key.publicBlob + " (";
  EXPECT_NE(sshLine.find(expected), std::string::npos) << sshLine << show.output;

  for (const std::string& file : {privatePem, publicPem, privateDer, publicDer}) {
    const std::string python = sh(dir(), pythonCheck(file, jwk));
    EXPECT_TRUE(succeeded(python)) << file << ": " << python;
    EXPECT_EQ(shown(python, "spki sha256:"), shown(show.output, "spki sha256:")) << file;
    EXPECT_EQ(shown(python, "jwk thumbprint:"), shown(show.output, "jwk thumbprint:")) << file;
  }
  const std::string privateJwkCheck = sh(dir(), pythonCheck(privatePem, privateJwk));
  EXPECT_TRUE(succeeded(privateJwkCheck)) << privateJwkCheck;

  // A key that OpenSSL made comes back as it was.
  if (!key.pem.empty()) {
    EXPECT_EQ(sh(dir(), "openssl pkey -text -noout -in " + key.pem),
              sh(dir(), "openssl pkey -text -noout -in " + privatePem));
  }
}

std::string keyName(const ::testing::TestParamInfo<int>& param) {
  static const char* const kNames[] = {"TarnwickRsa3072", "TarnwickP256", "Rsa2048",
                                       "Rsa4096",         "P384",         "P521"};
  return kNames[param.param];
}

INSTANTIATE_TEST_SUITE_P(Keys, BlobsOfEveryKey, ::testing::Range(0, 6), keyName);

// Every kind of blob goes blob → export → import → blob, byte for byte.
TEST(BlobRoundTrip, EveryKindComesBackByteForByte) {
  const fs::path& dir = Keys::get().dir();
  const struct {
    const char* key;
    std::vector<std::string> importOptions;  // the kind
  } kinds[] = {
      {"rsa2048", {"--public"}},
      {"rsa2048", {}},
      {"rsa2048", {"--blob", "full"}},
      {"p384", {"--public"}},
      {"p384", {}},
      {"p521", {"--public", "--blob", "ecdh"}},
      {"p521", {"--blob", "ecdh"}},
      {"rsa4096", {"--blob", "full"}},
  };
  for (const auto& kind : kinds) {
    std::string name = std::string(kind.key);
    for (const std::string& option : kind.importOptions) {
      name += option;
    }
    std::vector<std::string> import = {"import", "--out", name + ".first"};
    import.insert(import.end(), kind.importOptions.begin(), kind.importOptions.end());
    import.push_back(std::string(kind.key) + ".pem");
    ASSERT_EQ(blob(dir, import).status, 0) << name;
    ASSERT_EQ(blob(dir, {"export", "--out", name + ".exported", name + ".first"}).status, 0)
        << name;
    import[2] = name + ".second";
    import.back() = name + ".exported";
    ASSERT_EQ(blob(dir, import).status, 0) << name;
    EXPECT_EQ(readBytes(dir / (name + ".first")), readBytes(dir / (name + ".second"))) << name;
    EXPECT_FALSE(readBytes(dir / (name + ".first")).empty()) << name;
  }
}

// OpenSSL's keys in every form import; their signatures verify with the key
// read back from the blob.
TEST(BlobImport, EveryInputFormOfEveryKey) {
  const fs::path& dir = Keys::get().dir();
  ASSERT_TRUE(succeeded(sh(dir,
                           "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 "
                           "-out rsa3072.pem && openssl genpkey -algorithm EC -pkeyopt "
                           "ec_paramgen_curve:P-256 -out p256.pem")));
  const struct {
    const char* form;
    const char* make;  // from KEY.pem to KEY.input
    bool rsa;
    bool ec;
    bool isPrivate;
  } forms[] = {
      {"PKCS#8 PEM", "cp KEY.pem KEY.input", true, true, true},
      {"PKCS#8 DER", "openssl pkey -in KEY.pem -outform DER -out KEY.input", true, true, true},
      {"PKCS#1 PEM", "openssl rsa -in KEY.pem -traditional -out KEY.input", true, false, true},
      {"PKCS#1 DER", "openssl rsa -in KEY.pem -traditional -outform DER -out KEY.input", true,
       false, true},
      {"SEC1 PEM", "openssl ec -in KEY.pem -out KEY.input", false, true, true},
      {"SEC1 DER", "openssl ec -in KEY.pem -outform DER -out KEY.input", false, true, true},
      {"SubjectPublicKeyInfo PEM", "openssl pkey -in KEY.pem -pubout -out KEY.input", true, true,
       false},
      {"SubjectPublicKeyInfo DER", "openssl pkey -in KEY.pem -pubout -outform DER -out KEY.input",
       true, true, false},
      {"PKCS#1 public PEM", "openssl rsa -in KEY.pem -RSAPublicKey_out -out KEY.input", true, false,
       false},
      {"OpenSSH public line",
       "openssl pkey -in KEY.pem -pubout -out KEY.spki && ssh-keygen -i -m PKCS8 -f KEY.spki > "
       "KEY.input",
       true, true, false},
  };
  int imported = 0;
  for (const char* key : {"rsa2048", "rsa3072", "rsa4096", "p256", "p384", "p521"}) {
    const bool rsa = std::string(key).starts_with("rsa");
    ASSERT_TRUE(succeeded(sh(dir, "head -c 500 /dev/urandom > m && openssl dgst -sha256 -sign " +
                                      std::string(key) + ".pem -out s m")));
    for (const auto& form : forms) {
      if (!(rsa ? form.rsa : form.ec)) {
        continue;
      }
      std::string make = form.make;
      for (std::size_t at; (at = make.find("KEY")) != std::string::npos;) {
        make.replace(at, 3, key);
      }
      const std::string what = std::string(key) + ", " + form.form;
      ASSERT_TRUE(succeeded(sh(dir, make))) << what;
      const ProgramRun run =
          blob(dir, {"import", "--out", "imported.blob", std::string(key) + ".input"});
      ASSERT_EQ(run.status, 0) << what << ": " << run.errors;
      const ProgramRun show = blob(dir, {"show", "imported.blob"});
      EXPECT_NE(show.output.find(form.isPrivate ? "private key" : "public key"), std::string::npos)
          << what;
      EXPECT_EQ(blob(dir, {"export", "--public", "--out", "back.pem", "imported.blob"}).status, 0);
      EXPECT_EQ(sh(dir, "openssl dgst -sha256 -verify back.pem -signature s m"),
                "Verified OK\nstatus 0\n")
          << what;
      ++imported;
    }
  }
  EXPECT_EQ(imported, 3 * 8 + 3 * 7) << "eight forms of each RSA key, seven of each EC key";
}

// ssh-keygen's own keys import, and `show` prints ssh-keygen's fingerprint.
TEST(BlobImport, KeysOfSshKeygen) {
  TempDir dir;
  for (const char* type : {"rsa -b 3072", "ecdsa -b 256", "ecdsa -b 384", "ecdsa -b 521"}) {
    ASSERT_TRUE(succeeded(
        sh(dir.path(), "rm -f k k.pub && ssh-keygen -q -N '' -t " + std::string(type) + " -f k")));
    ASSERT_EQ(blob(dir.path(), {"import", "--out", "k.blob", "k.pub"}).status, 0) << type;
    const ProgramRun show = blob(dir.path(), {"show", "k.blob"});
    const std::string fingerprint = sh(dir.path(), "ssh-keygen -l -f k.pub");
    EXPECT_NE(fingerprint.find(" " + shown(show.output, "ssh fingerprint:") + " "),
              std::string::npos)
        << type << ": " << fingerprint << show.output;
    // The same key as RFC 4716 (ssh-keygen -e), and as an authorized_keys line
    // with options, a tab and leading white space, between comments.
    ASSERT_TRUE(succeeded(sh(dir.path(),
                             "ssh-keygen -e -f k.pub > k.rfc4716 && { echo '# keys'; printf "
                             "'  command=\"echo a b\",no-pty\\t'; cat k.pub; echo; } > "
                             "authorized")));
    for (const char* file : {"k.rfc4716", "authorized"}) {
      const ProgramRun other = blob(dir.path(), {"show", file});
      EXPECT_EQ(shown(other.output, "ssh fingerprint:"), shown(show.output, "ssh fingerprint:"))
          << type << ", " << file << ": " << other.errors;
    }
  }
}

// Bad input: a reason on one line, exit status 1, in bounded time and memory,
// and no output file.
TEST(BlobBadInput, EachGetsItsReasonAndNothingIsWritten) {
  TempDir dir;
  const fs::path& at = dir.path();
  ASSERT_TRUE(succeeded(sh(
      at,
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out good.pem && "
      "openssl genpkey -algorithm ed25519 -out ed25519.pem && "
      "openssl pkcs8 -topk8 -in good.pem -passout pass:secret -out encrypted.pem && "
      "openssl pkcs8 -topk8 -iter 6000000 -in good.pem -passout pass:secret -out slow.pem && "
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt "
      "rsa_keygen_primes:3 -out three-primes.pem && "
      "printf '%s' '{\"kty\":\"oct\",\"k\":\"AAAA\"}' > oct.jwk && "
      "printf '%s' '{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"AAAA\"}' > okp.jwk && "
      "printf '%s' '{\"kty\":\"EC\",\"crv\":\"secp256k1\",\"x\":\"AA\",\"y\":\"AA\"}' > "
      "k1.jwk && "
      "printf '%s' '{\"kty\":\"RSA\",\"n\":\"!!!!\",\"e\":\"AQAB\"}' > badb64.jwk && "
      "printf '%s' '{\"kty\":\"RSA\",\"e\":\"AQAB\"}' > no-n.jwk && "
      "printf '%s' '{\"kty\":\"RSA\",\"n\":\"AQAB\",\"e\":\"AQAB\"} x' > trailing.jwk && "
      "node -e 'const c = require(\"crypto\"), f = require(\"fs\"); "
      "const ec = c.createPrivateKey(f.readFileSync(\"good.pem\")).export({format: \"jwk\"}); "
      "const short = Object.assign({}, ec, {x: ec.x.slice(0, -3)}); "
      "f.writeFileSync(\"short-x.jwk\", JSON.stringify(short)); "
      "const far = Object.assign({}, ec, {d: ec.x}); "
      "f.writeFileSync(\"wrong-d.jwk\", JSON.stringify(far)); "
      "const r = c.generateKeyPairSync(\"rsa\", {modulusLength: 1024}).privateKey.export("
      "{format: \"jwk\"}); f.writeFileSync(\"wrong-p.jwk\", JSON.stringify(Object.assign({}, r, "
      "{p: r.q})))' && "
      "openssl req -x509 -key good.pem -subj /CN=y -days 1 -out cert-after.crt && "
      "cat good.pem cert-after.crt > key-and-certificate.pem && "
      "cat good.pem good.pem > two-keys.pem && "
      "ssh-keygen -q -t ecdsa -N '' -f ssh-key && cat ssh-key.pub ssh-key.pub > two-lines.pub && "
      "openssl pkey -in good.pem -pubout -outform DER -out spki.der && "
      "cat spki.der spki.der > trailing.der && "
      "printf '<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>' > no-exponent.xml && "
      "printf '<RSAKeyValue><Modulus>AQ!B</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>' > "
      "badb64.xml && "
      "printf '<RSAKeyValue><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>x' > "
      "trailing.xml && "
      "printf '<RSAKeyValue><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent><Seed>AA==</Seed>"
      "</RSAKeyValue>' > unknown.xml && "
      "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt "
      "dsa_paramgen_q_bits:160 -out dsa.params "
      "&& openssl genpkey -paramfile dsa.params -out dsa.pem && openssl dsa -in dsa.pem "
      "-outform MSBLOB -out dsa.capi && openssl genpkey -algorithm RSA -out r.pem && openssl rsa "
      "-in r.pem -outform MSBLOB -out r.capi && head -c 100 r.capi > short.capi && "
      "openssl req -x509 -key good.pem -subj /CN=x -days 1 -out certificate.pem && "
      "sed '2s/^..../!!!!/' good.pem > broken.pem && "
      "openssl pkey -in good.pem -outform DER -out good.der && "
      "head -c 20 good.der > short.der && : > empty && mkfifo fifo && mkdir folder && "
      "head -c 100000000 /dev/zero > big && truncate -s 1G huge && "
      "printf 'RSA2\\0\\014\\0\\0' > truncated.blob && printf 'hello, world' > text")));
  const struct {
    std::vector<std::string> arguments;  // the file last
    const char* reason;
  } cases[] = {
      {{"import"}, "broken.pem: not a key this program reads"},
      {{"import"}, "short.der: not a key this program reads"},
      {{"import"}, "certificate.pem: a certificate, not a key: take its public key out first"},
      {{"import"}, "ed25519.pem: a key of type ED25519: only RSA and EC keys"},
      {{"import"}, "encrypted.pem: a passphrase is needed: give it with --passin"},
      {{"import"}, "empty: an empty file"},
      {{"import"}, "three-primes.pem: a multi-prime RSA key (three primes or more)"},
      {{"import"},
       "key-and-certificate.pem: a PEM file with more after its PRIVATE KEY: a CERTIFICATE"},
      {{"import"}, "two-keys.pem: a PEM file with more after its PRIVATE KEY: a PRIVATE KEY"},
      {{"show"}, "two-lines.pub: an OpenSSH public key file of 2 key lines"},
      {{"import"}, "trailing.der: not a key this program reads"},
      {{"import"}, "oct.jwk: a JWK of type \"oct\": only RSA and EC keys have blobs"},
      {{"show"}, "okp.jwk: a JWK of type \"OKP\""},
      {{"import"}, "k1.jwk: a JWK on the curve \"secp256k1\""},
      {{"import"}, "badb64.jwk: a JWK whose \"n\" is not base64url without padding"},
      {{"check"}, "no-n.jwk: a JWK without its \"n\" member"},
      {{"import"}, "trailing.jwk: JSON that does not parse"},
      {{"import"}, "short-x.jwk: a JWK whose x or y is not 32 bytes"},
      {{"import"}, "wrong-d.jwk: d·G is not the public point"},
      {{"import"}, "wrong-p.jwk: p·q is not the modulus"},
      {{"import"}, "no-exponent.xml: RSAKeyValue XML without its Modulus and Exponent"},
      {{"import"}, "badb64.xml: RSAKeyValue XML whose Modulus is not base64"},
      {{"import"}, "trailing.xml: RSAKeyValue XML with more after its end"},
      {{"export"}, "unknown.xml: RSAKeyValue XML with an element it does not hold: Seed"},
      {{"import"}, "dsa.capi: a key of type DSA"},
      {{"show"}, "short.capi: not a key this program reads"},
      {{"import"},
       "slow.pem: its key derivation asks for 6000000 iterations, more than this program does"},
      {{"import"}, "big: too large for a key (100000000 bytes; at most 1048576)"},
      {{"import"}, "fifo: not a regular file"},
      {{"import"}, "folder: Is a directory"},
      {{"export"}, "huge: too large for a key"},
      {{"export"}, "truncated.blob: RSA2 blob truncated: 8 bytes"},
      {{"export"}, "text: not a key this program reads"},
      {{"export"}, "certificate.pem: a certificate, not a key"},
      {{"show"}, "fifo: not a regular file"},
      {{"check"}, "empty: an empty file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {c.arguments.front()};
    if (arguments.front() == "import" || arguments.front() == "export") {
      arguments.insert(arguments.end(), {"--out", "out"});
    }
    const std::string file = std::string(c.reason).substr(0, std::string(c.reason).find(':'));
    arguments.push_back(file);
    const ProgramRun run = blob(at, arguments);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_EQ(run.errors.rfind("tarnwick-blob: " + std::string(c.reason), 0), 0u)
        << "'" << run.errors << "'";
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(fs::exists(at / "out")) << c.reason;
  }
}

// A private key to a file is its owner's only, a public one has what the
// umask leaves; a failing --out (a folder it may not write, a full file
// system) leaves nothing behind.
TEST(BlobOutput, PrivateKeysAreOwnerOnlyAndFailuresLeaveNothing) {
  const fs::path& keys = Keys::get().dir();
  TempDir dir;
  fs::copy_file(keys / "p384.private.blob", dir / "key.blob");
  chmod((dir / "key.blob").c_str(), 0644);
  ASSERT_EQ(blob(dir.path(), {"export", "--out", "private.pem", "key.blob"}).status, 0);
  ASSERT_EQ(blob(dir.path(), {"export", "--public", "--out", "public.pem", "key.blob"}).status, 0);
  struct stat status {};
  ASSERT_EQ(stat((dir / "private.pem").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat((dir / "public.pem").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);

  TempDir closed;
  fs::copy_file(keys / "p384.private.blob", closed / "key.blob");
  chmod((closed / "key.blob").c_str(), 0644);
  chmod(closed.path().c_str(), 0555);
  ProgramOptions asNobody;
  asNobody.unprivileged = true;
  asNobody.arguments = {"export", "--out", "private.pem", "key.blob"};
  const ProgramRun refused = runProgram(kBlob, closed.path(), asNobody);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "tarnwick-blob: private.pem: Permission denied\n");

  ProgramOptions limited;
  limited.fileSizeLimit = 100;
  limited.arguments = {"export", "--out", "full.pem", "key.blob"};
  const ProgramRun full = runProgram(kBlob, dir.path(), limited);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.errors, "tarnwick-blob: full.pem: File too large\n");
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"key.blob", "private.pem", "public.pem"}));
  EXPECT_EQ(namesIn(closed.path()), std::vector<std::string>{"key.blob"});
}

// Binary output never goes to a terminal.
// Binary output and a private key are not written to a terminal unless asked
// for with --out -; a public key is.
TEST(BlobOutput, BinaryOutputAndPrivateKeysAreNotWrittenToATerminal) {
  TempDir dir;
  fs::copy_file(Keys::get().dir() / "p384.pem", dir / "key.pem");
  TempDir control;
  const std::string blobProgram = shellQuote(kBlob);
  TmuxSession terminal(control.path(), dir.path(),
                       blobProgram + " import key.pem; echo \"status $?\"; " + blobProgram +
                           " export key.pem; echo \"status $?\"; " + blobProgram +
                           " export --out - key.pem | head -n 1; " + blobProgram +
                           " export --public key.pem | head -n 1; echo done; sleep 60");
  ASSERT_TRUE(terminal.waitForScreen("done")) << terminal.screen();
  const std::string screen = terminal.screen();
  EXPECT_NE(screen.find("a terminal, and the output is binary: give --out FILE"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("a terminal, and the output is a private key: give --out FILE"),
            std::string::npos)
      << screen;
  const std::size_t firstRefusal = screen.find("status 1");
  EXPECT_NE(screen.find("status 1", firstRefusal + 1), std::string::npos)
      << "both refusals exit 1: " << screen;
  EXPECT_NE(screen.find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << "--out -: " << screen;
  EXPECT_NE(screen.find("-----BEGIN PUBLIC KEY-----"), std::string::npos) << screen;
}

// A file's name reaches standard error, show's output and the OpenSSH line's
// comment as one line of printable text: a line end in it cannot add a key
// to authorized_keys, an escape cannot reach the terminal.
TEST(BlobOutput, FileNamesArePrintedSafely) {
  TempDir dir;
  const std::string name = "k\nssh-rsa AAAA planted\x1b[31m.pem";
  fs::copy_file(Keys::get().dir() / "p384.pem", dir / name);
  const ProgramRun line = blob(dir.path(), {"export", "--format", "openssh", name});
  EXPECT_EQ(line.status, 0) << line.errors;
  EXPECT_EQ(std::count(line.output.begin(), line.output.end(), '\n'), 1) << line.output;
  EXPECT_TRUE(line.output.ends_with(" k\\x0Assh-rsa AAAA planted\\x1B[31m.pem\n")) << line.output;
  const ProgramRun show = blob(dir.path(), {"show", name});
  EXPECT_TRUE(show.output.starts_with("k\\x0Assh-rsa AAAA planted\\x1B[31m.pem:\n")) << show.output;
  const ProgramRun missing = blob(dir.path(), {"show", name + "\n"});
  EXPECT_EQ(std::count(missing.errors.begin(), missing.errors.end(), '\n'), 1) << missing.errors;
  EXPECT_EQ(missing.errors.find('\x1b'), std::string::npos) << missing.errors;
}

// An RSA modulus that is not a whole number of bytes (3071 bits) is held by
// the family: it goes blob, PEM, blob byte for byte.
TEST(BlobRoundTrip, ModulusOfAnOddBitLength) {
  TempDir dir;
  const std::string blobProgram = shellQuote(kBlob);
  EXPECT_TRUE(succeeded(
      sh(dir.path(), "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3071 -out k.pem && " +
                         blobProgram + " import --out k.blob k.pem && " + blobProgram +
                         " export --out back.pem k.blob && " + blobProgram +
                         " import --out back.blob back.pem && cmp k.blob back.blob")));
}

// JWKs made by node: private and public, single and in a set with kid, use
// and alg, RSA and the three curves. Each imports to a blob that libcrypto
// reads as the same key, and show prints node's RFC 7638 thumbprint.
TEST(BlobForms, JsonWebKeysOfNode) {
  TempDir dir;
  const fs::path& at = dir.path();
  const std::string blobProgram = shellQuote(kBlob);
  ASSERT_TRUE(succeeded(
      sh(at,
         "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem && "
         "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.pem && "
         "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out p384.pem && "
         "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -out p521.pem")));
  // KEY.private.jwk, KEY.public.jwk (in a set, with kid, use and alg), and
  // node's thumbprint of the key.
  const std::string node =
      "node -e 'const c = require(\"crypto\"), f = require(\"fs\"), k = process.argv[1]; "
      "const key = c.createPrivateKey(f.readFileSync(k + \".pem\")); "
      "const priv = key.export({format: \"jwk\"}), pub = c.createPublicKey(key).export({format: "
      "\"jwk\"}); "
      "f.writeFileSync(k + \".private.jwk\", JSON.stringify(priv)); "
      "f.writeFileSync(k + \".public.jwk\", JSON.stringify({keys: [Object.assign({kid: \"k1\", "
      "use: \"sig\", alg: pub.kty === \"RSA\" ? \"RS256\" : \"ES256\"}, pub)]})); "
      "const m = pub.kty === \"RSA\" ? {e: pub.e, kty: pub.kty, n: pub.n} : {crv: pub.crv, kty: "
      "pub.kty, x: pub.x, y: pub.y}; "
      "console.log(c.createHash(\"sha256\").update(JSON.stringify(m)).digest(\"base64url\"))' ";
  for (const char* key : {"rsa", "p256", "p384", "p521"}) {
    const std::string thumbprint = sh(at, node + key);
    ASSERT_TRUE(succeeded(thumbprint)) << thumbprint;
    const std::string nodeThumbprint = thumbprint.substr(0, thumbprint.find('\n'));
    const std::string original =
        sh(at, std::string("openssl pkey -noout -text -in ") + key + ".pem");
    const std::string originalPublic =
        sh(at, std::string("openssl pkey -pubout -noout -text -in ") + key + ".pem");
    for (const std::string kind : {"private", "public"}) {
      const std::string file = joined({key, ".", kind, ".jwk"});
      const std::string& what = file;
      std::string chain = joined({blobProgram, " import --out k.blob ", file});
      chain += " && " + blobProgram + " export --out k.out.pem k.blob";
      chain += " && openssl pkey " + std::string(kind == "public" ? "-pubin " : "") +
               "-noout -text -in k.out.pem";
      // Python's cryptography: the same key, by the single JWK's numbers.
      chain +=
          " && /usr/bin/python3 " + shellQuote(kPythonCheck) + " k.out.pem " + key + ".private.jwk";
      const std::string read = sh(at, "rm -f k.blob k.out.pem && " + chain);
      const std::string& expected = kind == "public" ? originalPublic : original;
      EXPECT_TRUE(read.starts_with(expected.substr(0, expected.size() - 9)))
          << what << ":\n"
          << read << "\nexpected\n"
          << expected;
      EXPECT_TRUE(succeeded(read)) << what << ": " << read;
      const ProgramRun show = blob(at, {"show", file});
      EXPECT_EQ(shown(show.output, "jwk thumbprint:"), nodeThumbprint) << what;
      EXPECT_EQ(shown(show.output, "form:"), "JWK") << what;
    }
  }
  // A private RSA JWK without p, q and the CRT members: the primes are found.
  ASSERT_TRUE(succeeded(sh(at,
                           "node -e 'const f = require(\"fs\"), j = JSON.parse(f.readFileSync("
                           "\"rsa.private.jwk\")); for (const m of [\"p\", \"q\", \"dp\", "
                           "\"dq\", \"qi\"]) delete j[m]; f.writeFileSync(\"d-only.jwk\", "
                           "JSON.stringify(j))'")));
  EXPECT_EQ(sh(at, blobProgram + " export --out d-only.pem d-only.jwk && openssl pkey -noout "
                                 "-text -in d-only.pem"),
            sh(at, "openssl pkey -noout -text -in rsa.pem"));
  // A set of several keys takes --kid.
  ASSERT_TRUE(succeeded(sh(at,
                           "node -e 'const f = require(\"fs\"); const a = JSON.parse("
                           "f.readFileSync(\"p256.private.jwk\")), b = JSON.parse("
                           "f.readFileSync(\"rsa.public.jwk\")).keys[0]; a.kid = \"ec\"; "
                           "f.writeFileSync(\"set.jwk\", JSON.stringify({keys: [a, b]}))'")));
  const ProgramRun several = blob(at, {"show", "set.jwk"});
  EXPECT_EQ(several.status, 1);
  EXPECT_NE(several.errors.find("a JWK Set of 2 keys: choose one with --kid (\"ec\", \"k1\")"),
            std::string::npos)
      << several.errors;
  EXPECT_NE(blob(at, {"show", "--kid", "ec", "set.jwk"}).output.find("ECDSA P-256 private key"),
            std::string::npos);
}

// .NET's RSAKeyValue XML, as a helper writes it in .NET's layout, imports as
// the same key; export --format xml writes the lengths that .NET requires;
// an EC key is refused.
TEST(BlobForms, DotNetXml) {
  TempDir dir;
  const fs::path& at = dir.path();
  const std::string blobProgram = shellQuote(kBlob);
  const std::string helper =
      "/usr/bin/python3 " + shellQuote(TARNWICK_TESTING_DIR "/checkers/dotnet_xml.py");
  for (const char* bits : {"2048", "3072"}) {
    const std::string what = std::string("RSA-") + bits;
    ASSERT_TRUE(succeeded(sh(
        at,
        joined({"openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:", bits, " -out k.pem && ",
                helper, " write k.pem > k.xml && ", helper, " write k.pem --public > pub.xml"}))));
    EXPECT_EQ(sh(at, blobProgram + " export --out back.pem k.xml && openssl pkey -noout -text "
                                   "-in back.pem"),
              sh(at, "openssl pkey -noout -text -in k.pem"))
        << what;
    EXPECT_EQ(sh(at, blobProgram + " export --out back.pem pub.xml && openssl pkey -pubin "
                                   "-noout -text -in back.pem"),
              sh(at, "openssl pkey -pubout -noout -text -in k.pem"))
        << what;
    const std::size_t size = std::stoul(bits) / 8;
    const std::string expected =
        "Modulus " + std::to_string(size) + "\nExponent 3\nP " + std::to_string(size / 2) + "\nQ " +
        std::to_string(size / 2) + "\nDP " + std::to_string(size / 2) + "\nDQ " +
        std::to_string(size / 2) + "\nInverseQ " + std::to_string(size / 2) + "\nD " +
        std::to_string(size) + "\nstatus 0\n";
    EXPECT_EQ(sh(at, joined({blobProgram, " export --format xml --out out.xml k.pem && ", helper,
                             " lengths out.xml"})),
              expected)
        << what;
    EXPECT_EQ(sh(at, joined({blobProgram, " import --out a.blob out.xml && ", blobProgram,
                             " import --out b.blob k.pem && cmp a.blob b.blob && echo same"})),
              "same\nstatus 0\n")
        << what;
    EXPECT_EQ(sh(at, joined({blobProgram, " export --format xml --public k.pem | ", helper,
                             " lengths /dev/stdin"})),
              "Modulus " + std::to_string(size) + "\nExponent 3\nstatus 0\n")
        << what;
  }
  // A key whose InverseQ (q⁻¹ mod p) is a byte shorter than half the modulus:
  // written with its leading zero.
  EXPECT_EQ(sh(at, blobProgram + " export --format xml " +
                       shellQuote(TARNWICK_TESTING_DIR "/checkers/rsa512-short-coefficient.pem") +
                       " | " + helper + " lengths /dev/stdin"),
            "Modulus 64\nExponent 3\nP 32\nQ 32\nDP 32\nDQ 32\nInverseQ 32\nD 64\nstatus 0\n");
  ASSERT_TRUE(succeeded(
      sh(at, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem")));
  const ProgramRun ec = blob(at, {"export", "--format", "xml", "--out", "none", "ec.pem"});
  EXPECT_EQ(ec.status, 1);
  EXPECT_NE(ec.errors.find("RSA keys only"), std::string::npos) << ec.errors;
  EXPECT_FALSE(fs::exists(at / "none"));
}

// OpenSSL's MS PUBLICKEYBLOB and PRIVATEKEYBLOB go through show, check and
// export; import --blob capi writes blobs that OpenSSL reads as the same key,
// marked for signing or, with --capi-keyx, for key exchange.
TEST(BlobForms, CryptoApiBlobs) {
  TempDir dir;
  const fs::path& at = dir.path();
  const std::string blobProgram = shellQuote(kBlob);
  ASSERT_TRUE(
      succeeded(sh(at,
                   "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem && "
                   "openssl rsa -in k.pem -outform MSBLOB -out private.capi && "
                   "openssl rsa -in k.pem -pubout -outform MSBLOB -out public.capi")));
  const std::string original = sh(at, "openssl pkey -noout -text -in k.pem");
  EXPECT_NE(blob(at, {"show", "private.capi"}).output.find("CryptoAPI PRIVATEKEYBLOB"),
            std::string::npos);
  EXPECT_NE(blob(at, {"show", "public.capi"}).output.find("CryptoAPI PUBLICKEYBLOB"),
            std::string::npos);
  EXPECT_EQ(blob(at, {"check", "private.capi", "public.capi"}).status, 0);
  EXPECT_EQ(sh(at, blobProgram + " export --out x.pem private.capi && openssl pkey -noout -text "
                                 "-in x.pem"),
            original);
  EXPECT_EQ(sh(at, blobProgram + " import --blob capi --out ours.capi k.pem && openssl rsa "
                                 "-inform MSBLOB -in ours.capi -noout -text"),
            sh(at, "openssl rsa -noout -text -in k.pem"));
  EXPECT_EQ(sh(at, "od -A n -t x1 -j 4 -N 4 ours.capi"), " 00 24 00 00\nstatus 0\n")
      << "CALG_RSA_SIGN";
  EXPECT_EQ(sh(at, blobProgram + " import --blob capi --capi-keyx --public --out pub.capi k.pem "
                                 "&& od -A n -t x1 -N 8 pub.capi"),
            " 06 02 00 00 00 a4 00 00\nstatus 0\n")
      << "PUBLICKEYBLOB, CALG_RSA_KEYX";
  EXPECT_EQ(sh(at, "openssl rsa -pubin -inform MSBLOB -in pub.capi -noout -modulus"),
            sh(at, "openssl rsa -in k.pem -noout -modulus"));
}

// show --json on blobs and PEM files: ssh_sha256 is ssh-keygen's, spki_sha256
// the SHA-256 of OpenSSL's DER SubjectPublicKeyInfo; a file that cannot be
// read is an object with its error, and the status is 1.
TEST(BlobForms, ShowJson) {
  const fs::path& keys = Keys::get().dir();
  const std::string blobProgram = shellQuote(kBlob);
  const ProgramRun json = blob(keys, {"show", "--json", "RSAPublicKey.dat", "ECDSAPrivateKey.dat",
                                      "p384.pem", "rsa4096.private.blob", "absent"});
  EXPECT_EQ(json.status, 1);
  const std::string check =
      "/usr/bin/python3 -c 'import json, sys; objects = json.load(sys.stdin); "
      "[print(o[\"file\"], o.get(\"error\") or \" \".join(str(o[m]) for m in "
      "(\"format\", \"type\", \"private\", \"bits\", \"curve\", \"checks\", "
      "\"ssh_sha256\", \"spki_sha256\"))) for o in objects]'";
  const std::string parsed = sh(keys, "printf '%s' " + shellQuote(json.output) + " | " + check);
  ASSERT_TRUE(succeeded(parsed)) << json.output;
  std::istringstream lines(parsed);
  const struct {
    const char* file;
    const char* facts;  // format, type, private, bits, curve, checks
    const char* pem;    // for OpenSSL and ssh-keygen; empty: none
  } expected[] = {
      {"RSAPublicKey.dat", "RSA1 rsa False 3072 None passed", "RSAPublicKey.dat"},
      {"ECDSAPrivateKey.dat", "ECS2 ec True 256 P-256 passed", "ECDSAPrivateKey.dat"},
      {"p384.pem", "PKCS#8 PEM ec True 384 P-384 passed", "p384.pem"},
      {"rsa4096.private.blob", "RSA2 rsa True 4096 None passed", "rsa4096.private.blob"},
      {"absent", "No such file or directory", ""},
  };
  for (const auto& e : expected) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << parsed;
    const std::string what = e.file;
    EXPECT_TRUE(line.starts_with(std::string(e.file) + " " + e.facts)) << line;
    if (std::string(e.pem).empty()) {
      continue;
    }
    const std::string spki =
        sh(keys, blobProgram + " export --public --format der --out - " + e.pem +
                     " | openssl pkey -pubin -inform DER -pubout -outform "
                     "DER | sha256sum | cut -d ' ' -f 1");
    EXPECT_TRUE(line.ends_with(" " + spki.substr(0, spki.find('\n')))) << what << ": " << line;
    const std::string ssh = sh(keys, blobProgram + " export --format openssh " + e.pem +
                                         " | ssh-keygen -l -f - | cut -d ' ' -f 2");
    EXPECT_NE(line.find(" " + ssh.substr(0, ssh.find('\n')) + " "), std::string::npos)
        << what << ": " << line << " / " << ssh;
  }
}

// Every kind that generate makes, with and without --blob full: OpenSSL
// checks the private key, the public blob is the private one's public half,
// and the files have the modes of tarnwick's.
TEST(BlobGenerate, EveryKindIsSoundAndMatchesItsPublicBlob) {
  TempDir dir;
  const fs::path& at = dir.path();
  const std::string blobProgram = shellQuote(kBlob);
  const struct {
    const char* kind;
    bool full;
    const char* magic;
    const char* facts;  // what show prints of the key
  } kinds[] = {
      {"rsa", false, "RSA2", "RSA private key, 3072 bits, public exponent 65537"},
      {"rsa:2048", true, "RSA3", "RSA private key with its CRT numbers, 2048 bits"},
      {"rsa:4096", false, "RSA2", "RSA private key, 4096 bits"},
      {"ecdsa:P-256", false, "ECS2", "ECDSA P-256 private key"},
      {"ecdsa:P-384", false, "ECS4", "ECDSA P-384 private key"},
      {"ecdsa:P-521", false, "ECS6", "ECDSA P-521 private key"},
      {"ecdh:P-256", false, "ECK2", "ECDH P-256 private key"},
      {"ecdh:P-384", false, "ECK4", "ECDH P-384 private key"},
      {"ecdh:P-521", false, "ECK6", "ECDH P-521 private key"},
  };
  for (const auto& k : kinds) {
    const std::string what = std::string(k.kind) + (k.full ? " --blob full" : "");
    std::vector<std::string> arguments = {"generate", k.kind, "--out", "key"};
    if (k.full) {
      arguments.insert(arguments.end(), {"--blob", "full"});
    }
    ASSERT_TRUE(succeeded(sh(at, "rm -f key key.pub"))) << what;
    const ProgramRun made = blob(at, arguments);
    ASSERT_EQ(made.status, 0) << what << ": " << made.errors;
    EXPECT_EQ(made.errors, "") << what << ": nothing on a standard error that is not a terminal";
    EXPECT_NE(made.output.find(k.facts), std::string::npos) << what << ":\n" << made.output;
    const std::vector<std::uint8_t> privateBlob = readBytes(at / "key");
    ASSERT_GE(privateBlob.size(), 4u) << what;
    EXPECT_EQ(std::string(privateBlob.begin(), privateBlob.begin() + 4), k.magic) << what;
    std::string chain = blobProgram + " export --out key.pem key";
    chain += " && openssl pkey -check -noout -in key.pem";
    chain += " && " + blobProgram + " export --public --format der --out - key | sha256sum";
    chain += " && " + blobProgram + " export --format der --out - key.pub | sha256sum";
    chain += " && openssl pkey -in key.pem -pubout -outform DER | sha256sum";
    const std::string checked = sh(at, chain);
    ASSERT_TRUE(succeeded(checked)) << what << ": " << checked;
    std::istringstream lines(checked);
    std::string valid;
    std::string fromPrivate;
    std::string fromPublic;
    std::string fromOpenssl;
    std::getline(lines, valid);
    std::getline(lines, fromPrivate);
    std::getline(lines, fromPublic);
    std::getline(lines, fromOpenssl);
    EXPECT_EQ(valid, "Key is valid") << what;
    EXPECT_EQ(fromPrivate, fromPublic) << what << ": the public blob is not the private one's half";
    EXPECT_EQ(fromPrivate, fromOpenssl) << what;
    struct stat status {};
    ASSERT_EQ(stat((at / "key").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << what;
  }
}

// An existing FILE or FILE.pub is never replaced without --force: both stay
// as they were and nothing is made. --force replaces the pair; a pair that
// cannot be written (a folder it may not write) keeps the former pair.
TEST(BlobGenerate, ExistingKeysAreKeptUnlessForced) {
  TempDir dir;
  const fs::path& at = dir.path();
  for (const char* existing : {"key", "key.pub"}) {
    ASSERT_TRUE(succeeded(sh(at, std::string("rm -f key key.pub && echo former > ") + existing)));
    const ProgramRun refused = blob(at, {"generate", "ecdsa:P-256", "--out", "key"});
    EXPECT_EQ(refused.status, 1) << existing;
    EXPECT_EQ(refused.errors,
              "tarnwick-blob: " + std::string(existing) + ": exists: give --force to replace it\n");
    EXPECT_EQ(refused.output, "") << existing;
    EXPECT_EQ(readText(at / existing), "former\n") << existing;
    EXPECT_EQ(namesIn(at).size(), 1u) << existing << ": nothing else made";
  }
  const ProgramRun forced = blob(at, {"generate", "ecdsa:P-256", "--out", "key", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_EQ(readBytes(at / "key").size(), 104u);
  EXPECT_EQ(readBytes(at / "key.pub").size(), 72u);

  // A folder that takes no new file, its files read-only: kept.
  const std::vector<std::uint8_t> formerPrivate = readBytes(at / "key");
  const std::vector<std::uint8_t> formerPublic = readBytes(at / "key.pub");
  ASSERT_EQ(chmod((at / "key").c_str(), 0400), 0);
  ASSERT_EQ(chmod((at / "key.pub").c_str(), 0444), 0);
  if (isRoot()) {
    ASSERT_EQ(chown(at.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  }
  ASSERT_EQ(chmod(at.c_str(), 0555), 0);
  ProgramOptions options;
  options.unprivileged = true;
  options.arguments = {"generate", "ecdsa:P-256", "--out", "key", "--force"};
  const ProgramRun failed = runProgram(kBlob, at, options);
  ASSERT_EQ(chmod(at.c_str(), 0755), 0);
  EXPECT_EQ(failed.status, 1) << failed.errors;
  EXPECT_NE(failed.errors.find("tarnwick-blob: key"), std::string::npos) << failed.errors;
  EXPECT_EQ(readBytes(at / "key"), formerPrivate);
  EXPECT_EQ(readBytes(at / "key.pub"), formerPublic);
}

// A kind or size not accepted: exit 2, with the accepted forms; a weak size
// only with --force, and a warning.
TEST(BlobGenerate, KindsNotAcceptedAndWeakSizes) {
  TempDir dir;
  for (const char* kind : {"rsa:1000", "rsa:32768", "rsa:", "dsa", "ecdsa", "ecdsa:P-224",
                           "ecdh:secp256k1", "ed25519"}) {
    const ProgramRun run = blob(dir.path(), {"generate", kind, "--out", "k"});
    EXPECT_EQ(run.status, 2) << kind;
    EXPECT_NE(run.errors.find("unknown kind '" + std::string(kind) +
                              "' (rsa, rsa:BITS (512 to 16384, a multiple of 64), "
                              "ecdsa:P-256|P-384|P-521 or ecdh:P-256|P-384|P-521)"),
              std::string::npos)
        << run.errors;
  }
  const ProgramRun weak = blob(dir.path(), {"generate", "rsa:1024", "--out", "k"});
  EXPECT_EQ(weak.status, 2);
  EXPECT_NE(weak.errors.find("an RSA-1024 key is weak"), std::string::npos) << weak.errors;
  const ProgramRun forced = blob(dir.path(), {"generate", "rsa:1024", "--out", "k", "--force"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_NE(forced.errors.find("warning: an RSA-1024 key is weak"), std::string::npos);
  EXPECT_EQ(blob(dir.path(), {"generate", "rsa"}).status, 2) << "no --out";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>({"k", "k.pub"}));
}

// On a terminal, the progress of a long generation is shown on standard
// error and cleared at the end: the screen holds the key's facts alone.
TEST(BlobGenerate, ProgressOnATerminalIsClearedAtTheEnd) {
  TempDir dir;
  TempDir control;
  TmuxSession terminal(
      control.path(), dir.path(),
      shellQuote(kBlob) + " generate rsa:2048 --out k > out; echo \"status $?\"; sleep 60");
  ASSERT_TRUE(terminal.waitForScreen("status 0", std::chrono::seconds(60))) << terminal.screen();
  EXPECT_EQ(terminal.screen().find("generating"), std::string::npos) << terminal.screen();
  EXPECT_NE(readText(dir / "out").find("RSA private key, 2048 bits"), std::string::npos);
}

// Encrypted keys made by OpenSSL, Python's cryptography and node, under a
// passphrase that is not ASCII: the right passphrase gives the same key (as
// libcrypto reads the blob's export), a wrong one and none are refused, and
// nothing is written.
TEST(BlobPassphrase, EncryptedKeysOfOtherPrograms) {
  TempDir dir;
  const fs::path& at = dir.path();
  const std::string environment = "export PW='pässwörd ключ' && ";
  ASSERT_TRUE(succeeded(
      sh(at,
         "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem && "
         "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.pem && "
         "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out p384.pem")));
  const struct {
    const char* maker;
    const char* make;  // from KEY.pem to KEY.input, under the passphrase in $PW
    bool rsa;
    bool ec;
  } inputs[] = {
      {"openssl PBES2 AES-256 HMAC-SHA256",
       "openssl pkcs8 -topk8 -v2 aes-256-cbc -v2prf hmacWithSHA256 -in KEY.pem -passout env:PW "
       "-out KEY.input",
       true, true},
      {"openssl PBES2 AES-128 HMAC-SHA1, DER",
       "openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -outform DER -in KEY.pem "
       "-passout env:PW -out KEY.input",
       true, true},
      {"openssl scrypt", "openssl pkcs8 -topk8 -scrypt -in KEY.pem -passout env:PW -out KEY.input",
       true, true},
      {"openssl PBES1 SHA1 3DES",
       "openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -in KEY.pem -passout env:PW -out KEY.input", true,
       true},
      {"openssl traditional AES-256",
       "openssl rsa -aes256 -traditional -in KEY.pem -passout env:PW -out KEY.input", true, false},
      {"openssl traditional DES-EDE3",
       "openssl ec -des3 -in KEY.pem -passout env:PW -out KEY.input", false, true},
      {"openssl PVK",
       "openssl rsa -outform PVK -provider legacy -provider default -in KEY.pem -passout env:PW "
       "-out KEY.input",
       true, false},
      {"openssl PKCS#12",
       "openssl req -x509 -key KEY.pem -subj /CN=k -days 1 -out KEY.crt && openssl pkcs12 "
       "-export -inkey KEY.pem -in KEY.crt -passout env:PW -out KEY.input",
       true, true},
      {"openssl PKCS#12 legacy",
       "openssl req -x509 -key KEY.pem -subj /CN=k -days 1 -out KEY.crt && openssl pkcs12 "
       "-export -legacy -inkey KEY.pem -in KEY.crt -passout env:PW -out KEY.input",
       true, true},
      {"Python BestAvailableEncryption",
       "/usr/bin/python3 -c 'import os, sys; from cryptography.hazmat.primitives import "
       "serialization as s; k = s.load_pem_private_key(open(sys.argv[1], \"rb\").read(), None); "
       "open(sys.argv[2], \"wb\").write(k.private_bytes(s.Encoding.PEM, s.PrivateFormat.PKCS8, "
       "s.BestAvailableEncryption(os.environb[b\"PW\"])))' KEY.pem KEY.input",
       true, true},
      {"node aes-256-cbc",
       "node -e 'const c = require(\"crypto\"), f = require(\"fs\"); "
       "f.writeFileSync(process.argv[2], c.createPrivateKey(f.readFileSync(process.argv[1]))"
       ".export({type: \"pkcs8\", format: \"pem\", cipher: \"aes-256-cbc\", "
       "passphrase: process.env.PW}))' KEY.pem KEY.input",
       true, true},
  };
  int opened = 0;
  for (const char* key : {"rsa", "p256", "p384"}) {
    const bool rsa = std::string(key) == "rsa";
    const std::string original =
        sh(at, std::string("openssl pkey -noout -text -in ") + key + ".pem");
    for (const auto& input : inputs) {
      if (!(rsa ? input.rsa : input.ec)) {
        continue;
      }
      std::string make = input.make;
      for (std::size_t found; (found = make.find("KEY")) != std::string::npos;) {
        make.replace(found, 3, key);
      }
      const std::string what = std::string(key) + ", " + input.maker;
      std::string making = "rm -f out out.pem && " + environment;
      making += make;
      ASSERT_TRUE(succeeded(sh(at, making))) << what;
      const std::string file = std::string(key) + ".input";

      std::string open = environment;
      open += shellQuote(kBlob) + " import --passin env:PW --out out " + file;
      open += " && " + shellQuote(kBlob) + " export --out out.pem out";
      open += " && openssl pkey -noout -text -in out.pem";
      const std::string right = sh(at, open);
      EXPECT_EQ(right, original) << what;

      const ProgramRun wrong =
          blob(at, {"import", "--passin", "pass:wrong", "--out", "none", file});
      EXPECT_EQ(wrong.status, 1) << what;
      EXPECT_NE(wrong.errors.find(file + ": wrong passphrase"), std::string::npos)
          << what << ": " << wrong.errors;
      // No terminal, no source: refused, saying how to give one.
      const std::string none =
          sh(at, "setsid -w " + shellQuote(kBlob) + " import --out none " + file + " < /dev/null");
      EXPECT_NE(none.find(file + ": a passphrase is needed: give it with --passin"),
                std::string::npos)
          << what << ": " << none;
      EXPECT_TRUE(none.ends_with("status 1\n")) << what;
      EXPECT_FALSE(fs::exists(at / "none")) << what;
      ++opened;
    }
  }
  EXPECT_EQ(opened, 10 + 2 * 9) << "ten inputs for the RSA key, nine for each EC key";
}

// Every source of a passphrase, for reading and for --encrypt, which
// round-trips byte for byte and writes PBES2 with AES-256-CBC and
// PBKDF2-HMAC-SHA256 at 600000 iterations, read by OpenSSL, Python and node.
TEST(BlobPassphrase, SourcesAndEncryptedExport) {
  TempDir dir;
  const fs::path& at = dir.path();
  ASSERT_TRUE(
      succeeded(sh(at,
                   "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out k.pem && "
                   "printf 'by file\\nsecond line\\n' > pass.txt")));
  const std::string blobProgram = shellQuote(kBlob);
  const struct {
    const char* passout;  // export --encrypt's
    const char* passin;   // import's, the same passphrase
    const char* prefix;   // set before both
  } sources[] = {
      {"pass:by text", "pass:by text", ""},
      {"env:SECRET", "env:SECRET", "SECRET='by env' "},
      {"file:pass.txt", "file:pass.txt", ""},
      {"fd:3", "fd:3", ""},
  };
  for (const auto& source : sources) {
    const std::string what = source.passout;
    const std::string fd = std::string(source.passout) == "fd:3" ? " 3< pass.txt" : "";
    ASSERT_TRUE(succeeded(
        sh(at, "rm -f k.blob enc.pem back.blob && " + blobProgram + " import --out k.blob k.pem")))
        << what;
    std::string roundTrip = source.prefix;
    roundTrip += blobProgram + " export --encrypt --passout " + shellQuote(source.passout);
    roundTrip += " --out enc.pem k.blob" + fd + " && " + source.prefix;
    roundTrip += blobProgram + " import --passin " + shellQuote(source.passin);
    roundTrip += " --out back.blob enc.pem" + fd + " && cmp k.blob back.blob";
    const std::string made = sh(at, roundTrip);
    EXPECT_TRUE(succeeded(made)) << what << ": " << made;
  }
  // What the encrypted export is, and who reads it.
  ASSERT_TRUE(
      succeeded(sh(at, blobProgram + " import --out k.blob k.pem && " + blobProgram +
                           " export --encrypt --passout pass:sesame --out enc.pem k.blob")));
  const std::string structure = sh(at, "openssl asn1parse -in enc.pem");
  for (const char* part : {":PBES2", ":PBKDF2", ":0927C0", ":hmacWithSHA256", ":aes-256-cbc"}) {
    EXPECT_NE(structure.find(part), std::string::npos) << part << " in\n" << structure;
  }
  const std::string original = sh(at, "openssl pkey -noout -text -in k.pem");
  EXPECT_EQ(sh(at, "openssl pkey -noout -text -passin pass:sesame -in enc.pem"), original);
  EXPECT_EQ(sh(at,
               "/usr/bin/python3 -c 'import sys; from cryptography.hazmat.primitives import "
               "serialization as s; k = s.load_pem_private_key(open(\"enc.pem\", \"rb\").read(), "
               "b\"sesame\"); print(k.curve.name)'"),
            "secp256r1\nstatus 0\n");
  EXPECT_EQ(sh(at,
               "node -e 'const c = require(\"crypto\"), f = require(\"fs\"); "
               "console.log(c.createPrivateKey({key: f.readFileSync(\"enc.pem\"), "
               "passphrase: \"sesame\"}).asymmetricKeyDetails.namedCurve)'"),
            "prime256v1\nstatus 0\n");
  // DER too; and a public key is a command-line error.
  EXPECT_TRUE(
      succeeded(sh(at, blobProgram + " export --encrypt --format der --passout "
                                     "pass:sesame --out enc.der k.blob && openssl pkey "
                                     "-inform DER -passin pass:sesame -in enc.der -noout")));
  ASSERT_TRUE(succeeded(sh(at, blobProgram + " import --public --out pub.blob k.pem")));
  const ProgramRun publicKey =
      blob(at, {"export", "--encrypt", "--passout", "pass:x", "--out", "none", "pub.blob"});
  EXPECT_EQ(publicKey.status, 2) << publicKey.errors;
  EXPECT_FALSE(fs::exists(at / "none"));
}

// On a terminal the passphrase is asked with the echo off, and a new one
// twice; two that differ are refused. The terminal's settings come back.
TEST(BlobPassphrase, AskedOnTheTerminal) {
  TempDir dir;
  const fs::path& at = dir.path();
  ASSERT_TRUE(
      succeeded(sh(at,
                   "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out k.pem && "
                   "openssl pkcs8 -topk8 -in k.pem -passout pass:typed-secret -out enc.pem")));
  TempDir control;
  const std::string blobProgram = shellQuote(kBlob);
  TmuxSession terminal(control.path(), at,
                       "stty -g > before; " + blobProgram +
                           " import --out k.blob enc.pem; echo \"status $?\"; " + blobProgram +
                           " export --encrypt --out new.pem k.blob; echo \"status $?\"; " +
                           blobProgram +
                           " export --encrypt --out new.pem k.blob; echo \"status "
                           "$?\"; stty -g > after; sleep 60");
  ASSERT_TRUE(terminal.waitForScreen("Passphrase:")) << terminal.screen();
  terminal.typeLine("typed-secret");
  ASSERT_TRUE(terminal.waitForScreen("New passphrase:")) << terminal.screen();
  terminal.typeLine("first-new");
  ASSERT_TRUE(terminal.waitForScreen("Again, to confirm:")) << terminal.screen();
  terminal.typeLine("other-new");
  ASSERT_TRUE(terminal.waitForScreen("the two passphrases differ")) << terminal.screen();
  const auto shownTwice = [&](const std::string& prompt) {
    return waitUntil(
        [&] {
          const std::string screen = terminal.screen();
          const std::size_t first = screen.find(prompt);
          return first != std::string::npos && screen.find(prompt, first + 1) != std::string::npos;
        },
        std::chrono::seconds(10));
  };
  ASSERT_TRUE(shownTwice("New passphrase:")) << terminal.screen();
  terminal.typeLine("second-new");
  ASSERT_TRUE(shownTwice("Again, to confirm:")) << terminal.screen();
  terminal.typeLine("second-new");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(at / "after"); }, std::chrono::seconds(20)))
      << terminal.screen();
  const std::string screen = terminal.screen();
  EXPECT_NE(screen.find("status 0\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("status 1\n"), std::string::npos) << screen;
  for (const char* secret : {"typed-secret", "first-new", "other-new", "second-new"}) {
    EXPECT_EQ(screen.find(secret), std::string::npos) << secret << " echoed:\n" << screen;
  }
  EXPECT_EQ(readText(at / "before"), readText(at / "after"));
  EXPECT_TRUE(succeeded(sh(at, "openssl pkey -passin pass:second-new -in new.pem -noout")));
}

TEST(BlobCommandLine, HelpVersionAndWrongCommandLines) {
  TempDir dir;
  const ProgramRun help = blob(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: tarnwick-blob show [--json] [--passin SOURCE]"))
      << help.output;
  const ProgramRun version = blob(dir.path(), {"--version"});
  EXPECT_EQ(version.output, "tarnwick-blob " TARNWICK_VERSION "\n");
  const ProgramRun wrong = blob(dir.path(), {"export", "--format", "yaml", "k"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.errors,
            "tarnwick-blob: unknown format 'yaml' (pem, der, openssh, jwk or xml)\n"
            "Try 'tarnwick-blob --help'.\n");
  // --help after a command is the usage too.
  for (const char* command : {"show", "import", "export", "check"}) {
    for (const char* option : {"--help", "-h"}) {
      const ProgramRun asked = blob(dir.path(), {command, option});
      EXPECT_EQ(asked.status, 0) << command << " " << option;
      EXPECT_EQ(asked.output, help.output) << command << " " << option;
    }
  }
}

}  // namespace
