// The numbers of an RSA private key that a form may leave out, found from
// those it gives, with libcrypto's big numbers.
#pragma once

#include <optional>

#include "keyblob/key_blob.h"

struct RsaPrimes {
  SecretBytes p;
  SecretBytes q;
};

// p and q from n, e and d (NIST SP 800-56B, appendix C): with k = d·e − 1 =
// 2^t·r, some g^(r·2^i) is a square root of 1 other than ±1, and its gcd with
// n is a factor. nullopt when d is not e's inverse for n's factors.
std::optional<RsaPrimes> recoverPrimes(const SecretBytes& n, const SecretBytes& e,
                                       const SecretBytes& d);
