#include "blob/key_file_reader.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <bit>
#include <memory>

namespace {

const char* const kReadable =
    "PEM or DER SubjectPublicKeyInfo, PKCS#1, PKCS#8, SEC1, or an OpenSSH public key line";

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Reads the wire form of an OpenSSH public key: strings and mpints, each
// after a 32-bit big-endian length.
class Wire {
 public:
  explicit Wire(const SecretBytes& bytes) : bytes_(bytes) {}
  bool string(SecretBytes& out) {
    if (bytes_.size() - at_ < 4) {
      return false;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(bytes_[at_]) << 24 |
                               static_cast<std::uint32_t>(bytes_[at_ + 1]) << 16 |
                               static_cast<std::uint32_t>(bytes_[at_ + 2]) << 8 | bytes_[at_ + 3];
    at_ += 4;
    if (size > bytes_.size() - at_) {
      return false;
    }
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }
  bool text(std::string& out) {
    SecretBytes bytes;
    if (!string(bytes)) {
      return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  // A positive mpint, without its sign byte.
  bool positive(SecretBytes& out) {
    if (!string(out) || out.empty() || (out.front() & 0x80) != 0) {
      return false;
    }
    out.erase(out.begin(),
              std::find_if(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; }));
    return !out.empty();
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  const SecretBytes& bytes_;
  std::size_t at_ = 0;
};

std::optional<SecretBytes> decodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) {
    return std::nullopt;
  }
  SecretBytes out(text.size() / 4 * 3);
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
    ++padding;
  }
  out.resize(static_cast<std::size_t>(size) - std::min<std::size_t>(padding, 2));
  return out;
}

std::optional<Curve> sshCurve(std::string_view name) {
  const auto* const found = std::find_if(std::begin(kCurves), std::end(kCurves),
                                         [&](Curve curve) { return name == sshCurveName(curve); });
  return found != std::end(kCurves) ? std::optional<Curve>(*found) : std::nullopt;
}

bool looksLikeOpensshLine(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.starts_with("ssh-") || text.starts_with("ecdsa-sha2-") ||
         text.starts_with("sk-ssh-") || text.starts_with("sk-ecdsa-");
}

}  // namespace

std::optional<KeyBlob> readOpensshLine(std::string_view line, bool ecdh, std::string& reason) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  const std::size_t space = line.find(' ');
  const std::string_view type = line.substr(0, space);
  if (type == "ssh-ed25519" || type == "ssh-ed448" || type == "ssh-dss" ||
      type.starts_with("sk-")) {
    reason = "an OpenSSH " + std::string(type) +
             " key: only RSA and ECDSA keys on P-256, P-384 and P-521 have blobs";
    return std::nullopt;
  }
  if (space == std::string_view::npos) {
    reason = "an OpenSSH public key line without its key";
    return std::nullopt;
  }
  std::string_view encoded = line.substr(space + 1);
  encoded = encoded.substr(0, encoded.find(' '));
  const auto wireBytes = decodeBase64(encoded);
  if (!wireBytes) {
    reason = "an OpenSSH public key line whose base64 is broken";
    return std::nullopt;
  }
  Wire wire(*wireBytes);
  std::string wireType;
  const std::string broken = "an OpenSSH public key line whose key is damaged";
  if (!wire.text(wireType) || wireType != type) {
    reason = broken;
    return std::nullopt;
  }
  KeyBlob blob;
  if (type == "ssh-rsa") {
    if (!wire.positive(blob.publicExponent) || !wire.positive(blob.modulus) || !wire.atEnd()) {
      reason = broken;
      return std::nullopt;
    }
    const std::size_t bits = (blob.modulus.size() - 1) * 8 +
                             static_cast<std::size_t>(std::bit_width(blob.modulus.front()));
    if (bits < 512 || bits > 16384 || bits % 8 != 0) {
      reason = "an RSA key of " + std::to_string(bits) +
               " bits: the blob family takes whole bytes of 512 to 16384 bits";
      return std::nullopt;
    }
    blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, false);
    blob.bitLength = static_cast<std::uint32_t>(bits);
    return blob;
  }
  std::string curveText;
  SecretBytes point;
  const auto curve = type.starts_with("ecdsa-sha2-") ? sshCurve(type.substr(11)) : std::nullopt;
  if (!curve) {
    reason = "an OpenSSH key of type " + std::string(type) + ": it has no blob";
    return std::nullopt;
  }
  const std::size_t width = coordinateBytes(*curve);
  if (!wire.text(curveText) || curveText != sshCurveName(*curve) || !wire.string(point) ||
      !wire.atEnd() || point.size() != 1 + 2 * width || point.front() != 0x04) {
    reason = broken;
    return std::nullopt;
  }
  blob.kind = &blobKindFor(ecdh ? KeyFamily::Ecdh : KeyFamily::Ecdsa, *curve, false);
  blob.x.assign(point.begin() + 1, point.begin() + 1 + static_cast<std::ptrdiff_t>(width));
  blob.y.assign(point.begin() + 1 + static_cast<std::ptrdiff_t>(width), point.end());
  return blob;
}

