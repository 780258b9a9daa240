/*
 * Checks key blobs for consistency and converts between blobs and libcrypto EVP_PKEY keys.
 * checkKeyBlob runs checkRsa or checkEcc, which do the arithmetic checks and return the first
 * failing reason. It then builds a key with keyFromBlob and runs libcrypto's own check on it,
 * except for an RSA private blob when primality testing is skipped. keyFromBlob turns the blob's
 * big-endian numbers into OSSL_PARAMs, computing RSA's d and CRT numbers from p, q and e when the
 * blob does not carry them. blobFromKey reads a key back through keyNumber into fixed-width
 * fields. Reasons are plain English strings, and an empty string means success.
 */
#include "blob/openssl_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <vector>

namespace {

using Bn = Owned<BIGNUM, BN_clear_free>;
using BnContext = Owned<BN_CTX, BN_CTX_free>;
using Point = Owned<EC_POINT, EC_POINT_clear_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Numbers of a key live in libcrypto's secure heap where the program set one
// up (main.cpp), and are cleared when they go.
Bn number(const SecretBytes& bytes) {
  // BN_bin2bn reads the bytes as an unsigned big-endian number. If it fails, the allocation is
  // released, so callers only ever have to test for null.
  Bn out(BN_secure_new());
  if (out && BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), out.get()) == nullptr) {
    out.reset();
  }
  return out;
}

// A fresh number in the secure heap, or null if allocation fails.
Bn newNumber() {
  return Bn(BN_secure_new());
}

int curveNid(Curve curve) {
  switch (curve) {
    case Curve::P256:
      return NID_X9_62_prime256v1;
    case Curve::P384:
      return NID_secp384r1;
    case Curve::P521:
      return NID_secp521r1;
  }
  return NID_undef;
}

// libcrypto's name for the curve's group: "prime256v1", "secp384r1", "secp521r1".
const char* groupName(Curve curve) {
  return OBJ_nid2sn(curveNid(curve));
}

// λ(n) = lcm(p − 1, q − 1), with p − 1 and q − 1.
struct Lambda {
  Bn pMinus1;
  Bn qMinus1;
  Bn value;
};

