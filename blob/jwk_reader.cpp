/*
 * Reads a JSON Web Key, or one key of a JWK Set, into a KeyBlob. readJwk parses the bytes and
 * picks the key object; readKey dispatches on "kty" to readRsa or readEc, which decode each member
 * through number. A private RSA key becomes a full blob of every number: absent primes are
 * recovered from d, absent CRT numbers are computed by libcrypto through keyFromBlob and
 * blobFromKey, and settleFullRsaBlob is then given the blob and request.full. Every step reports
 * through the one shared `reason`, which later steps overwrite, so a refusal carries the last
 * problem set.
 */
#include "blob/jwk_reader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "blob/key_formats.h"
#include "blob/rsa_numbers.h"
#include "blob/secret_json.h"

namespace {

// A member that is a base64url number; nullopt, with `reason`, when it is
// missing (and `required`) or broken.
std::optional<SecretBytes> number(const SecretJson& key, const char* name, bool required,
                                  std::string& reason) {
  // A missing member that is not required returns nullopt with `reason` untouched, so the return
  // alone does not tell absent from broken.
  const auto member = key.find(name);
  if (member == key.end()) {
    if (required) {
      reason = std::string("a JWK without its \"") + name + "\" member";
    }
    return std::nullopt;
  }
  if (!member->is_string()) {
    reason = std::string("a JWK whose \"") + name + "\" is not a string";
    return std::nullopt;
  }
  const SecretString& text = member->get_ref<const SecretString&>();
  // The refusal below names the accepted form: base64url, without padding.
  auto decoded = decodeBase64(std::string_view(text.data(), text.size()), true);
  if (!decoded) {
    reason = std::string("a JWK whose \"") + name + "\" is not base64url without padding";
  }
  return decoded;
}

std::optional<KeyBlob> readRsa(const SecretJson& key, const BlobRequest& request,
                               std::string& reason) {
  // Both are decoded before either is tested, so when both are broken `reason` holds e's problem,
  // the later write; when only n is broken it holds n's.
  auto n = number(key, "n", true, reason);
  auto e = number(key, "e", true, reason);
  if (!n || !e) {
    return std::nullopt;
  }
  KeyBlob blob;
  // Leading zero bytes are stripped so the bit length and the size tests below see the number's
  // true width: an n of 257 bytes starting with 0x00 becomes 256 bytes, 2048 bits.
  blob.modulus = withoutLeadingZeros(std::move(*n));
  blob.publicExponent = withoutLeadingZeros(std::move(*e));
  const std::size_t bits = bitLengthOf(blob.modulus);
  reason = rsaSizeProblem(bits);
  if (!reason.empty()) {
    return std::nullopt;
  }
  blob.bitLength = static_cast<std::uint32_t>(bits);
  // An e of only zero bytes is empty after stripping and is refused here, as is an e wider than n.
  if (blob.publicExponent.empty() || blob.publicExponent.size() > blob.modulus.size()) {
    reason = "a JWK whose e does not fit its modulus";
    return std::nullopt;
  }
  const bool hasPrivate = key.contains("d");
  // Without d, or when only the public half is asked for, the private members are never read.
  if (!hasPrivate || request.publicOnly) {
    blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, false);
    return blob;
  }
  auto d = number(key, "d", true, reason);
  if (!d) {
    return std::nullopt;
  }
  // p, q, dp, dq and qi come all together or not at all (RFC 7518, 6.3.2).
  const std::array<const char*, 5> others = {"p", "q", "dp", "dq", "qi"};
  // How many of the five CRT members are present; only 0 or 5 is accepted below.
  const auto given = static_cast<std::size_t>(std::count_if(
      others.begin(), others.end(), [&](const char* name) { return key.contains(name); }));
  // Tested before the all-or-none rule, so a multi-prime key gets this reason even when its p to
  // qi are partial.
  if (key.contains("oth")) {
    reason = "a JWK of a multi-prime RSA key (\"oth\"): the blob family holds two primes";
    return std::nullopt;
  }
  if (given != 0 && given != others.size()) {
    reason = "a JWK with some of p, q, dp, dq and qi but not all";
    return std::nullopt;
  }
  // An RSA3 blob of every number, so that each is checked against the others.
  blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, true, true);
  const std::size_t modulusBytes = blob.modulus.size();
  blob.privateExponent = std::move(*d);
  // fitToWidth is false when d cannot be given the modulus's byte width.
  if (!fitToWidth(blob.privateExponent, modulusBytes)) {
    reason = "a JWK whose d does not fit its modulus";
    return std::nullopt;
  }
  if (given == 0) {
    // With no primes given, p and q are found from n, e and d; nullopt means d does not belong to
    // that n and e.
    auto primes = recoverPrimes(blob.modulus, blob.publicExponent, blob.privateExponent);
    if (!primes) {
      reason = "a JWK whose d does not belong to its n and e";
      return std::nullopt;
    }
    blob.prime1 = std::move(primes->p);
    blob.prime2 = std::move(primes->q);
  } else {
    std::array<std::optional<SecretBytes>, 5> values;
    for (std::size_t i = 0; i < others.size(); ++i) {
      // Decoded in the order of `others`, so values[0..4] are p, q, dp, dq, qi; the first broken
      // one ends the read with its reason.
      values[i] = number(key, others[i], true, reason);
      if (!values[i]) {
        return std::nullopt;
      }
    }
    // Only the primes are stripped; the CRT numbers are held to the primes' widths further down.
    blob.prime1 = withoutLeadingZeros(std::move(*values[0]));
    blob.prime2 = withoutLeadingZeros(std::move(*values[1]));
    blob.exponent1 = std::move(*values[2]);
    blob.exponent2 = std::move(*values[3]);
    blob.coefficient = std::move(*values[4]);
  }
  // Both primes are held to one width, the larger of the two: a p of 128 bytes and a q of 127 are
  // both held to 128.
  const std::size_t primeBytes = std::max(blob.prime1.size(), blob.prime2.size());
  if (!fitToWidth(blob.prime1, primeBytes) || !fitToWidth(blob.prime2, primeBytes) ||
      !fitToWidth(blob.privateExponent, modulusBytes)) {
    reason = "a JWK whose numbers do not fit its modulus";
    return std::nullopt;
  }
  if (given == 0) {
    // The CRT numbers are libcrypto's to compute: through the key.
    std::string refused;
    // A copy under the non-full private kind, which holds no CRT numbers, is turned into a
    // libcrypto key; blobFromKey with full set then returns the full blob with dp, dq and qi
    // computed.
    KeyBlob plain = blob;
    plain.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, true);
    // A separate string, so `reason` changes only if this path fails.
    const EvpKey evp = keyFromBlob(plain, false, refused);
    auto full = evp ? blobFromKey(evp.get(), {.full = true}, refused) : std::nullopt;
    if (!full) {
      reason = "a JWK whose numbers libcrypto refuses: " + refused;
      return std::nullopt;
    }
    // The whole blob is replaced, so its numbers and widths are the ones blobFromKey lays out.
    blob = std::move(*full);
  } else if (!fitToWidth(blob.exponent1, blob.prime1.size()) ||
             !fitToWidth(blob.exponent2, blob.prime2.size()) ||
             !fitToWidth(blob.coefficient, blob.prime1.size())) {
    reason = "a JWK whose CRT numbers do not fit its primes";
    return std::nullopt;
  }
  return blob;
}

