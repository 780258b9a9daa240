/*
 * Reads and writes the provider's key blobs. Each blob starts with a little-endian four-character
 * magic that selects an entry of the kinds table. readKeyBlob rejects curveless and unknown
 * magics, then passes the blob to readRsa or readEcc. These check the header sizes and the exact
 * total length before cutting the fields out. writeKeyBlob and keyBlobSize follow the same layouts
 * in reverse, and the curve table supplies sizes and names.
 */
#include "keyblob/key_blob.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// The first character becomes the lowest byte, so a blob written little-endian begins with the
// magic's text.
constexpr std::uint32_t magicOf(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

constexpr const char* kRsaPublic = "RSAPUBLICBLOB";
constexpr const char* kRsaPrivate = "RSAPRIVATEBLOB";
constexpr const char* kRsaFull = "RSAFULLPRIVATEBLOB";
constexpr const char* kEccPublic = "ECCPUBLICBLOB";
constexpr const char* kEccPrivate = "ECCPRIVATEBLOB";

// RSA rows carry P256 only to fill the curve field, which RSA lookups ignore. The ECC type names
// repeat across curves, so only the magic tells curve and family apart.
constexpr BlobKind kKinds[] = {
    {magicOf("RSA1"), "RSA1", kRsaPublic, KeyFamily::Rsa, false, false, Curve::P256},
    {magicOf("RSA2"), "RSA2", kRsaPrivate, KeyFamily::Rsa, true, false, Curve::P256},
    {magicOf("RSA3"), "RSA3", kRsaFull, KeyFamily::Rsa, true, true, Curve::P256},
    {magicOf("ECS1"), "ECS1", kEccPublic, KeyFamily::Ecdsa, false, false, Curve::P256},
    {magicOf("ECS2"), "ECS2", kEccPrivate, KeyFamily::Ecdsa, true, false, Curve::P256},
    {magicOf("ECS3"), "ECS3", kEccPublic, KeyFamily::Ecdsa, false, false, Curve::P384},
    {magicOf("ECS4"), "ECS4", kEccPrivate, KeyFamily::Ecdsa, true, false, Curve::P384},
    {magicOf("ECS5"), "ECS5", kEccPublic, KeyFamily::Ecdsa, false, false, Curve::P521},
    {magicOf("ECS6"), "ECS6", kEccPrivate, KeyFamily::Ecdsa, true, false, Curve::P521},
    {magicOf("ECK1"), "ECK1", kEccPublic, KeyFamily::Ecdh, false, false, Curve::P256},
    {magicOf("ECK2"), "ECK2", kEccPrivate, KeyFamily::Ecdh, true, false, Curve::P256},
    {magicOf("ECK3"), "ECK3", kEccPublic, KeyFamily::Ecdh, false, false, Curve::P384},
    {magicOf("ECK4"), "ECK4", kEccPrivate, KeyFamily::Ecdh, true, false, Curve::P384},
    {magicOf("ECK5"), "ECK5", kEccPublic, KeyFamily::Ecdh, false, false, Curve::P521},
    {magicOf("ECK6"), "ECK6", kEccPrivate, KeyFamily::Ecdh, true, false, Curve::P521},
};

// The magics of blobs that do not say their curve: several curves share a
// coordinate size, so the numbers alone cannot tell.
constexpr std::uint32_t kCurveless[] = {magicOf("ECDP"), magicOf("ECDV"), magicOf("ECKP"),
                                        magicOf("ECKV")};

constexpr std::size_t kRsaHeaderBytes = 24;
constexpr std::size_t kEccHeaderBytes = 8;

// Reads four bytes at at; callers must have checked that at + 4 is within the span.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void putLe32(SecretBytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The magic as text where it is printable, and in hexadecimal.
std::string magicText(std::uint32_t magic) {
  std::string text;
  // A single unprintable byte discards the text, and only the hexadecimal form is shown.
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = static_cast<char>((magic >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      text.clear();
      break;
    }
    text += c;
  }
  // "0x%08X" writes at most 10 characters plus the NUL.
  char hex[16];
  (void)std::snprintf(hex, sizeof hex, "0x%08X", magic);
  return text.empty() ? std::string(hex) : "\"" + text + "\" (" + hex + ")";
}

// Sizes must add up exactly: what is missing or left over, or empty.
std::string sizeMismatch(std::uint64_t expected, std::size_t actual) {
  // Example: expected 411, actual 410 gives "truncated: 1 of its 411 bytes missing".
  if (actual < expected) {
    return "truncated: " + std::to_string(expected - actual) + " of its " +
           std::to_string(expected) + " bytes missing";
  }
  if (actual > expected) {
    return std::to_string(actual - expected) + " bytes left over after its " +
           std::to_string(expected) + " bytes";
  }
  return {};
}

// Cuts consecutive fields from a position onward without bounds checks, so the readers check the
// exact total length before using it.
class Fields {
 public:
  Fields(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  SecretBytes take(std::size_t count) {
    SecretBytes field(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return field;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_;
};

std::optional<KeyBlob> readRsa(const BlobKind& kind, std::span<const std::uint8_t> bytes,
                               std::string& reason) {
  if (bytes.size() < kRsaHeaderBytes) {
    reason = std::string(kind.name) + " blob truncated: " + std::to_string(bytes.size()) +
             " bytes, its header alone is 24";
    return std::nullopt;
  }
  const std::uint32_t bits = le32(bytes, 4);
  const std::uint32_t exponentBytes = le32(bytes, 8);
  const std::uint32_t modulusBytes = le32(bytes, 12);
  const std::uint32_t prime1Bytes = le32(bytes, 16);
  const std::uint32_t prime2Bytes = le32(bytes, 20);
  const std::string name = std::string(kind.name) + " blob: ";
  // The bit length must lie within kMinRsaBits..kMaxRsaBits before any size is derived from it.
  if (!rsaSizeProblem(bits).empty()) {
    reason = name + "bit length " + std::to_string(bits) + " is outside " +
             std::to_string(kMinRsaBits) + " to " + std::to_string(kMaxRsaBits);
    return std::nullopt;
  }
  // cbModulus must be the bit length rounded up to bytes: 3072 bits take 384 and 521 bits would
  // take 66.
  if (modulusBytes != (bits + 7) / 8) {
    reason = name + "cbModulus " + std::to_string(modulusBytes) + " does not fit bit length " +
             std::to_string(bits) + " (it takes " + std::to_string((bits + 7) / 8) + ")";
    return std::nullopt;
  }
  if (exponentBytes == 0 || exponentBytes > modulusBytes) {
    reason = name + "cbPublicExp " + std::to_string(exponentBytes) + " is not 1 to cbModulus";
    return std::nullopt;
  }
  // A public blob holds no primes, so nonzero prime sizes are refused rather than skipped.
  if (!kind.isPrivate && (prime1Bytes != 0 || prime2Bytes != 0)) {
    reason = name + "cbPrime1 and cbPrime2 must be 0 in a public blob";
    return std::nullopt;
  }
  if (kind.isPrivate && (prime1Bytes == 0 || prime2Bytes == 0 || prime1Bytes > modulusBytes ||
                         prime2Bytes > modulusBytes)) {
    reason = name + "cbPrime1 " + std::to_string(prime1Bytes) + " or cbPrime2 " +
             std::to_string(prime2Bytes) + " is not 1 to cbModulus";
    return std::nullopt;
  }
  // Summed in 64 bits, so header values near 2^32 cannot wrap around and match a short blob.
  std::uint64_t expected = kRsaHeaderBytes + std::uint64_t{exponentBytes} + modulusBytes;
  if (kind.isPrivate) {
    expected += std::uint64_t{prime1Bytes} + prime2Bytes;
  }
  // A full private blob adds exponent1 and the coefficient (prime1's size each), exponent2
  // (prime2's size) and the private exponent (the modulus size).
  if (kind.isFull) {
    expected += std::uint64_t{prime1Bytes} * 2 + prime2Bytes + modulusBytes;
  }
  reason = sizeMismatch(expected, bytes.size());
  if (!reason.empty()) {
    reason = name + reason;
    return std::nullopt;
  }
  KeyBlob blob;
  blob.kind = &kind;
  blob.bitLength = bits;
  // Fields are taken in blob order: exponent, modulus, primes, then the full blob's extra fields.
  Fields fields(bytes, kRsaHeaderBytes);
  blob.publicExponent = fields.take(exponentBytes);
  blob.modulus = fields.take(modulusBytes);
  if (kind.isPrivate) {
    blob.prime1 = fields.take(prime1Bytes);
    blob.prime2 = fields.take(prime2Bytes);
  }
  if (kind.isFull) {
    blob.exponent1 = fields.take(prime1Bytes);
    blob.exponent2 = fields.take(prime2Bytes);
    blob.coefficient = fields.take(prime1Bytes);
    blob.privateExponent = fields.take(modulusBytes);
  }
  return blob;
}

std::optional<KeyBlob> readEcc(const BlobKind& kind, std::span<const std::uint8_t> bytes,
                               std::string& reason) {
  const std::string name = std::string(kind.name) + " blob: ";
  if (bytes.size() < kEccHeaderBytes) {
    reason = name + "truncated: " + std::to_string(bytes.size()) + " bytes, its header alone is 8";
    return std::nullopt;
  }
  const std::uint32_t keyBytes = le32(bytes, 4);
  const std::size_t expectedKey = coordinateBytes(kind.curve);
  if (keyBytes != expectedKey) {
    reason = name + "cbKey " + std::to_string(keyBytes) + " does not fit " + curveName(kind.curve) +
             " (" + std::to_string(expectedKey) + ")";
    return std::nullopt;
  }
  // X and Y, plus d in a private blob: a P-256 private blob takes 8 + 3 * 32 = 104 bytes.
  const std::uint64_t expected =
      kEccHeaderBytes + std::uint64_t{keyBytes} * (kind.isPrivate ? 3 : 2);
  reason = sizeMismatch(expected, bytes.size());
  if (!reason.empty()) {
    reason = name + reason;
    return std::nullopt;
  }
  KeyBlob blob;
  blob.kind = &kind;
  Fields fields(bytes, kEccHeaderBytes);
  blob.x = fields.take(keyBytes);
  blob.y = fields.take(keyBytes);
  if (kind.isPrivate) {
    blob.d = fields.take(keyBytes);
  }
  return blob;
}

// The number at the width of its field: leading zero bytes added.
void putNumber(SecretBytes& out, const SecretBytes& number, std::size_t width) {
  out.insert(out.end(), width - std::min(width, number.size()), 0);
  out.insert(out.end(), number.end() - static_cast<std::ptrdiff_t>(std::min(width, number.size())),
             number.end());
}

}  // namespace

std::span<const BlobKind> blobKinds() {
  return kKinds;
}

// Null when no table row carries the magic.
const BlobKind* blobKindOf(std::uint32_t magic) {
  const auto* const found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&](const BlobKind& kind) { return kind.magic == magic; });
  return found != std::end(kKinds) ? found : nullptr;
}

// For RSA only the full flag is matched, and for ECC only the curve. With no match the first row,
// the RSA public kind, is returned.
const BlobKind& blobKindFor(KeyFamily family, Curve curve, bool isPrivate, bool full) {
  const auto* const found =
      std::find_if(std::begin(kKinds), std::end(kKinds), [&](const BlobKind& kind) {
        return kind.family == family && kind.isPrivate == isPrivate &&
               (family == KeyFamily::Rsa ? kind.isFull == full : kind.curve == curve);
      });
  return found != std::end(kKinds) ? *found : kKinds[0];  // every combination is in the table
}

namespace {

struct CurveNames {
  Curve curve;
  std::size_t bits;
  std::size_t coordinateBytes;
  const char* name;
  const char* sshName;
};

// 66 coordinate bytes for P-521 is 521 bits rounded up to bytes.
constexpr CurveNames kCurveNames[] = {{Curve::P256, 256, 32, "P-256", "nistp256"},
                                      {Curve::P384, 384, 48, "P-384", "nistp384"},
                                      {Curve::P521, 521, 66, "P-521", "nistp521"}};

// An unlisted curve gets P-256's row.
const CurveNames& namesOf(Curve curve) {
  const auto* const found =
      std::find_if(std::begin(kCurveNames), std::end(kCurveNames),
                   [&](const CurveNames& names) { return names.curve == curve; });
  return found != std::end(kCurveNames) ? *found : kCurveNames[0];  // every curve is there
}

}  // namespace

std::size_t curveBits(Curve curve) {
  return namesOf(curve).bits;
}

std::size_t coordinateBytes(Curve curve) {
  return namesOf(curve).coordinateBytes;
}

const char* curveName(Curve curve) {
  return namesOf(curve).name;
}

const char* sshCurveName(Curve curve) {
  return namesOf(curve).sshName;
}

// The name must equal a curve's display name exactly, for example "P-384"; "nistp384" or "p-384"
// gives nullopt.
std::optional<Curve> curveNamed(std::string_view name) {
  const auto* const found = std::find_if(std::begin(kCurves), std::end(kCurves),
                                         [&](Curve curve) { return name == curveName(curve); });
  return found == std::end(kCurves) ? std::nullopt : std::optional<Curve>(*found);
}

// Also true for the curveless magics, which readKeyBlob then refuses, so this tests only whether
// the bytes look like a blob.
bool hasBlobMagic(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) {
    return false;
  }
  const std::uint32_t magic = le32(bytes, 0);
  return blobKindOf(magic) != nullptr ||
         std::find(std::begin(kCurveless), std::end(kCurveless), magic) != std::end(kCurveless);
}