// Example: p = 11, q = 7 gives p − 1 = 10, q − 1 = 6, product 60, gcd 2, so λ = 30. Any failed
// step clears libcrypto's error queue and returns nullopt, so each caller can give its own reason.
// p − 1 and q − 1 are kept because the CRT exponents are reduced by them.
std::optional<Lambda> lambdaOf(const BIGNUM* p, const BIGNUM* q, BN_CTX* context) {
  Lambda lambda{Bn(BN_dup(p)), Bn(BN_dup(q)), newNumber()};
  const Bn product = newNumber();
  const Bn divisor = newNumber();
  if (!lambda.pMinus1 || !lambda.qMinus1 || !lambda.value || !product || !divisor ||
      BN_sub_word(lambda.pMinus1.get(), 1) != 1 || BN_sub_word(lambda.qMinus1.get(), 1) != 1 ||
      BN_mul(product.get(), lambda.pMinus1.get(), lambda.qMinus1.get(), context) != 1 ||
      BN_gcd(divisor.get(), lambda.pMinus1.get(), lambda.qMinus1.get(), context) != 1 ||
      BN_div(lambda.value.get(), nullptr, product.get(), divisor.get(), context) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return lambda;
}

// The CRT numbers and d of an RSA key, from p, q and e: d = e⁻¹ mod λ(n).
struct RsaPrivateNumbers {
  Bn d;
  Bn dP;
  Bn dQ;
  Bn qInv;
};

// Worked through with p = 11, q = 7, e = 7: λ = 30, and d = 13 because 7·13 = 91 ≡ 1. Then dP = 13
// mod 10 = 3, dQ = 13 mod 6 = 1, and qInv = 8 because 7·8 = 56 ≡ 1 mod 11. The result is nullopt
// when gcd(e, λ) ≠ 1 or when q has no inverse modulo p.
std::optional<RsaPrivateNumbers> rsaPrivateNumbers(const BIGNUM* p, const BIGNUM* q,
                                                   const BIGNUM* e, BN_CTX* context) {
  const auto lambda = lambdaOf(p, q, context);
  RsaPrivateNumbers numbers{newNumber(), newNumber(), newNumber(), newNumber()};
  if (!lambda || !numbers.d || !numbers.dP || !numbers.dQ || !numbers.qInv ||
      BN_mod_inverse(numbers.d.get(), e, lambda->value.get(), context) == nullptr ||
      BN_mod(numbers.dP.get(), numbers.d.get(), lambda->pMinus1.get(), context) != 1 ||
      BN_mod(numbers.dQ.get(), numbers.d.get(), lambda->qMinus1.get(), context) != 1 ||
      BN_mod_inverse(numbers.qInv.get(), q, p, context) == nullptr) {
    ERR_clear_error();
    return std::nullopt;
  }
  return numbers;
}

// `a` mod `m` equals `b`.
bool congruent(const BIGNUM* a, const BIGNUM* m, const SecretBytes& b, BN_CTX* context) {
  // BN_mod gives a non-negative remainder, and b is read without regard to leading zero bytes. So
  // with a = 13 and m = 10, both {03} and {00 03} match. An allocation failure reads as a
  // mismatch.
  const Bn reduced = newNumber();
  const Bn expected = number(b);
  return reduced && expected && BN_mod(reduced.get(), a, m, context) == 1 &&
         BN_cmp(reduced.get(), expected.get()) == 0;
}

// The public checks run in a fixed order and the first failure is returned. For private blobs this
// is followed by p·q = n, then either the existence of d (two-prime blobs) or each of the blob's
// own d, Exponent1, Exponent2 and Coefficient.
std::string checkRsa(const KeyBlob& blob, BN_CTX* context) {
  const Bn n = number(blob.modulus);
  const Bn e = number(blob.publicExponent);
  if (!n || !e) {
    return "out of memory";
  }
  // BN_num_bits counts from the highest set bit, so a 2048-bit header needs the top bit of the
  // modulus set. A modulus with only 2047 significant bits is refused even if it is stored in 256
  // bytes.
  if (BN_num_bits(n.get()) != static_cast<int>(blob.bitLength)) {
    return "the modulus has " + std::to_string(BN_num_bits(n.get())) +
           " bits, the header's bit length " + std::to_string(blob.bitLength);
  }
  if (!BN_is_odd(n.get())) {
    return "the modulus is even";
  }
  if (!BN_is_odd(e.get()) || BN_is_one(e.get())) {
    return "the public exponent is not odd and greater than 1";
  }
  if (BN_cmp(e.get(), n.get()) >= 0) {
    return "the public exponent is not less than the modulus";
  }
  if (!blob.kind->isPrivate) {
    return {};
  }
  const Bn p = number(blob.prime1);
  const Bn q = number(blob.prime2);
  const Bn product = newNumber();
  if (!p || !q || !product) {
    return "out of memory";
  }
  // A failed multiplication is reported the same way as a product that differs from n.
  if (BN_mul(product.get(), p.get(), q.get(), context) != 1 ||
      BN_cmp(product.get(), n.get()) != 0) {
    return "p·q is not the modulus";
  }
  if (!blob.kind->isFull) {
    // Only the existence of the inverse matters here. The numbers computed are discarded, and
    // keyFromBlob computes them again.
    if (!rsaPrivateNumbers(p.get(), q.get(), e.get(), context)) {
      return "e has no inverse modulo λ(n): no private exponent exists";
    }
    return {};
  }
  // RSA3: its own d and CRT numbers, each checked against p, q and e. A d
  // reduced modulo φ(n) or modulo λ(n) is e's inverse modulo λ(n) either way.
  const Bn d = number(blob.privateExponent);
  const auto lambda = lambdaOf(p.get(), q.get(), context);
  const auto expected = rsaPrivateNumbers(p.get(), q.get(), e.get(), context);
  if (!d || !lambda || !expected) {
    return "e has no inverse modulo λ(n): no private exponent exists";
  }
  const Bn reduced = newNumber();
  // Example with p = 11, q = 7, e = 7: a d given modulo φ = 60 is 43 (7·43 = 301 ≡ 1 mod 60).
  // Since 43 mod 30 = 13 matches the computed d, the blob passes.
  if (!reduced || BN_mod(reduced.get(), d.get(), lambda->value.get(), context) != 1 ||
      BN_cmp(reduced.get(), expected->d.get()) != 0) {
    return "the private exponent d is not e's inverse modulo λ(n)";
  }
  // The exponents are reduced from the blob's own d, not from the computed dP and dQ. Because p −
  // 1 and q − 1 divide λ, both give the same result: 43 mod 10 = 13 mod 10 = 3.
  if (!congruent(d.get(), lambda->pMinus1.get(), blob.exponent1, context)) {
    return "Exponent1 is not d mod (p − 1)";
  }
  if (!congruent(d.get(), lambda->qMinus1.get(), blob.exponent2, context)) {
    return "Exponent2 is not d mod (q − 1)";
  }
  if (!congruent(expected->qInv.get(), p.get(), blob.coefficient, context)) {
    return "Coefficient is not q⁻¹ mod p";
  }
  return {};
}

// Checks that both coordinates are below the field prime, that the point is not (0, 0) and that it
// lies on the curve. For private blobs it also checks that d is in [1, order − 1] and that d·G
// equals the point.
std::string checkEcc(const KeyBlob& blob, BN_CTX* context) {
  const Owned<EC_GROUP, EC_GROUP_free> group(
      EC_GROUP_new_by_curve_name(curveNid(blob.kind->curve)));
  const Bn prime = newNumber();
  const Bn x = number(blob.x);
  const Bn y = number(blob.y);
  const Point point(group ? EC_POINT_new(group.get()) : nullptr);
  if (!group || !prime || !x || !y || !point ||
      EC_GROUP_get_curve(group.get(), prime.get(), nullptr, nullptr, context) != 1) {
    return "out of memory";
  }
  if (BN_cmp(x.get(), prime.get()) >= 0 || BN_cmp(y.get(), prime.get()) >= 0) {
    return "a coordinate of the public point is not below the field prime";
  }
  if (BN_is_zero(x.get()) && BN_is_zero(y.get())) {
    return "the public point is all zero: the point at infinity, not a key";
  }
  // The coordinate setter may already refuse a point that is off the curve. Either failure gives
  // the same reason, and the queue is cleared so that a later opensslError does not report it.
  if (EC_POINT_set_affine_coordinates(group.get(), point.get(), x.get(), y.get(), context) != 1 ||
      EC_POINT_is_on_curve(group.get(), point.get(), context) != 1) {
    ERR_clear_error();
    return std::string("the public point is not on ") + curveName(blob.kind->curve);
  }
  if (!blob.kind->isPrivate) {
    return {};
  }
  const Bn d = number(blob.d);
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  const Point product(EC_POINT_new(group.get()));
  if (!d || !product) {
    return "out of memory";
  }
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0) {
    return "the private key d is not in [1, n − 1]";
  }
  // With d as the generator's scalar and no second point, EC_POINT_mul computes d·G.
  if (EC_POINT_mul(group.get(), product.get(), d.get(), nullptr, nullptr, context) != 1 ||
      EC_POINT_cmp(group.get(), product.get(), point.get(), context) != 0) {
    return "d·G is not the public point";
  }
  return {};
}

}  // namespace