std::optional<KeyBlob> readEc(const SecretJson& key, const BlobRequest& request,
                              std::string& reason) {
  const auto crv = key.find("crv");
  if (crv == key.end() || !crv->is_string()) {
    reason = "a JWK of an EC key without its \"crv\"";
    return std::nullopt;
  }
  const SecretString& name = crv->get_ref<const SecretString&>();
  // nullopt for any curve without a blob kind, which the refusal names.
  const auto curve = curveNamed(name);
  if (!curve) {
    reason = "a JWK on the curve \"" + std::string(name.begin(), name.end()) +
             "\": only P-256, P-384 and P-521 have blobs";
    return std::nullopt;
  }
  const std::size_t width = coordinateBytes(*curve);
  auto x = number(key, "x", true, reason);
  auto y = number(key, "y", true, reason);
  if (!x || !y) {
    return std::nullopt;
  }
  // Unlike RSA numbers, coordinates are neither stripped nor padded: on P-256 an x of 31 bytes is
  // refused.
  if (x->size() != width || y->size() != width) {
    reason = "a JWK whose x or y is not " + std::to_string(width) + " bytes, as " +
             curveName(*curve) + " takes";
    return std::nullopt;
  }
  // A private JWK read with publicOnly gives a public blob and its d is never decoded.
  const bool isPrivate = key.contains("d") && !request.publicOnly;
  KeyBlob blob;
  // A JWK does not say ECDSA or ECDH, so the family comes from the request alone.
  blob.kind = &blobKindFor(request.ecdh ? KeyFamily::Ecdh : KeyFamily::Ecdsa, *curve, isPrivate);
  blob.x = std::move(*x);
  blob.y = std::move(*y);
  if (isPrivate) {
    auto d = number(key, "d", true, reason);
    if (!d) {
      return std::nullopt;
    }
    if (d->size() != width) {
      reason = "a JWK whose d is not " + std::to_string(width) + " bytes, as " + curveName(*curve) +
               " takes";
      return std::nullopt;
    }
    blob.d = std::move(*d);
  }
  return blob;
}

