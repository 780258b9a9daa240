// tarnwick-blob: shows, checks and converts the key blobs of the platform's
// cryptography provider, and brings keys from elsewhere into them.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "blob/blob_command_line.h"
#include "blob/generated_pair_check.h"
#include "blob/input_file.h"
#include "blob/key_file_reader.h"
#include "blob/key_formats.h"
#include "blob/key_generation.h"
#include "blob/libcrypto_memory.h"
#include "blob/openssl_key.h"
#include "blob/passphrase.h"
#include "blob/printable_text.h"
#include "blob/xml_key.h"
#include "crypto/provider_progress.h"
#include "keyblob/key_blob.h"
#include "output/blob_file_writer.h"

namespace {

constexpr int kBadInput = 1;
constexpr int kWrongCommandLine = 2;

// One line on standard error: "tarnwick-blob: FILE: reason". "-" is standard
// input.
void complain(const std::string& what, const std::string& reason) {
  const std::string name = what == "-" ? "standard input" : printableText(what);
  (void)std::fprintf(stderr, "tarnwick-blob: %s%s%s\n", name.c_str(), name.empty() ? "" : ": ",
                     reason.c_str());
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool print(const std::string& text) {
  if (!writeAll(STDOUT_FILENO, text)) {
    complain("standard output", std::strerror(errno));
    return false;
  }
  return true;
}

// The result to `out`, or to standard output ("-" or none). A private key goes
// to a file as tarnwick's private key files do: owner-only, under a temporary
// name, flushed and renamed. Binary output and a private key go to a terminal
// only when asked for with --out -.
bool deliver(const std::string& out, const SecretBytes& bytes, bool isPrivate, bool binary) {
  if (!out.empty() && out != "-") {
    const WriteResult result = writeBlobFile(systemFileSystem(), out, bytes,
                                             isPrivate ? FileAccess::Private : FileAccess::Public);
    if (!result.written) {
      complain(out, result.reason);
    }
    return result.written;
  }
  if ((binary || isPrivate) && out.empty() && isatty(STDOUT_FILENO) != 0) {
    complain("standard output", std::string("a terminal, and the output is ") +
                                    (binary ? "binary" : "a private key") +
                                    ": give --out FILE, or --out - for it");
    return false;
  }
  return print(std::string(bytes.begin(), bytes.end()));
}

// A key read from a file: the blob it is, or becomes, and the form read.
struct ReadKey {
  KeyBlob blob;
  std::string format;  // "RSA2", "encrypted PKCS#8 PEM", "JWK"
  bool isBlob = false;
  std::size_t size = 0;  // of the file
};

// How a key is read: the passphrase of an encrypted one, the key of a JWK
// Set, what it becomes as a blob, and how deep its checks go.
struct ReadOptions {
  Passphrase* passphrase = nullptr;
  std::string kid;
  BlobRequest request;
  KeyCheck depth = KeyCheck::Full;
};

// The key in any form this program reads, as a blob (for a private key file,
// a private blob: RSA2 or ECS); its layout and numbers checked. nullopt, with
// `error`, when it cannot be read; with `checkFailure`, a key whose checks
// fail is still given, and the failure set (otherwise it is an error).
std::optional<ReadKey> readKey(const std::string& file, const ReadOptions& options,
                               std::string* checkFailure, std::string& error) {
  SecretBytes bytes;
  if (!readInputFile(file, kInputLimit, bytes, error)) {
    return std::nullopt;
  }
  ReadKey read;
  read.size = bytes.size();
  if (hasBlobMagic(bytes)) {
    auto blob = readKeyBlob(bytes, error);
    if (!blob) {
      return std::nullopt;
    }
    read.blob = std::move(*blob);
    read.isBlob = true;
    read.format = read.blob.kind->name;
  } else {
    auto blob =
        readKeyFile(bytes, options.request, options.passphrase, options.kid, read.format, error);
    if (!blob) {
      return std::nullopt;
    }
    read.blob = std::move(*blob);
  }
  const std::string failure = checkKeyBlob(read.blob, options.depth);
  if (!failure.empty()) {
    if (checkFailure == nullptr) {
      error = failure;
      return std::nullopt;
    }
    *checkFailure = failure;
  }
  return read;
}

// The same, saying why on standard error when it cannot be read or fails.
std::optional<ReadKey> readKey(const std::string& file, const ReadOptions& options) {
  std::string error;
  auto read = readKey(file, options, nullptr, error);
  if (!read) {
    complain(file, error);
  }
  return read;
}

std::string exponentText(const KeyBlob& blob) {
  BIGNUM* e =
      BN_bin2bn(blob.publicExponent.data(), static_cast<int>(blob.publicExponent.size()), nullptr);
  char* text = e != nullptr ? BN_bn2dec(e) : nullptr;
  std::string result = text != nullptr ? text : "?";
  OPENSSL_free(text);
  BN_free(e);
  return result;
}

std::string keyDescription(const KeyBlob& blob) {
  const char* privacy = blob.kind->isPrivate ? "private" : "public";
  if (blob.kind->family == KeyFamily::Rsa) {
    return std::string("RSA ") + privacy + " key" +
           (blob.kind->isFull ? " with its CRT numbers" : "") + ", " +
           std::to_string(blob.bitLength) + " bits, public exponent " + exponentText(blob);
  }
  return std::string(blob.kind->family == KeyFamily::Ecdsa ? "ECDSA " : "ECDH ") +
         curveName(blob.kind->curve) + " " + privacy + " key";
}

// What show tells of a key: never a private number.
struct KeyFacts {
  std::string description;
  std::string sshFingerprint;
  std::string spkiSha256;  // empty, with spkiProblem, when libcrypto fails
  std::string spkiProblem;
  std::string jwkThumbprint;
};

KeyFacts factsOf(const KeyBlob& blob) {
  KeyFacts facts;
  facts.description = keyDescription(blob);
  facts.sshFingerprint = sshFingerprint(blob);
  const EvpKey key = keyFromBlob(blob, true, facts.spkiProblem);
  facts.spkiSha256 = key ? spkiSha256(key.get(), facts.spkiProblem) : std::string();
  facts.jwkThumbprint = jwkThumbprint(blob);
  return facts;
}

std::string shownName(const std::string& file) {
  return file == "-" ? std::string("standard input") : printableText(file);
}

// show: what the file holds, for a person.
bool show(const std::string& file, const ReadOptions& options) {
  std::string failure;
  std::string error;
  const auto read = readKey(file, options, &failure, error);
  if (!read) {
    complain(file, error);
    return false;
  }
  if (!failure.empty()) {
    complain(file, failure);
  }
  const KeyBlob& blob = read->blob;
  const KeyFacts facts = factsOf(blob);
  std::string text = shownName(file) + ":\n";
  if (read->isBlob) {
    text += "  blob:            " + std::string(blob.kind->name) + " (" + blob.kind->blobType +
            "), " + std::to_string(read->size) + " bytes\n";
  } else {
    text += "  form:            " + read->format + "\n";
  }
  text += "  key:             " + facts.description + "\n";
  text += "  ssh fingerprint: " + facts.sshFingerprint + "\n";
  text += "  spki sha256:     " +
          (facts.spkiSha256.empty() ? "(none: " + facts.spkiProblem + ")" : facts.spkiSha256) +
          "\n";
  text += "  jwk thumbprint:  " + facts.jwkThumbprint + "\n";
  text += "  checks:          " + (failure.empty() ? std::string("passed") : "failed: " + failure) +
          "\n";
  return print(text) && failure.empty();
}

// show --json: one object a file, in an array.
bool showJson(const std::vector<std::string>& files, const ReadOptions& options) {
  nlohmann::json all = nlohmann::json::array();
  bool ok = true;
  for (const std::string& file : files) {
    nlohmann::json object;
    object["file"] = shownName(file);
    std::string failure;
    std::string error;
    const auto read = readKey(file, options, &failure, error);
    if (!read) {
      object["error"] = printableText(error);
      all.push_back(std::move(object));
      ok = false;
      continue;
    }
    const KeyBlob& blob = read->blob;
    const KeyFacts facts = factsOf(blob);
    const bool rsa = blob.kind->family == KeyFamily::Rsa;
    object["format"] = read->format;
    object["type"] = rsa ? "rsa" : "ec";
    object["private"] = blob.kind->isPrivate;
    object["bits"] = rsa ? blob.bitLength : curveBits(blob.kind->curve);
    object["curve"] = rsa ? nlohmann::json(nullptr) : nlohmann::json(curveName(blob.kind->curve));
    if (rsa) {
      // A number where JSON's readers keep it exact (below 2^53), else text.
      const std::string exponent = exponentText(blob);
      const bool small = !exponent.empty() && exponent.size() < 16 &&
                         exponent.find_first_not_of("0123456789") == std::string::npos;
      object["public_exponent"] =
          small ? nlohmann::json(std::stoull(exponent)) : nlohmann::json(exponent);
    }
    object["ssh_sha256"] = facts.sshFingerprint;
    object["spki_sha256"] =
        facts.spkiSha256.empty() ? nlohmann::json(nullptr) : nlohmann::json(facts.spkiSha256);
    object["jwk_thumbprint"] = facts.jwkThumbprint;
    object["checks"] =
        failure.empty() ? nlohmann::json("passed") : nlohmann::json::array({failure});
    ok = ok && failure.empty();
    all.push_back(std::move(object));
  }
  return print(all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n") && ok;
}

int exportKey(const BlobCommandLine& line, ReadOptions options) {
  const std::string& file = line.files.front();
  options.depth = KeyCheck::WithoutPrimality;
  const auto read = readKey(file, options);
  if (!read) {
    return kBadInput;
  }
  const KeyBlob* blob = &read->blob;
  const bool withPrivate =
      blob->kind->isPrivate && !line.publicOnly && line.format != ExportFormat::OpenSsh;
  std::string reason;
  const EvpKey key = keyFromBlob(*blob, !withPrivate, reason);
  if (!key) {
    complain(file, reason);
    return kBadInput;
  }
  std::optional<SecretBytes> output;
  switch (line.format) {
    case ExportFormat::Pem:
    case ExportFormat::Der:
      if (line.encrypt) {
        if (!withPrivate) {
          complain(file, "a public key, which --encrypt does not apply to");
          return kWrongCommandLine;
        }
        Passphrase newPassphrase(line.passout, "New passphrase: ", true);
        const SecretBytes* pass = newPassphrase.get(reason);
        output = pass == nullptr ? std::nullopt
                                 : encodeEncryptedKey(key.get(), *pass,
                                                      line.format == ExportFormat::Pem, reason);
      } else {
        output = encodeKey(key.get(), withPrivate, line.format == ExportFormat::Pem, reason);
      }
      break;
    case ExportFormat::OpenSsh: {
      // The file's name as the comment; none for standard input.
      const std::string text =
          opensshLine(*blob, file == "-" ? "" : std::filesystem::path(file).filename().string());
      output = SecretBytes(text.begin(), text.end());
      break;
    }
    case ExportFormat::Jwk:
      output = jwk(*blob, key.get(), withPrivate);
      reason = "the key's private numbers could not be read";
      break;
    case ExportFormat::Xml:
      output = xmlKey(*blob, key.get(), withPrivate, reason);
      break;
  }
  if (!output) {
    complain(file, reason);
    return kBadInput;
  }
  return deliver(line.out, *output, withPrivate, line.format == ExportFormat::Der) ? 0 : kBadInput;
}

bool importKey(const BlobCommandLine& line, ReadOptions options) {
  const std::string& file = line.files.front();
  const BlobRequest request{.publicOnly = line.publicOnly, .full = line.full, .ecdh = line.ecdh};
  options.request = request;
  options.depth = KeyCheck::WithoutPrimality;
  // A blob made here passes the same checks as `check` before it is written.
  auto read = readKey(file, options);
  if (!read) {
    return false;
  }
  if (line.capi) {
    std::string reason;
    const EvpKey key = keyFromBlob(read->blob, line.publicOnly, reason);
    const auto capi =
        key ? capiBlob(read->blob, key.get(), !line.publicOnly && read->blob.kind->isPrivate,
                       line.capiKeyExchange, reason)
            : std::nullopt;
    if (!capi) {
      complain(file, reason);
      return false;
    }
    return deliver(line.out, *capi, read->blob.kind->isPrivate && !line.publicOnly, true);
  }
  if (read->isBlob) {
    // A blob in, another blob out: through libcrypto's key.
    std::string reason;
    const EvpKey key = keyFromBlob(read->blob, false, reason);
    auto converted = key ? blobFromKey(key.get(), request, reason) : std::nullopt;
    if (!converted || !(reason = checkKeyBlob(*converted, KeyCheck::WithoutPrimality)).empty()) {
      complain(file, reason);
      return false;
    }
    read->blob = std::move(*converted);
  }
  return deliver(line.out, writeKeyBlob(read->blob), read->blob.kind->isPrivate, true);
}

// The progress of a long generation on a terminal: a turning bar on
// standard error, moved on by Nettle's progress callback, cleared at the end.
class Progress {
 public:
  explicit Progress(const std::string& what) : shown_(isatty(STDERR_FILENO) != 0), what_(what) {
    if (shown_) {
      setProviderProgress([](void* self, int) { static_cast<Progress*>(self)->step(); }, this);
      step();
    }
  }
  ~Progress() {
    if (shown_) {
      setProviderProgress(nullptr, nullptr);
      (void)writeAll(STDERR_FILENO, "\r\x1b[K");  // the line cleared
    }
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  void step() {
    static constexpr char kBar[] = "|/-\\";
    const std::string line = "\rgenerating " + what_ + "... " + kBar[turn_++ % 4];
    (void)writeAll(STDERR_FILENO, line);
  }
  bool shown_;
  std::string what_;
  unsigned turn_ = 0;
};

bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;  // a link, even a dangling one, counts
}

// generate: a new pair, never over an existing file unless forced.
int generate(const BlobCommandLine& line, const ReadOptions& options) {
  std::string error;
  const auto kind = parseGenerateKind(line.files.front(), error);
  if (!kind) {
    complain("", error);
    return kWrongCommandLine;
  }
  const std::string name = generateKindName(*kind);
  if (kind->family == KeyFamily::Rsa && kind->bits < kWeakRsaBits) {
    if (!line.force) {
      complain("", "an " + name + " key is weak (below " + std::to_string(kWeakRsaBits) +
                       " bits): give --force to make it anyway");
      return kWrongCommandLine;
    }
    complain("", "warning: an " + name + " key is weak; use 3072 bits or more");
  }
  const std::string publicOut = line.publicOut.empty() ? line.out + ".pub" : line.publicOut;
  if (std::filesystem::path(publicOut).parent_path() !=
      std::filesystem::path(line.out).parent_path()) {
    complain("",
             "--public-out must be in the folder of --out, so that the pair is replaced "
             "together");
    return kWrongCommandLine;
  }
  if (!line.force) {
    const std::string files[] = {line.out, publicOut};
    const auto* const taken = std::find_if(std::begin(files), std::end(files), exists);
    if (taken != std::end(files)) {
      complain(*taken, "exists: give --force to replace it");
      return kBadInput;
    }
  }
  std::optional<GeneratedPair> pair;
  {
    const Progress progress(name);
    pair = generateKeyPair(*kind, line.full, error);
  }
  if (!pair) {
    complain("", error);
    return kBadInput;
  }
  // Proven before a byte of it is written.
  const std::string unsound = checkGeneratedPair(*pair);
  if (!unsound.empty()) {
    complain("", "the provider made an unsound pair (" + unsound + "): nothing written");
    return kBadInput;
  }
  // The pair's two files together, as tarnwick's: public first.
  BlobFileWriter writer(systemFileSystem(),
                        {{publicOut, FileAccess::Public}, {line.out, FileAccess::Private}});
  writer.stage(0, pair->publicBlob);
  writer.stage(1, pair->privateBlob);
  const std::vector<WriteResult> results = writer.commit();
  bool written = true;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].written) {
      complain(i == 0 ? publicOut : line.out, results[i].reason);
      written = false;
    }
  }
  if (!written) {
    return kBadInput;
  }
  const std::vector<std::string> files = {line.out, publicOut};
  if (line.json) {
    return showJson(files, options) ? 0 : kBadInput;
  }
  bool shown = true;
  for (const std::string& file : files) {
    shown = show(file, options) && shown;
  }
  return shown ? 0 : kBadInput;
}

