// A libFuzzer target over what tarnwick-blob does with its untrusted input:
// the bytes as a key blob (read, checked, turned into libcrypto's key and
// into every output form), and as a key file to import (read, turned into a
// blob, checked, written into memory), encrypted ones under a fixed
// passphrase. A blob that reads must write back to
// the same bytes, and a blob made by import must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "blob/key_file_reader.h"
#include "blob/key_formats.h"
#include "blob/openssl_key.h"
#include "keyblob/key_blob.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void asBlob(std::span<const std::uint8_t> bytes) {
  std::string reason;
  const auto blob = readKeyBlob(bytes, reason);
  if (!blob) {
    require(!reason.empty());
    return;
  }
  const SecretBytes written = writeKeyBlob(*blob);
  require(written.size() == bytes.size() &&
          std::equal(written.begin(), written.end(), bytes.begin()));
  (void)sshFingerprint(*blob);
  (void)jwkThumbprint(*blob);
  if (!checkKeyBlob(*blob).empty()) {
    return;
  }
  const EvpKey key = keyFromBlob(*blob, false, reason);
  require(key != nullptr);
  for (const bool pem : {true, false}) {
    require(encodeKey(key.get(), blob->kind->isPrivate, pem, reason).has_value());
  }
  (void)spkiSha256(key.get(), reason);
  (void)opensshLine(*blob, "fuzz");
  require(jwk(*blob, key.get(), blob->kind->isPrivate).has_value());
}

void asKeyFile(std::span<const std::uint8_t> bytes, const BlobRequest& request) {
  std::string reason;
  std::string form;
  // The corpus's encrypted keys are under this passphrase, so that their
  // decryption is reached.
  Passphrase passphrase({PassphraseSource::Kind::Text, "fuzz", -1}, "", false);
  const auto blob = readKeyFile(bytes, request, &passphrase, "", form, reason);
  if (!blob) {
    require(!reason.empty());
    return;
  }
  if (!checkKeyBlob(*blob).empty()) {
    return;
  }
  const SecretBytes written = writeKeyBlob(*blob);
  require(readKeyBlob(written, reason).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  asBlob(bytes);
  // The last byte, where there is one, picks the kind of blob to import as.
  const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
  asKeyFile(bytes,
            {.publicOnly = (pick & 1) != 0, .full = (pick & 2) != 0, .ecdh = (pick & 4) != 0});
  return 0;
}
