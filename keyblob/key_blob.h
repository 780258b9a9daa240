// The one home of the key blob family's layouts, for the provider that
// writes them, tarnwick-blob that reads and converts them, and the tests: no
// platform, no libcrypto.
//
// The key blob family of the platform's cryptography provider, as published:
// RSA1, RSA2 and RSA3 (RSA public, private and full private), ECS1 to ECS6
// (ECDSA public and private on P-256, P-384 and P-521) and ECK1 to ECK6 (ECDH
// on the same curves). Every header field is a 32-bit little-endian number;
// every number after the header is big-endian, in exactly as many bytes as
// its header field says.
//
// readKeyBlob takes untrusted bytes: every length is checked against the
// others and against the size, with no byte missing and none left over,
// before anything is read. It checks the layout only; what the numbers are
// worth is blob/openssl_key.h's checkKeyBlob.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keyblob/secret_bytes.h"

// The RSA moduli the family holds, and the provider takes: 512 to 16384 bits.
inline constexpr std::uint32_t kMinRsaBits = 512;
inline constexpr std::uint32_t kMaxRsaBits = 16384;

// Empty when an RSA modulus of `bits` fits the family; otherwise why not.
std::string rsaSizeProblem(std::uint64_t bits);

enum class KeyFamily { Rsa, Ecdsa, Ecdh };
enum class Curve { P256, P384, P521 };

struct BlobKind {
  std::uint32_t magic;
  const char* name;      // "RSA2", "ECS1"
  const char* blobType;  // the provider's name: "RSAPRIVATEBLOB", "ECCPUBLICBLOB"
  KeyFamily family;
  bool isPrivate;
  bool isFull;  // RSA3: the CRT numbers and the private exponent too
  Curve curve;  // for ECC
};

// Every kind read, in the order above.
std::span<const BlobKind> blobKinds();

// The kind with that magic, or null.
const BlobKind* blobKindOf(std::uint32_t magic);

// The kind for a family, curve and privacy; for RSA `full` picks RSA3.
const BlobKind& blobKindFor(KeyFamily family, Curve curve, bool isPrivate, bool full = false);

// The three curves, in that order.
inline constexpr Curve kCurves[] = {Curve::P256, Curve::P384, Curve::P521};

// The curve's size in bits (256, 384, 521), the key length the provider is
// given for it.
std::size_t curveBits(Curve curve);

// The curve's coordinate size in bytes (32, 48, 66), its name in the blob
// family's documents ("P-256") and in OpenSSH ("nistp256").
std::size_t coordinateBytes(Curve curve);
const char* curveName(Curve curve);
const char* sshCurveName(Curve curve);

// The curve of that name ("P-384"), or nullopt.
std::optional<Curve> curveNamed(std::string_view name);

struct KeyBlob {
  const BlobKind* kind = nullptr;
  // RSA
  std::uint32_t bitLength = 0;
  SecretBytes publicExponent;
  SecretBytes modulus;
  SecretBytes prime1;           // RSA2, RSA3
  SecretBytes prime2;           // RSA2, RSA3
  SecretBytes exponent1;        // RSA3: d mod (p - 1)
  SecretBytes exponent2;        // RSA3: d mod (q - 1)
  SecretBytes coefficient;      // RSA3: q^-1 mod p
  SecretBytes privateExponent;  // RSA3: d
  // ECC
  SecretBytes x;
  SecretBytes y;
  SecretBytes d;  // private blobs
};

// True when `bytes` begin with a magic of the family (the curve-less ones
// included): they are read as a blob, or refused as one.
bool hasBlobMagic(std::span<const std::uint8_t> bytes);

// The blob in `bytes`, or nullopt with `reason` saying what is wrong.
std::optional<KeyBlob> readKeyBlob(std::span<const std::uint8_t> bytes, std::string& reason);

// The blob's bytes: the inverse of readKeyBlob. Every number must fit its
// field (RSA: the header's sizes are taken from the numbers).
SecretBytes writeKeyBlob(const KeyBlob& blob);

// How many bytes writeKeyBlob gives for the blob.
std::size_t keyBlobSize(const KeyBlob& blob);

// Big-endian numbers as other forms hold them: without leading zero bytes;
// at a field's width, leading zeros added (false when the number is wider);
// and the number's size in bits.
SecretBytes withoutLeadingZeros(SecretBytes number);
bool fitToWidth(SecretBytes& number, std::size_t width);
std::size_t bitLengthOf(const SecretBytes& number);
