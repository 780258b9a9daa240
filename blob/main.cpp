// tarnwick-blob: shows, checks and converts the key blobs of the platform's
// cryptography provider, and brings keys from elsewhere into them.
#include <openssl/bn.h>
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
#include "blob/key_blob.h"
#include "blob/key_file_reader.h"
#include "blob/key_formats.h"
#include "blob/openssl_key.h"
#include "output/blob_file_writer.h"

namespace {

constexpr int kBadInput = 1;
constexpr int kWrongCommandLine = 2;

// One line on standard error: "tarnwick-blob: FILE: reason". "-" is standard
// input.
void complain(const std::string& what, const std::string& reason) {
  const std::string name = what == "-" ? "standard input" : what;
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

// The result to `out`, or to standard output. A private key goes to a file as
// tarnwick's private key files do: owner-only, under a temporary name, flushed
// and renamed. Binary output never goes to a terminal.
bool deliver(const std::string& out, const SecretBytes& bytes, bool isPrivate, bool binary) {
  if (!out.empty()) {
    const WriteResult result = writeBlobFile(systemFileSystem(), out, bytes,
                                             isPrivate ? FileAccess::Private : FileAccess::Public);
    if (!result.written) {
      complain(out, result.reason);
    }
    return result.written;
  }
  if (binary && isatty(STDOUT_FILENO) != 0) {
    complain("standard output", "a terminal, and the output is binary: give --out FILE");
    return false;
  }
  return print(std::string(bytes.begin(), bytes.end()));
}

// The file's blob, its layout and its numbers checked; nullopt after saying why.
std::optional<KeyBlob> readCheckedBlob(const std::string& file, std::string* checkFailure) {
  SecretBytes bytes;
  std::string reason;
  if (!readInputFile(file, kInputLimit, bytes, reason)) {
    complain(file, reason);
    return std::nullopt;
  }
  auto blob = readKeyBlob(bytes, reason);
  if (!blob) {
    complain(file, reason);
    return std::nullopt;
  }
  reason = checkKeyBlob(*blob);
  if (!reason.empty()) {
    complain(file, reason);
    if (checkFailure == nullptr) {
      return std::nullopt;
    }
    *checkFailure = reason;
  }
  return blob;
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
bool show(const std::string& file) {
  std::string failure;
  const auto blob = readCheckedBlob(file, &failure);
  if (!blob) {
    return false;
  }
  std::string reason;
  const EvpKey key = keyFromBlob(*blob, true, reason);
  const std::string spki = key ? spkiSha256(key.get(), reason) : std::string();
  std::string text = file + ":\n";
  text += "  blob:            " + std::string(blob->kind->name) + " (" + blob->kind->blobType +
          "), " + std::to_string(writeKeyBlob(*blob).size()) + " bytes\n";
  text += "  key:             " + keyDescription(*blob) + "\n";
  text += "  ssh fingerprint: " + sshFingerprint(*blob) + "\n";
  text += "  spki sha256:     " + (spki.empty() ? "(none: " + reason + ")" : spki) + "\n";
  text += "  jwk thumbprint:  " + jwkThumbprint(*blob) + "\n";
  text += "  checks:          " + (failure.empty() ? std::string("passed") : "failed: " + failure) +
          "\n";
  return print(text) && failure.empty();
}

bool exportKey(const BlobCommandLine& line) {
  const std::string& file = line.files.front();
  const auto blob = readCheckedBlob(file, nullptr);
  if (!blob) {
    return false;
  }
  const bool withPrivate =
      blob->kind->isPrivate && !line.publicOnly && line.format != ExportFormat::OpenSsh;
  std::string reason;
  const EvpKey key = keyFromBlob(*blob, !withPrivate, reason);
  if (!key) {
    complain(file, reason);
    return false;
  }
  std::optional<SecretBytes> output;
  switch (line.format) {
    case ExportFormat::Pem:
    case ExportFormat::Der:
      output = encodeKey(key.get(), withPrivate, line.format == ExportFormat::Pem, reason);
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
    return false;
  }
  return deliver(line.out, *output, withPrivate, line.format == ExportFormat::Der);
}

bool importKey(const BlobCommandLine& line) {
  const std::string& file = line.files.front();
  SecretBytes bytes;
  std::string reason;
  if (!readInputFile(file, kInputLimit, bytes, reason)) {
    complain(file, reason);
    return false;
  }
  const auto blob = readKeyFile(
      bytes, {.publicOnly = line.publicOnly, .full = line.full, .ecdh = line.ecdh}, reason);
  if (!blob) {
    complain(file, reason);
    return false;
  }
  // A blob made here passes the same checks as `check` before it is written.
  reason = checkKeyBlob(*blob);
  if (!reason.empty()) {
    complain(file, reason);
    return false;
  }
  return deliver(line.out, writeKeyBlob(*blob), blob->kind->isPrivate, true);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const BlobCommandLine line = parseBlobCommandLine(arguments);
  if (!line.error.empty()) {
    complain("", line.error);
    (void)std::fputs("Try 'tarnwick-blob --help'.\n", stderr);
    return kWrongCommandLine;
  }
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
        ok = show(file) && ok;
      }
      break;
    case BlobCommand::Check:
      for (const std::string& file : line.files) {
        ok = readCheckedBlob(file, nullptr).has_value() && ok;
      }
      break;
    case BlobCommand::Export:
      ok = exportKey(line);
      break;
    case BlobCommand::Import:
      ok = importKey(line);
      break;
  }
  return ok ? 0 : kBadInput;
}