// Takes the earliest queued error code and then empties the whole queue, so the next libcrypto
// call starts clean. The result is empty when nothing was queued. ERR_error_string_n truncates the
// text to fit the 256-byte buffer.
std::string opensslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return {};
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string checkKeyBlob(const KeyBlob& blob, KeyCheck depth) {
  // A single secure context is shared by all the big-number arithmetic of one check.
  const BnContext context(BN_CTX_secure_new());
  if (!context) {
    return "out of memory";
  }
  std::string reason = blob.kind->family == KeyFamily::Rsa ? checkRsa(blob, context.get())
                                                           : checkEcc(blob, context.get());
  if (!reason.empty()) {
    return reason;
  }
  // Last, libcrypto's own checks of the key as a whole. Its check of an RSA
  // private key tests the primes for primality, which takes hundreds of
  // milliseconds for a large key: left to show and check.
  if (depth == KeyCheck::WithoutPrimality && blob.kind->family == KeyFamily::Rsa &&
      blob.kind->isPrivate) {
    return {};
  }
  std::string refused;
  // The blob's private numbers are included (publicOnly is false) so that EVP_PKEY_check can test
  // the pair as a whole.
  const EvpKey key = keyFromBlob(blob, false, refused);
  if (!key) {
    return "libcrypto refuses the key: " + refused;
  }
  const PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // A null check context counts as a failed check. The reason then carries whatever libcrypto
  // queued.
  const int passed = !check                 ? 0
                     : blob.kind->isPrivate ? EVP_PKEY_check(check.get())
                                            : EVP_PKEY_public_check(check.get());
  if (passed != 1) {
    return "libcrypto's key check fails: " + opensslError();
  }
  return {};
}

