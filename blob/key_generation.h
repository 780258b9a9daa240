// generate: a key pair of the family, made by the platform's provider (on
// Linux our layer over Nettle: proven primes, the pairwise test before a key
// is handed out, wiped numbers), exported as its private and public blobs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keyblob/key_blob.h"

// What to make: RSA of `bits`, or ECDSA or ECDH on `curve`.
struct GenerateKind {
  KeyFamily family = KeyFamily::Rsa;
  Curve curve = Curve::P256;
  std::uint32_t bits = 3072;
};

// The kinds accepted, for a message.
inline constexpr const char* kGenerateKinds =
    "rsa, rsa:BITS (512 to 16384, a multiple of 64), ecdsa:P-256|P-384|P-521 or "
    "ecdh:P-256|P-384|P-521";

// Below this an RSA key is weak, and is made only when forced.
inline constexpr std::uint32_t kWeakRsaBits = 2048;

// KIND as the command line gives it; nullopt, with `error`, for any other.
std::optional<GenerateKind> parseGenerateKind(std::string_view text, std::string& error);

// "RSA-4096", "ECDH P-384".
std::string generateKindName(const GenerateKind& kind);

struct GeneratedPair {
  SecretBytes privateBlob;  // RSA2 (RSA3 with `full`), ECS2/4/6 or ECK2/4/6
  SecretBytes publicBlob;
};

// Generates the pair; nullopt, with `reason` (the provider call that failed
// and its status), when the provider fails.
std::optional<GeneratedPair> generateKeyPair(const GenerateKind& kind, bool full,
                                             std::string& reason);
