// tarnwick-blob: shows, checks and converts the key blobs of the platform's
// cryptography provider, and brings keys from elsewhere into them.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "blob/blob_command_line.h"
#include "blob/input_file.h"
#include "blob/key_file_reader.h"
#include "blob/key_formats.h"
#include "blob/libcrypto_memory.h"
#include "blob/openssl_key.h"
#include "blob/passphrase.h"
#include "blob/printable_text.h"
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
  std::string form;  // "RSA2 blob (RSAPRIVATEBLOB), 795 bytes", "encrypted PKCS#8 PEM"
  bool isBlob = false;
};

// The key in any form this program reads, as a blob (for a private key file,
// a private blob: RSA2 or ECS); its layout and numbers checked. nullopt after
// saying why. With `checkFailure`, a key whose checks fail is still given,
// and the failure set.
std::optional<ReadKey> readKey(const std::string& file, Passphrase* passphrase,
                               std::string* checkFailure, KeyCheck depth,
                               const BlobRequest& request = {}) {
  SecretBytes bytes;
  std::string reason;
  if (!readInputFile(file, kInputLimit, bytes, reason)) {
    complain(file, reason);
    return std::nullopt;
  }
  ReadKey read;
  if (hasBlobMagic(bytes)) {
    auto blob = readKeyBlob(bytes, reason);
    if (!blob) {
      complain(file, reason);
      return std::nullopt;
    }
    read.blob = std::move(*blob);
    read.isBlob = true;
    read.form = std::string(read.blob.kind->name) + " blob (" + read.blob.kind->blobType + "), " +
                std::to_string(bytes.size()) + " bytes";
  } else {
    auto blob = readKeyFile(bytes, request, passphrase, read.form, reason);
    if (!blob) {
      complain(file, reason);
      return std::nullopt;
    }
    read.blob = std::move(*blob);
  }
  reason = checkKeyBlob(read.blob, depth);
  if (!reason.empty()) {
    complain(file, reason);
    if (checkFailure == nullptr) {
      return std::nullopt;
    }
    *checkFailure = reason;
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

// show: what the file holds, for a person; never a private number.
bool show(const std::string& file, Passphrase* passphrase) {
  std::string failure;
  const auto read = readKey(file, passphrase, &failure, KeyCheck::Full);
  if (!read) {
    return false;
  }
  const KeyBlob* blob = &read->blob;
  std::string reason;
  const EvpKey key = keyFromBlob(*blob, true, reason);
  const std::string spki = key ? spkiSha256(key.get(), reason) : std::string();
  std::string text = (file == "-" ? std::string("standard input") : printableText(file)) + ":\n";
  if (read->isBlob) {
    text += "  blob:            " + std::string(blob->kind->name) + " (" + blob->kind->blobType +
            "), " + std::to_string(writeKeyBlob(*blob).size()) + " bytes\n";
  } else {
    text += "  form:            " + read->form + "\n";
  }
  text += "  key:             " + keyDescription(*blob) + "\n";
  text += "  ssh fingerprint: " + sshFingerprint(*blob) + "\n";
  text += "  spki sha256:     " + (spki.empty() ? "(none: " + reason + ")" : spki) + "\n";
  text += "  jwk thumbprint:  " + jwkThumbprint(*blob) + "\n";
  text += "  checks:          " + (failure.empty() ? std::string("passed") : "failed: " + failure) +
          "\n";
  return print(text) && failure.empty();
}

int exportKey(const BlobCommandLine& line, Passphrase* passphrase) {
  const std::string& file = line.files.front();
  const auto read = readKey(file, passphrase, nullptr, KeyCheck::WithoutPrimality);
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
  }
  if (!output) {
    complain(file, reason);
    return kBadInput;
  }
  return deliver(line.out, *output, withPrivate, line.format == ExportFormat::Der) ? 0 : kBadInput;
}

bool importKey(const BlobCommandLine& line, Passphrase* passphrase) {
  const std::string& file = line.files.front();
  const BlobRequest request{.publicOnly = line.publicOnly, .full = line.full, .ecdh = line.ecdh};
  // A blob made here passes the same checks as `check` before it is written.
  auto read = readKey(file, passphrase, nullptr, KeyCheck::WithoutPrimality, request);
  if (!read) {
    return false;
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

}  // namespace

int main(int argc, char** argv) {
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
      for (const std::string& file : line.files) {
        ok = show(file, &passphrase) && ok;
      }
      break;
    case BlobCommand::Check:
      for (const std::string& file : line.files) {
        ok = readKey(file, &passphrase, nullptr, KeyCheck::Full).has_value() && ok;
      }
      break;
    case BlobCommand::Export:
      status = exportKey(line, &passphrase);
      break;
    case BlobCommand::Import:
      ok = importKey(line, &passphrase);
      break;
  }
  return status != 0 ? status : ok ? 0 : kBadInput;
}