// If the check passes and full is false, the blob becomes a two-prime private RSA kind and its
// four extra numbers are emptied, so only p and q are written later. When the check fails, the
// blob is left as it was.
std::string settleFullRsaBlob(KeyBlob& blob, bool full) {
  std::string reason = checkKeyBlob(blob, KeyCheck::WithoutPrimality);
  if (reason.empty() && !full) {
    blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, true);
    blob.exponent1 = blob.exponent2 = blob.coefficient = blob.privateExponent = {};
  }
  return reason;
}

EvpKey keyFromBlob(const KeyBlob& blob, bool publicOnly, std::string& reason) {
  // publicOnly forces a public key even from a private blob. For example, a private P-384 blob
  // gives only its public point.
  const bool withPrivate = blob.kind->isPrivate && !publicOnly;
  const Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> build(OSSL_PARAM_BLD_new());
  const BnContext context(BN_CTX_secure_new());
  if (!build || !context) {
    reason = "out of memory";
    return nullptr;
  }
  // The numbers and the point outlive the build of the parameters that point
  // at them, until OSSL_PARAM_BLD_to_param below.
  std::vector<Bn> numbers;
  // cppcheck-suppress variableScope
  SecretBytes point;
  // The number is stored in the vector before its null test, so it is owned however the push ends.
  // Growing the vector moves only the handles, so the BIGNUMs that build refers to stay where they
  // are.
  const auto push = [&](const char* name, Bn value) {
    numbers.push_back(std::move(value));
    return numbers.back() && OSSL_PARAM_BLD_push_BN(build.get(), name, numbers.back().get()) == 1;
  };
  bool built = true;
  const char* type = "RSA";
  if (blob.kind->family == KeyFamily::Rsa) {
    built = push(OSSL_PKEY_PARAM_RSA_N, number(blob.modulus)) &&
            push(OSSL_PKEY_PARAM_RSA_E, number(blob.publicExponent));
    if (built && withPrivate) {
      const Bn p = number(blob.prime1);
      const Bn q = number(blob.prime2);
      const Bn e = number(blob.publicExponent);
      // The numbers are computed even for a full blob, because their failure means that e has no
      // inverse. For a two-prime blob they also supply d, dP, dQ and qInv.
      auto computed =
          p && q && e ? rsaPrivateNumbers(p.get(), q.get(), e.get(), context.get()) : std::nullopt;
      if (!computed) {
        reason = "e has no inverse modulo λ(n): no private exponent exists";
        return nullptr;
      }
      // An RSA3 blob's own numbers, checked to agree, or those computed.
      const bool full = blob.kind->isFull;
      built = push(OSSL_PKEY_PARAM_RSA_D,
                   full ? number(blob.privateExponent) : std::move(computed->d)) &&
              push(OSSL_PKEY_PARAM_RSA_FACTOR1, number(blob.prime1)) &&
              push(OSSL_PKEY_PARAM_RSA_FACTOR2, number(blob.prime2)) &&
              push(OSSL_PKEY_PARAM_RSA_EXPONENT1,
                   full ? number(blob.exponent1) : std::move(computed->dP)) &&
              push(OSSL_PKEY_PARAM_RSA_EXPONENT2,
                   full ? number(blob.exponent2) : std::move(computed->dQ)) &&
              push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                   full ? number(blob.coefficient) : std::move(computed->qInv));
    }
  } else {
    type = "EC";
    // libcrypto reads this as an uncompressed point: 04, then X, then Y. With 32-byte P-256
    // coordinates it is 65 bytes.
    point.push_back(0x04);  // uncompressed: 04 ‖ X ‖ Y
    point.insert(point.end(), blob.x.begin(), blob.x.end());
    point.insert(point.end(), blob.y.begin(), blob.y.end());
    // A length of 0 tells OSSL_PARAM_BLD_push_utf8_string to measure the group name itself.
    built = OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                            groupName(blob.kind->curve), 0) == 1 &&
            OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                             point.size()) == 1;
    if (built && withPrivate) {
      built = push(OSSL_PKEY_PARAM_PRIV_KEY, number(blob.d));
    }
  }
  // When any push failed, params is null, and the error path below reports opensslError or "out of
  // memory".
  const Owned<OSSL_PARAM, OSSL_PARAM_free> params(built ? OSSL_PARAM_BLD_to_param(build.get())
                                                        : nullptr);
  const PkeyCtx make(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !make || EVP_PKEY_fromdata_init(make.get()) != 1 ||
      EVP_PKEY_fromdata(make.get(), &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    reason = opensslError();
    if (reason.empty()) {
      reason = "out of memory";
    }
    return nullptr;
  }
  return EvpKey(key);
}

