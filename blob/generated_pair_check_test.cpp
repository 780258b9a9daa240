// The check a generated pair passes before it is written: the provider's
// pairs pass it, and a pair damaged in any of the ways a faulty provider
// could damage one is refused.
#include "blob/generated_pair_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

GeneratedPair generated(const char* kindText) {
  std::string reason;
  const auto kind = parseGenerateKind(kindText, reason);
  EXPECT_TRUE(kind) << reason;
  auto pair = kind ? generateKeyPair(*kind, false, reason) : std::nullopt;
  EXPECT_TRUE(pair) << kindText << ": " << reason;
  return pair ? std::move(*pair) : GeneratedPair{};
}

TEST(GeneratedPairCheck, SoundPairsPassDamagedOnesAreRefused) {
  for (const char* kind : {"rsa:2048", "ecdsa:P-256", "ecdh:P-384"}) {
    const GeneratedPair sound = generated(kind);
    EXPECT_EQ(checkGeneratedPair(sound), "") << kind;
    const GeneratedPair other = generated(kind);
    const bool rsa = std::string(kind).starts_with("rsa");

    const struct {
      const char* what;
      std::function<void(GeneratedPair&)> damage;
      const char* reason;  // how the refusal starts
    } cases[] = {
        {"the last byte of the private blob (RSA: q, ECC: d) flipped",
         [](GeneratedPair& p) { p.privateBlob.back() ^= 1; }, "the private key: "},
        {"the public blob of another pair",
         [&](GeneratedPair& p) { p.publicBlob = other.publicBlob; },
         "the public blob is not the private key's public half"},
        {"the public blob's last byte flipped", [](GeneratedPair& p) { p.publicBlob.back() ^= 1; },
         "the public blob is not the private key's public half"},
        {"the public blob as the private one",
         [](GeneratedPair& p) { p.privateBlob = p.publicBlob; },
         "the private blob holds a public key"},
        {"the private blob cut short", [](GeneratedPair& p) { p.privateBlob.pop_back(); },
         "the private blob: "},
        {"the private blob empty", [](GeneratedPair& p) { p.privateBlob.clear(); },
         "the private blob: "},
    };
    for (const auto& c : cases) {
      GeneratedPair damaged = sound;
      c.damage(damaged);
      const std::string reason = checkGeneratedPair(damaged);
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << kind << ", " << c.what << ": " << reason;
    }
    if (rsa) {
      // An RSA key whose public exponent is not the one the private key has.
      GeneratedPair damaged = sound;
      damaged.privateBlob[24] ^= 2;  // the exponent's first byte, after the header
      EXPECT_NE(checkGeneratedPair(damaged), "") << "e changed";
    }
  }
}

}  // namespace
