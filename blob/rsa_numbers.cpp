#include "blob/rsa_numbers.h"

#include <openssl/bn.h>

#include <memory>

namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;

Bn secure(const SecretBytes& bytes) {
  Bn out(BN_secure_new(), BN_clear_free);
  if (out && BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), out.get()) == nullptr) {
    out.reset();
  }
  return out;
}

Bn fresh() {
  return Bn(BN_secure_new(), BN_clear_free);
}

SecretBytes bytesOf(const BIGNUM* number) {
  SecretBytes out(static_cast<std::size_t>(BN_num_bytes(number)));
  (void)BN_bn2bin(number, out.data());
  return out;
}

}  // namespace

std::optional<RsaPrimes> recoverPrimes(const SecretBytes& nBytes, const SecretBytes& eBytes,
                                       const SecretBytes& dBytes) {
  const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_secure_new(), BN_CTX_free);
  Bn n = secure(nBytes);
  Bn e = secure(eBytes);
  Bn d = secure(dBytes);
  Bn k = fresh();
  Bn r = fresh();
  Bn nMinus1 = fresh();
  Bn g = fresh();
  Bn y = fresh();
  Bn x = fresh();
  Bn factor = fresh();
  Bn other = fresh();
  Bn remainder = fresh();
  if (!context || !n || !e || !d || !k || !r || !nMinus1 || !g || !y || !x || !factor || !other ||
      !remainder || BN_is_zero(n.get()) || BN_mul(k.get(), d.get(), e.get(), context.get()) != 1 ||
      BN_sub_word(k.get(), 1) != 1 || BN_is_zero(k.get()) ||
      BN_copy(nMinus1.get(), n.get()) == nullptr || BN_sub_word(nMinus1.get(), 1) != 1) {
    return std::nullopt;
  }
  // For a d of n's, g^k ≡ 1 (mod n) for every g prime to n: one test, so that
  // numbers that do not belong together cost no more.
  if (BN_set_word(g.get(), 2) != 1 ||
      BN_mod_exp(y.get(), g.get(), k.get(), n.get(), context.get()) != 1 || !BN_is_one(y.get())) {
    return std::nullopt;
  }
  // k = 2^t · r, r odd.
  int t = 0;
  if (BN_copy(r.get(), k.get()) == nullptr) {
    return std::nullopt;
  }
  while (!BN_is_odd(r.get())) {
    if (BN_rshift1(r.get(), r.get()) != 1) {
      return std::nullopt;
    }
    ++t;
  }
  BN_set_flags(r.get(), BN_FLG_CONSTTIME);
  // Each g finds a factor with probability at least 1/2: a hundred fail only
  // for a d that does not belong to n.
  for (BN_ULONG base = 2; base < 102 && t > 0; ++base) {
    if (BN_set_word(g.get(), base) != 1 ||
        BN_mod_exp(y.get(), g.get(), r.get(), n.get(), context.get()) != 1) {
      return std::nullopt;
    }
    if (BN_is_one(y.get()) || BN_cmp(y.get(), nMinus1.get()) == 0) {
      continue;
    }
    for (int i = 0; i < t; ++i) {
      if (BN_mod_sqr(x.get(), y.get(), n.get(), context.get()) != 1) {
        return std::nullopt;
      }
      if (BN_is_one(x.get())) {
        // y is a square root of 1 other than ±1: gcd(y − 1, n) divides n.
        if (BN_sub_word(y.get(), 1) != 1 ||
            BN_gcd(factor.get(), y.get(), n.get(), context.get()) != 1 ||
            BN_div(other.get(), remainder.get(), n.get(), factor.get(), context.get()) != 1 ||
            !BN_is_zero(remainder.get()) || BN_is_one(factor.get()) || BN_is_one(other.get())) {
          return std::nullopt;
        }
        // The larger as p.
        if (BN_cmp(factor.get(), other.get()) < 0) {
          std::swap(factor, other);
        }
        return RsaPrimes{bytesOf(factor.get()), bytesOf(other.get())};
      }
      if (BN_cmp(x.get(), nMinus1.get()) == 0) {
        break;
      }
      std::swap(x, y);
    }
  }
  return std::nullopt;
}