// Writes a key's big-number parameter big-endian, left-padded with zeros to width bytes. A width
// of 0 means the minimal length, so e = 65537 gives 01 00 01. The result is false when the key
// lacks the parameter or when the value needs more than width bytes.
bool keyNumber(EVP_PKEY* key, const char* name, std::size_t width, SecretBytes& out) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1) {
    ERR_clear_error();
    return false;
  }
  // Taking ownership here clears and frees the fetched number on every return below.
  const Bn owned(value);
  const std::size_t size = static_cast<std::size_t>(BN_num_bytes(value));
  if (width == 0) {
    width = std::max<std::size_t>(size, 1);  // a zero keeps one byte
  }
  if (size > width) {
    return false;
  }
  // out is only overwritten once the value is known to fit, so a too-wide value leaves out
  // unchanged.
  out.assign(width, 0);
  return BN_bn2binpad(value, out.data(), static_cast<int>(width)) == static_cast<int>(width);
}

namespace {

// Matches the key's group name against libcrypto's short name or the program's own curve name, so
// "prime256v1" gives P256. A name that is unknown, or too long for the 64-byte buffer, gives
// nullopt.
std::optional<Curve> curveOfKey(EVP_PKEY* key) {
  char name[64] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) !=
      1) {
    ERR_clear_error();
    return std::nullopt;
  }
  const std::string group(name, length);
  const auto* const found = std::find_if(std::begin(kCurves), std::end(kCurves), [&](Curve curve) {
    return group == groupName(curve) || group == curveName(curve);
  });
  return found != std::end(kCurves) ? std::optional<Curve>(*found) : std::nullopt;
}

}  // namespace