int run(int argc, char** argv) {
  // Before anything of libcrypto's: what it frees is wiped first.
  (void)wipeLibcryptoMemory();
  // Private numbers that libcrypto holds for us go into its secure heap:
  // locked out of swap, and cleared when freed. Without it (a limit on locked
  // memory), they go into ordinary memory, still cleared.
  (void)CRYPTO_secure_malloc_init(std::size_t{1} << 20, 16);
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const BlobCommandLine line = parseBlobCommandLine(arguments);
  if (!line.error.empty()) {
    complain("", line.error);
    (void)std::fputs("Try 'tarnwick-blob --help'.\n", stderr);
    return kWrongCommandLine;
  }
  Passphrase passphrase(line.passin, "Passphrase: ", false);
  ReadOptions options;
  options.passphrase = &passphrase;
  options.kid = line.kid;
  int status = 0;
  bool ok = true;
  switch (line.command) {
    case BlobCommand::Help:
      ok = print(blobUsageText());
      break;
    case BlobCommand::Version:
      ok = print(blobVersionText());
      break;
    case BlobCommand::Show:
      if (line.json) {
        ok = showJson(line.files, options);
        break;
      }
      for (const std::string& file : line.files) {
        ok = show(file, options) && ok;
      }
      break;
    case BlobCommand::Check:
      for (const std::string& file : line.files) {
        ok = readKey(file, options).has_value() && ok;
      }
      break;
    case BlobCommand::Export:
      status = exportKey(line, options);
      break;
    case BlobCommand::Import:
      ok = importKey(line, options);
      break;
    case BlobCommand::Generate:
      status = generate(line, options);
      break;
  }
  return status != 0 ? status : ok ? 0 : kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    // Out of memory, or a library's refusal: said, never a crash.
    complain("", error.what());
    return kBadInput;
  }
}