std::optional<KeyBlob> readKey(const SecretJson& key, const BlobRequest& request,
                               std::string& reason) {
  const auto kty = key.find("kty");
  if (kty == key.end() || !kty->is_string()) {
    reason = "a JWK without its \"kty\"";
    return std::nullopt;
  }
  const SecretString& type = kty->get_ref<const SecretString&>();
  if (type == "RSA") {
    auto blob = readRsa(key, request, reason);
    // Only a full blob, which readRsa makes for a private key, goes through settleFullRsaBlob; the
    // assignment inside the test stores its answer in `reason`, and a non-empty answer refuses the
    // key.
    if (blob && blob->kind->isFull && !(reason = settleFullRsaBlob(*blob, request.full)).empty()) {
      return std::nullopt;
    }
    return blob;
  }
  if (type == "EC") {
    return readEc(key, request, reason);
  }
  // kty is compared exactly, so "rsa" or "ec" falls through to this refusal.
  reason = "a JWK of type \"" + std::string(type.begin(), type.end()) +
           "\": only RSA and EC keys have blobs";
  return std::nullopt;
}

}  // namespace

// Only the first byte after space, tab, newline and carriage return is looked at; empty or
// all-blank input is false, and the JSON is not parsed.
bool looksLikeJson(std::span<const std::uint8_t> bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return b != ' ' && b != '\t' && b != '\n' && b != '\r';
  });
  return first != bytes.end() && *first == '{';
}

std::optional<KeyBlob> readJwk(std::span<const std::uint8_t> bytes, const std::string& kid,
                               const BlobRequest& request, std::string& reason) {
  // With no callback and exceptions off, broken JSON gives a discarded value instead of throwing.
  const SecretJson json = SecretJson::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    reason = "JSON that does not parse";
    return std::nullopt;
  }
  // Without "keys" the object itself is the key, and a requested kid must equal its own kid
  // exactly.
  const auto keys = json.find("keys");
  if (keys == json.end()) {
    if (!kid.empty()) {
      const auto own = json.find("kid");
      if (own == json.end() || !own->is_string() ||
          own->get_ref<const SecretString&>() != SecretString(kid.begin(), kid.end())) {
        reason = "a JWK without the kid \"" + kid + "\"";
        return std::nullopt;
      }
    }
    return readKey(json, request, reason);
  }
  if (!keys->is_array() || keys->empty()) {
    reason = "a JWK Set without keys";
    return std::nullopt;
  }
  const auto idOf = [](const SecretJson& key) {
    const auto id = key.find("kid");
    return id != key.end() && id->is_string()
               ? std::string(id->get_ref<const SecretString&>().begin(),
                             id->get_ref<const SecretString&>().end())
               : std::string();
  };
  // Every entry must be an object, even entries that would not be chosen.
  if (!std::all_of(keys->begin(), keys->end(),
                   [](const SecretJson& key) { return key.is_object(); })) {
    reason = "a JWK Set whose keys are not all objects";
    return std::nullopt;
  }
  // Without a kid only a set of one key is read; a larger set is refused with its kids listed,
  // e.g. "a", (no kid).
  if (kid.empty()) {
    if (keys->size() == 1) {
      return readKey(keys->front(), request, reason);
    }
    std::string ids;
    for (const SecretJson& key : *keys) {
      const std::string id = idOf(key);
      ids += (ids.empty() ? "" : ", ") + (id.empty() ? std::string("(no kid)") : "\"" + id + "\"");
    }
    reason = "a JWK Set of " + std::to_string(keys->size()) + " keys: choose one with --kid (" +
             ids + ")";
    return std::nullopt;
  }
  const auto chosen = std::find_if(keys->begin(), keys->end(),
                                   [&](const SecretJson& key) { return idOf(key) == kid; });
  if (chosen == keys->end()) {
    reason = "a JWK Set without the kid \"" + kid + "\"";
    return std::nullopt;
  }
  // A kid shared by two keys is refused rather than taking the first match, since the choice would
  // be ambiguous.
  if (std::count_if(keys->begin(), keys->end(),
                    [&](const SecretJson& key) { return idOf(key) == kid; }) > 1) {
    reason = "a JWK Set with more than one key of the kid \"" + kid + "\"";
    return std::nullopt;
  }
  return readKey(*chosen, request, reason);
}