std::optional<KeyBlob> blobFromKey(EVP_PKEY* key, const BlobRequest& request, std::string& reason) {
  // Probes whether the private number exists without keeping it. The fetched copy is cleared at
  // once, and the error that a missing parameter queues is dropped.
  const bool hasPrivate = [&] {
    BIGNUM* value = nullptr;
    const char* name = EVP_PKEY_is_a(key, "EC") ? OSSL_PKEY_PARAM_PRIV_KEY : OSSL_PKEY_PARAM_RSA_D;
    const bool has = EVP_PKEY_get_bn_param(key, name, &value) == 1;
    BN_clear_free(value);
    ERR_clear_error();
    return has;
  }();
  const bool isPrivate = hasPrivate && !request.publicOnly;
  KeyBlob blob;
  if (EVP_PKEY_is_a(key, "RSA")) {
    const int bits = EVP_PKEY_get_bits(key);
    // A negative bit count from libcrypto is clamped to 0 before rsaSizeProblem judges it.
    reason = rsaSizeProblem(static_cast<std::uint64_t>(std::max(bits, 0)));
    if (!reason.empty()) {
      return std::nullopt;
    }
    blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, isPrivate, request.full);
    blob.bitLength = static_cast<std::uint32_t>(bits);
    // The bit count is rounded up to whole bytes, so 2048 bits gives 256 bytes and 2049 bits gives
    // 257.
    const std::size_t modulusBytes = (static_cast<std::size_t>(bits) + 7) / 8;
    bool got = keyNumber(key, OSSL_PKEY_PARAM_RSA_E, 0, blob.publicExponent) &&
               keyNumber(key, OSSL_PKEY_PARAM_RSA_N, modulusBytes, blob.modulus);
    if (got && isPrivate) {
      SecretBytes p;
      SecretBytes q;
      SecretBytes third;
      // A third prime factor means a multi-prime key, which this blob family cannot hold.
      if (keyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR3, 0, third)) {
        reason = "a multi-prime RSA key (three primes or more): the blob family holds two";
        return std::nullopt;
      }
      got = keyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1, 0, p) &&
            keyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2, 0, q);
      if (!got) {
        reason = "an RSA key without its prime factors";
        return std::nullopt;
      }
      blob.prime1 = std::move(p);
      blob.prime2 = std::move(q);
      // p and q keep their minimal lengths. The exponents and coefficient are padded to the width
      // of their prime, and d to the modulus width, so a 128-byte p gives a 128-byte Exponent1.
      if (request.full) {
        got = keyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, blob.prime1.size(), blob.exponent1) &&
              keyNumber(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, blob.prime2.size(), blob.exponent2) &&
              keyNumber(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, blob.prime1.size(),
                        blob.coefficient) &&
              keyNumber(key, OSSL_PKEY_PARAM_RSA_D, modulusBytes, blob.privateExponent);
      }
    }
    if (!got) {
      reason = "the RSA key's numbers could not be read";
      return std::nullopt;
    }
    return blob;
  }
  if (EVP_PKEY_is_a(key, "EC")) {
    const auto curve = curveOfKey(key);
    if (!curve) {
      reason = "an EC key on a curve other than P-256, P-384 and P-521";
      return std::nullopt;
    }
    // X, Y and d all share the curve's coordinate width.
    const std::size_t width = coordinateBytes(*curve);
    // The key itself does not say whether it is for ECDH or ECDSA; the request picks the family.
    blob.kind = &blobKindFor(request.ecdh ? KeyFamily::Ecdh : KeyFamily::Ecdsa, *curve, isPrivate);
    if (!keyNumber(key, OSSL_PKEY_PARAM_EC_PUB_X, width, blob.x) ||
        !keyNumber(key, OSSL_PKEY_PARAM_EC_PUB_Y, width, blob.y) ||
        (isPrivate && !keyNumber(key, OSSL_PKEY_PARAM_PRIV_KEY, width, blob.d))) {
      reason = "the EC key's numbers could not be read";
      return std::nullopt;
    }
    return blob;
  }
  const char* name = EVP_PKEY_get0_type_name(key);
  reason = std::string("a key of type ") + (name != nullptr ? name : "unknown") +
           ": only RSA and EC keys on P-256, P-384 and P-521 have blobs";
  return std::nullopt;
}
