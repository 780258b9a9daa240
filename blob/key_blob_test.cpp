// The blob reader and the key checks: every kind read and written back byte
// for byte, and a table of damaged blobs, each refused with a reason that
// names what is wrong.
#include "keyblob/key_blob.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <map>

#include "blob/openssl_key.h"

namespace {

// A key of libcrypto's making for each family and curve, made once.
EVP_PKEY* testKey(KeyFamily family, Curve curve) {
  // Keyed by (is RSA, curve) with RSA always under P256, so one RSA key serves all three RSA kinds
  // and an ECDSA and an ECDH kind on the same curve share one key.
  static std::map<std::pair<bool, Curve>, EvpKey> keys;
  const bool rsa = family == KeyFamily::Rsa;
  auto& key = keys[{rsa, rsa ? Curve::P256 : curve}];
  if (!key) {
    // A failed keygen leaves the entry null, so the next call tries again.
    key.reset(rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})
                  : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curveName(curve)));
  }
  return key.get();
}

// A sound blob of that kind, as bytes.
SecretBytes soundBlob(const BlobKind& kind) {
  std::string reason;
  // The kind decides the request: public for a public kind, full for RSA3, ECDH for the ECK kinds.
  const auto blob = blobFromKey(
      testKey(kind.family, kind.curve),
      {.publicOnly = !kind.isPrivate, .full = kind.isFull, .ecdh = kind.family == KeyFamily::Ecdh},
      reason);
  EXPECT_TRUE(blob) << kind.name << ": " << reason;
  // On failure the bytes are empty, which the reader refuses as too short, so the later
  // expectations fail too rather than crash.
  return blob ? writeKeyBlob(*blob) : SecretBytes();
}

// The reason a blob is refused for: by its layout, or by its numbers.
std::string refusal(const SecretBytes& bytes) {
  std::string reason;
  const auto blob = readKeyBlob(bytes, reason);
  // The numbers are checked only when the layout reads, so each damage yields the reason of
  // whichever stage refuses it first.
  return blob ? checkKeyBlob(*blob) : reason;
}

