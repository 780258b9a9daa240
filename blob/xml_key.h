// .NET's RSAKeyValue XML, read and written:
//
//   <RSAKeyValue><Modulus>…</Modulus><Exponent>…</Exponent><P>…</P><Q>…</Q>
//   <DP>…</DP><DQ>…</DQ><InverseQ>…</InverseQ><D>…</D></RSAKeyValue>
//
// each number big-endian in standard base64. A public key has Modulus and
// Exponent alone. The reader takes exactly this: an optional XML declaration,
// the elements in any order, each once, white space between them, and
// nothing else.
#pragma once

#include <openssl/evp.h>

#include <optional>
#include <span>
#include <string>

#include "blob/openssl_key.h"
#include "keyblob/key_blob.h"

// True when the bytes begin (after white space and an XML declaration) with
// <RSAKeyValue>.
bool looksLikeXmlKey(std::span<const std::uint8_t> bytes);

std::optional<KeyBlob> readXmlKey(std::span<const std::uint8_t> bytes, const BlobRequest& request,
                                  std::string& reason);

// The key as RSAKeyValue, on one line with a line end, at the lengths that
// .NET's RSA.ImportParameters requires: D as long as the modulus, P, Q, DP,
// DQ and InverseQ half as long, with their leading zeros. With `withPrivate`
// the private members, read from `key`. nullopt for a key that is not RSA.
std::optional<SecretBytes> xmlKey(const KeyBlob& blob, EVP_PKEY* key, bool withPrivate,
                                  std::string& reason);