std::optional<KeyBlob> readKeyFile(std::span<const std::uint8_t> bytes, const BlobRequest& request,
                                   std::string& reason) {
  if (bytes.empty()) {
    reason = "an empty file";
    return std::nullopt;
  }
  if (looksLikeOpensshLine(bytes)) {
    return readOpensshLine(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), request.ecdh,
        reason);
  }
  if (contains(bytes, "-----BEGIN OPENSSH PRIVATE KEY-----")) {
    reason =
        "an OpenSSH private key: write it as PKCS#8 first, with "
        "ssh-keygen -p -m PKCS8 -f FILE (on a copy)";
    return std::nullopt;
  }
  if (contains(bytes, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
      contains(bytes, "Proc-Type: 4,ENCRYPTED")) {
    reason =
        "an encrypted private key: decrypt it first, with "
        "openssl pkey -in FILE -out PLAIN.pem";
    return std::nullopt;
  }
  const unsigned char* der = bytes.data();
  const Owned<X509, X509_free> certificate(
      d2i_X509(nullptr, &der, static_cast<long>(bytes.size())));
  ERR_clear_error();
  if (certificate || contains(bytes, "-----BEGIN CERTIFICATE-----")) {
    reason =
        "a certificate, not a key: take its public key out first, with "
        "openssl x509 -in FILE -pubkey -noout > KEY.pem";
    return std::nullopt;
  }
  EVP_PKEY* key = nullptr;
  bool askedForPassphrase = false;
  const Owned<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free> decoder(
      OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, nullptr, 0, nullptr, nullptr));
  if (!decoder) {
    reason = "out of memory";
    return std::nullopt;
  }
  // A key that asks for a passphrase is encrypted: none is ever asked for.
  (void)OSSL_DECODER_CTX_set_passphrase_cb(
      decoder.get(),
      [](char*, std::size_t, std::size_t*, const OSSL_PARAM*, void* asked) {
        *static_cast<bool*>(asked) = true;
        return 0;
      },
      &askedForPassphrase);
  const unsigned char* data = bytes.data();
  std::size_t size = bytes.size();
  const bool decoded = OSSL_DECODER_from_data(decoder.get(), &data, &size) == 1 && key != nullptr;
  ERR_clear_error();
  const EvpKey owned(key);
  if (askedForPassphrase) {
    reason =
        "an encrypted private key: decrypt it first, with "
        "openssl pkey -in FILE -out PLAIN.pem";
    return std::nullopt;
  }
  if (!decoded) {
    reason = std::string("not a key this program reads (") + kReadable + ")";
    return std::nullopt;
  }
  return blobFromKey(owned.get(), request, reason);
}