// Little-endian, as the blob's header fields are: 0x00000100 is written as 00 01 00 00.
void putLe32(SecretBytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t le32(const SecretBytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(KeyBlob, EveryKindIsReadCheckedAndWrittenBackByteForByte) {
  // The sizes follow the layout: RSA1 is the 24-byte header, 3 bytes of e and 256 of n, 283 in
  // all; RSA2 adds two 128-byte primes (539); RSA3 adds dp, dq and qi of 128 and d of 256 (1179).
  // An ECC blob is an 8-byte header, then X and Y, and d when private, of 32, 48 or 66 bytes: 8 +
  // 2·32 = 72, 8 + 3·66 = 206.
  const std::map<std::string, std::size_t> sizes = {
      {"RSA1", 283}, {"RSA2", 539}, {"RSA3", 1179}, {"ECS1", 72},  {"ECS2", 104},
      {"ECS3", 104}, {"ECS4", 152}, {"ECS5", 140},  {"ECS6", 206}, {"ECK1", 72},
      {"ECK2", 104}, {"ECK3", 104}, {"ECK4", 152},  {"ECK5", 140}, {"ECK6", 206}};
  // A kind added to blobKinds fails here until it is given a size.
  ASSERT_EQ(blobKinds().size(), sizes.size());
  for (const BlobKind& kind : blobKinds()) {
    const SecretBytes bytes = soundBlob(kind);
    EXPECT_EQ(bytes.size(), sizes.at(kind.name)) << kind.name;
    std::string reason;
    const auto blob = readKeyBlob(bytes, reason);
    ASSERT_TRUE(blob) << kind.name << ": " << reason;
    // The same table entry, compared by address: the reader points into blobKinds rather than
    // building a kind.
    EXPECT_EQ(blob->kind, &kind);
    EXPECT_EQ(checkKeyBlob(*blob), "") << kind.name;
    EXPECT_EQ(writeKeyBlob(*blob), bytes) << kind.name;
  }
}

struct Damage {
  const char* what;
  // Matched as substrings of this list, one space-separated name per kind.
  const char* kinds;  // the kinds it applies to, by name
  void (*apply)(SecretBytes& blob);
  // Matched as a substring of the refusal, so the full text may change around it.
  const char* reason;  // what the refusal says, in part
};

// Only the low bit changes, the smallest damage to a byte.
void flipByte(SecretBytes& blob, std::size_t at) {
  blob[at] ^= 0x01;
}

// RSA: the header's fields, and the offsets of the numbers after it.
constexpr std::size_t kBits = 4;
// The header is the magic at 0 and five little-endian 32-bit fields up to offset 24, where the
// numbers begin.
constexpr std::size_t kExponentSize = 8;
constexpr std::size_t kModulusSize = 12;
constexpr std::size_t kPrime1Size = 16;
constexpr std::size_t kPrime2Size = 20;
// The numbers follow in order e, n, p, q, dp, dq, qi, d, each offset being the one before plus
// that number's size; for a 2048-bit key with a 3-byte e, n is at 27 and p at 283.
std::size_t modulusAt(const SecretBytes& b) {
  return 24 + le32(b, kExponentSize);
}
std::size_t prime1At(const SecretBytes& b) {
  return modulusAt(b) + le32(b, kModulusSize);
}
std::size_t prime2At(const SecretBytes& b) {
  return prime1At(b) + le32(b, kPrime1Size);
}
std::size_t exponent1At(const SecretBytes& b) {
  return prime2At(b) + le32(b, kPrime2Size);
}
std::size_t exponent2At(const SecretBytes& b) {
  // dq takes cbPrime2 and qi cbPrime1, the widths of the primes they are reduced by.
  return exponent1At(b) + le32(b, kPrime1Size);
}
std::size_t coefficientAt(const SecretBytes& b) {
  return exponent2At(b) + le32(b, kPrime2Size);
}
std::size_t privateExponentAt(const SecretBytes& b) {
  return coefficientAt(b) + le32(b, kPrime1Size);
}
// ECC: X at 8, Y and d after it.
std::size_t keyBytes(const SecretBytes& b) {
  // cbKey, after the 4-byte magic: the width of each coordinate and of d.
  return le32(b, 4);
}

// The curve's order n, big-endian, as wide as a coordinate: from libcrypto.
SecretBytes orderOf(const SecretBytes& blob) {
  // The coordinate width gives the curve back, as the three widths differ.
  const std::map<std::size_t, int> curves = {
      {32, NID_X9_62_prime256v1}, {48, NID_secp384r1}, {66, NID_secp521r1}};
  EC_GROUP* group = EC_GROUP_new_by_curve_name(curves.at(keyBytes(blob)));
  SecretBytes order(keyBytes(blob));
  // BN_bn2binpad left-pads with zeros to the coordinate width and returns that width on success.
  EXPECT_EQ(BN_bn2binpad(EC_GROUP_get0_order(group), order.data(), static_cast<int>(order.size())),
            static_cast<int>(order.size()));
  EC_GROUP_free(group);
  return order;
}

void setD(SecretBytes& blob, const SecretBytes& value) {
  // d follows X and Y: it begins at 8 + 2·cbKey, which is 72 on P-256.
  std::copy(value.begin(), value.end(),
            blob.begin() + static_cast<std::ptrdiff_t>(8 + 2 * keyBytes(blob)));
}

// Lists of kind names for Damage::kinds, read as substrings.
const char* const kRsa = "RSA1 RSA2 RSA3";
const char* const kRsaPrivate = "RSA2 RSA3";
const char* const kEcc = "ECS1 ECS2 ECS3 ECS4 ECS5 ECS6 ECK1 ECK2 ECK3 ECK4 ECK5 ECK6";
const char* const kEccPrivate = "ECS2 ECS4 ECS6 ECK2 ECK4 ECK6";
const char* const kAll =
    "RSA1 RSA2 RSA3 ECS1 ECS2 ECS3 ECS4 ECS5 ECS6 ECK1 ECK2 ECK3 ECK4 ECK5 ECK6";

const Damage kDamages[] = {
    {"a magic byte flipped", kAll, [](SecretBytes& b) { flipByte(b, 1); }, "unknown magic"},
    {"one byte more", kAll, [](SecretBytes& b) { b.push_back(0); }, "1 bytes left over"},
    {"one byte less", kAll, [](SecretBytes& b) { b.pop_back(); }, "1 of its"},
    {"the bit length one more", kRsa, [](SecretBytes& b) { putLe32(b, kBits, le32(b, kBits) + 1); },
     "does not fit bit length"},
    {"the bit length one less", kRsa, [](SecretBytes& b) { putLe32(b, kBits, le32(b, kBits) - 1); },
     "the header's bit length"},
    {"cbPublicExp one more", kRsa,
     [](SecretBytes& b) { putLe32(b, kExponentSize, le32(b, kExponentSize) + 1); }, "missing"},
    {"cbPublicExp one less", kRsa,
     [](SecretBytes& b) { putLe32(b, kExponentSize, le32(b, kExponentSize) - 1); }, "left over"},
    {"cbPublicExp 0", kRsa, [](SecretBytes& b) { putLe32(b, kExponentSize, 0); },
     "cbPublicExp 0 is not 1 to cbModulus"},
    {"cbModulus one more", kRsa,
     [](SecretBytes& b) { putLe32(b, kModulusSize, le32(b, kModulusSize) + 1); },
     "does not fit bit length"},
    {"cbModulus one less", kRsa,
     [](SecretBytes& b) { putLe32(b, kModulusSize, le32(b, kModulusSize) - 1); },
     "does not fit bit length"},
    {"cbPrime1 one more", kRsaPrivate,
     [](SecretBytes& b) { putLe32(b, kPrime1Size, le32(b, kPrime1Size) + 1); }, "missing"},
    {"cbPrime2 one less", kRsaPrivate,
     [](SecretBytes& b) { putLe32(b, kPrime2Size, le32(b, kPrime2Size) - 1); }, "left over"},
    {"cbPrime1 in a public blob", "RSA1", [](SecretBytes& b) { putLe32(b, kPrime1Size, 1); },
     "must be 0 in a public blob"},
    {"a huge length field", kRsaPrivate,
     [](SecretBytes& b) { putLe32(b, kPrime2Size, 0xFFFFFFF0u); }, "is not 1 to cbModulus"},
    {"e made even", kRsa, [](SecretBytes& b) { flipByte(b, modulusAt(b) - 1); },
     "not odd and greater than 1"},
    {"the modulus made even", kRsa, [](SecretBytes& b) { flipByte(b, prime1At(b) - 1); },
     "the modulus is even"},
    {"a byte of n flipped", kRsaPrivate, [](SecretBytes& b) { b[modulusAt(b) + 100] ^= 0x10; },
     "p·q is not the modulus"},
    {"a byte of p flipped", kRsaPrivate, [](SecretBytes& b) { b[prime1At(b) + 20] ^= 0x10; },
     "p·q is not the modulus"},
    {"a byte of q flipped", kRsaPrivate, [](SecretBytes& b) { b[prime2At(b) + 20] ^= 0x10; },
     "p·q is not the modulus"},
    {"p's first byte zeroed", kRsaPrivate, [](SecretBytes& b) { b[prime1At(b)] = 0; },
     "p·q is not the modulus"},
    {"dP flipped", "RSA3", [](SecretBytes& b) { flipByte(b, exponent1At(b) + 5); },
     "Exponent1 is not d mod (p − 1)"},
    {"dQ flipped", "RSA3", [](SecretBytes& b) { flipByte(b, exponent2At(b) + 5); },
     "Exponent2 is not d mod (q − 1)"},
    {"qInv flipped", "RSA3", [](SecretBytes& b) { flipByte(b, coefficientAt(b) + 5); },
     "Coefficient is not q⁻¹ mod p"},
    {"d flipped", "RSA3", [](SecretBytes& b) { flipByte(b, privateExponentAt(b) + 5); },
     "is not e's inverse modulo λ(n)"},
    {"cbKey one more", kEcc, [](SecretBytes& b) { putLe32(b, 4, le32(b, 4) + 1); },
     "does not fit P-"},
    {"cbKey one less", kEcc, [](SecretBytes& b) { putLe32(b, 4, le32(b, 4) - 1); },
     "does not fit P-"},
    {"a byte of X flipped: off the curve", kEcc,
     [](SecretBytes& b) { flipByte(b, 8 + keyBytes(b) - 1); }, "is not on P-"},
    {"a byte of Y flipped: off the curve", kEcc,
     [](SecretBytes& b) { flipByte(b, 8 + 2 * keyBytes(b) - 1); }, "is not on P-"},
    {"X all ones: above the field prime", kEcc,
     [](SecretBytes& b) {
       // All 0xFF is above the field primes of P-256 and P-384.
       std::fill_n(b.begin() + 8, keyBytes(b), 0xFF);
       // On P-521 a 66-byte field has 7 bits past the curve's 521, so the top byte 0x01 makes X =
       // 2^521 − 1, the field prime itself, which still fails "below the field prime".
       b[8] = keyBytes(b) == 66 ? 0x01 : 0xFF;
     },
     "not below the field prime"},
    {"the point all zero", kEcc,
     [](SecretBytes& b) { std::fill_n(b.begin() + 8, 2 * keyBytes(b), 0); }, "point at infinity"},
    {"d = 0", kEccPrivate, [](SecretBytes& b) { setD(b, SecretBytes(keyBytes(b), 0)); },
     "not in [1, n − 1]"},
    {"d = n", kEccPrivate, [](SecretBytes& b) { setD(b, orderOf(b)); }, "not in [1, n − 1]"},
    {"a byte of d flipped", kEccPrivate, [](SecretBytes& b) { flipByte(b, b.size() - 1); },
     "d·G is not the public point"},
};

// Every kind gets only the damages whose list names it, each applied to a fresh copy of that
// kind's sound blob.
TEST(KeyBlob, EveryDamageIsRefusedWithItsReason) {
  for (const BlobKind& kind : blobKinds()) {
    const SecretBytes sound = soundBlob(kind);
    for (const Damage& damage : kDamages) {
      if (std::string(damage.kinds).find(kind.name) == std::string::npos) {
        continue;
      }
      SecretBytes damaged = sound;
      damage.apply(damaged);
      const std::string reason = refusal(damaged);
      EXPECT_NE(reason.find(damage.reason), std::string::npos)
          << kind.name << ", " << damage.what << ": '" << reason << "'";
    }
  }
}

TEST(KeyBlob, WhatIsNotABlobSaysSo) {
  // The magic is read little-endian, so bytes 00 FF 10 7F show as 0x7F10FF00, and a readable magic
  // is also quoted as text.
  const struct {
    SecretBytes bytes;
    const char* reason;
  } cases[] = {
      {{}, "too short to be a key blob (0 bytes)"},
      {{'R', 'S', 'A'}, "too short to be a key blob (3 bytes)"},
      {{'E', 'C', 'D', 'P', 32, 0, 0, 0},
       "magic \"ECDP\" (0x50444345): a blob that does not say its curve"},
      {{'E', 'C', 'K', 'V', 32, 0, 0, 0},
       "magic \"ECKV\" (0x564B4345): a blob that does not say its curve"},
      {{'-', '-', '-', '-', '-', 'B', 'E', 'G'}, "unknown magic \"----\" (0x2D2D2D2D)"},
      {{0x00, 0xFF, 0x10, 0x7F}, "unknown magic 0x7F10FF00"},
      {{'R', 'S', 'A', '1', 0, 8, 0, 0}, "RSA1 blob truncated: 8 bytes, its header alone is 24"},
      {{'E', 'C', 'S', '1', 32}, "ECS1 blob: truncated: 5 bytes, its header alone is 8"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(readKeyBlob(c.bytes, reason));
    // rfind at 0 finds only a prefix, so each reason must begin with the expected text.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  }
}

}  // namespace
