// A key blob's numbers checked, and the blob as libcrypto's key and back:
// libcrypto's big numbers, curves, key checks and key objects, with the blob
// family's layouts (key_blob.h) on our side.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

#include "keyblob/key_blob.h"

// An object of libcrypto's, owned: freed by `Free`, its own free function.
template <auto Free>
struct FreedBy {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreedBy<Free>>;

using EvpKey = Owned<EVP_PKEY, EVP_PKEY_free>;

// How deep checkKeyBlob goes: every check, or all but libcrypto's test of an
// RSA key's primes for primality (for a conversion, where the structural
// checks below catch every damage to a blob).
enum class KeyCheck { Full, WithoutPrimality };

// Empty when the blob's numbers make a sound key; otherwise the first thing
// wrong, named. RSA: the bit length matches the modulus, e is odd, greater
// than 1 and less than n, and in a private blob p·q = n (a prime's field may
// have leading zero bytes); in an RSA3 blob d, dP, dQ and qInv agree with p, q
// and e (e·d ≡ 1 mod λ(n)). ECC: the coordinates lie below the field prime and
// on the curve; a private d lies in [1, n − 1] and d·G is the public point.
// Last, libcrypto's own key check.
std::string checkKeyBlob(const KeyBlob& blob, KeyCheck depth = KeyCheck::Full);

// A private RSA key read with all its numbers, as an RSA3 blob: checked as
// such a blob is (but for primality), so that numbers that disagree are
// refused; then made RSA2 unless `full`. Empty, or the first failure.
std::string settleFullRsaBlob(KeyBlob& blob, bool full);

// The blob's key for libcrypto: its public half alone when `publicOnly` or
// the blob is public. From an RSA2 blob, d and the CRT numbers are computed.
// Null, with `reason`, when libcrypto refuses it.
EvpKey keyFromBlob(const KeyBlob& blob, bool publicOnly, std::string& reason);

// What a key is to become as a blob.
struct BlobRequest {
  bool publicOnly = false;  // the public blob of a private key
  bool full = false;        // RSA3 rather than RSA2
  bool ecdh = false;        // ECK rather than ECS
};

// The blob of an RSA key, or an EC key on P-256, P-384 or P-521; nullopt,
// with `reason`, for any other key, and for an RSA modulus that is not a whole
// number of bytes of 512 to 16384 bits.
std::optional<KeyBlob> blobFromKey(EVP_PKEY* key, const BlobRequest& request, std::string& reason);

// The big number `name` of a key (OSSL_PKEY_PARAM_RSA_N, say), big-endian at
// `width` bytes, or at as many as it takes when `width` is 0; false when the
// key has none, or it does not fit.
bool keyNumber(EVP_PKEY* key, const char* name, std::size_t width, SecretBytes& out);

// libcrypto's last error, as text; empty when there is none.
std::string opensslError();