std::optional<KeyBlob> readKeyBlob(std::span<const std::uint8_t> bytes, std::string& reason) {
  if (bytes.size() < 4) {
    reason = "too short to be a key blob (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  const std::uint32_t magic = le32(bytes, 0);
  if (std::find(std::begin(kCurveless), std::end(kCurveless), magic) != std::end(kCurveless)) {
    reason = "magic " + magicText(magic) +
             ": a blob that does not say its curve, which cannot be read without it";
    return std::nullopt;
  }
  const BlobKind* kind = blobKindOf(magic);
  if (kind == nullptr) {
    reason = "unknown magic " + magicText(magic) + ": not a key blob of this family";
    return std::nullopt;
  }
  return kind->family == KeyFamily::Rsa ? readRsa(*kind, bytes, reason)
                                        : readEcc(*kind, bytes, reason);
}

// blob.kind must point at a table row. ECC numbers are padded to the curve's coordinate width. The
// RSA header sizes come from the stored numbers' own sizes, so those numbers are written unpadded.
SecretBytes writeKeyBlob(const KeyBlob& blob) {
  const BlobKind& kind = *blob.kind;
  SecretBytes out;
  putLe32(out, kind.magic);
  if (kind.family != KeyFamily::Rsa) {
    const std::size_t width = coordinateBytes(kind.curve);
    putLe32(out, static_cast<std::uint32_t>(width));
    putNumber(out, blob.x, width);
    putNumber(out, blob.y, width);
    if (kind.isPrivate) {
      putNumber(out, blob.d, width);
    }
    return out;
  }
  const auto size = [](const SecretBytes& number) {
    return static_cast<std::uint32_t>(number.size());
  };
  putLe32(out, blob.bitLength);
  putLe32(out, size(blob.publicExponent));
  putLe32(out, size(blob.modulus));
  // A public RSA blob writes zero prime sizes whatever the prime fields hold.
  putLe32(out, kind.isPrivate ? size(blob.prime1) : 0);
  putLe32(out, kind.isPrivate ? size(blob.prime2) : 0);
  putNumber(out, blob.publicExponent, blob.publicExponent.size());
  putNumber(out, blob.modulus, blob.modulus.size());
  if (kind.isPrivate) {
    putNumber(out, blob.prime1, blob.prime1.size());
    putNumber(out, blob.prime2, blob.prime2.size());
  }
  if (kind.isFull) {
    // The full blob's extra fields are padded to the prime and modulus widths that the reader
    // expects.
    putNumber(out, blob.exponent1, blob.prime1.size());
    putNumber(out, blob.exponent2, blob.prime2.size());
    putNumber(out, blob.coefficient, blob.prime1.size());
    putNumber(out, blob.privateExponent, blob.modulus.size());
  }
  return out;
}

// Empty when bits lies in range, otherwise a sentence naming the range.
std::string rsaSizeProblem(std::uint64_t bits) {
  if (bits >= kMinRsaBits && bits <= kMaxRsaBits) {
    return {};
  }
  return "an RSA key of " + std::to_string(bits) + " bits: the blob family holds " +
         std::to_string(kMinRsaBits) + " to " + std::to_string(kMaxRsaBits) + " bits";
}

// Follows writeKeyBlob's layout. A 3072-bit private blob gives 24 + 3 + 384 + 192 + 192 = 795.
std::size_t keyBlobSize(const KeyBlob& blob) {
  const BlobKind& kind = *blob.kind;
  if (kind.family != KeyFamily::Rsa) {
    return kEccHeaderBytes + coordinateBytes(kind.curve) * (kind.isPrivate ? 3 : 2);
  }
  std::size_t size = kRsaHeaderBytes + blob.publicExponent.size() + blob.modulus.size();
  if (kind.isPrivate) {
    size += blob.prime1.size() + blob.prime2.size();
  }
  if (kind.isFull) {
    size += 2 * blob.prime1.size() + blob.prime2.size() + blob.modulus.size();
  }
  return size;
}

// An all-zero or empty number becomes empty.
SecretBytes withoutLeadingZeros(SecretBytes number) {
  number.erase(number.begin(),
               std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; }));
  return number;
}

// Example: {0, 0, 5} at width 2 becomes {0, 5}. {1, 2, 3} at width 2 returns false and leaves the
// number stripped of its leading zeros.
bool fitToWidth(SecretBytes& number, std::size_t width) {
  number = withoutLeadingZeros(std::move(number));
  if (number.size() > width) {
    return false;
  }
  number.insert(number.begin(), width - number.size(), 0);
  return true;
}

// Example: {0x00, 0x01, 0x00} strips to {0x01, 0x00}, which starts at 16 bits. 0x01 shifts left
// seven times before its top bit is set, giving 9. The loop ends because the first significant
// byte is nonzero.
std::size_t bitLengthOf(const SecretBytes& number) {
  const SecretBytes significant = withoutLeadingZeros(number);
  if (significant.empty()) {
    return 0;
  }
  std::size_t bits = significant.size() * 8;
  for (std::uint8_t top = significant.front(); (top & 0x80) == 0;
       top = static_cast<std::uint8_t>(top << 1)) {
    --bits;
  }
  return bits;
}
