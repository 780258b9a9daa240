// JSON Web Keys (RFC 7517, 7518) read as key blobs: a single key or a JWK Set,
// RSA (public; private with or without p, q and the CRT members, the primes
// then recovered from d) and EC on P-256, P-384 and P-521. Members such as
// kid, use, alg and key_ops may be present. Every member is checked: base64url
// without padding, EC coordinates of exactly the field's length; the blob made
// then passes the same checks as any other (n = p·q, the point on its curve,
// d·G = Q).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "blob/openssl_key.h"
#include "keyblob/key_blob.h"

// True when the bytes look like JSON: an object, after white space.
bool looksLikeJson(std::span<const std::uint8_t> bytes);

// The key of a JWK, or of the one key of a JWK Set (the one whose kid is
// `kid` where the set holds several); nullopt, with `reason`, otherwise.
std::optional<KeyBlob> readJwk(std::span<const std::uint8_t> bytes, const std::string& kid,
                               const BlobRequest& request, std::string& reason);
