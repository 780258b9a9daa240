// A key in the forms the rest of the world reads: SubjectPublicKeyInfo and
// PKCS#8 in PEM or DER (libcrypto's encoders), the OpenSSH public key line,
// the JSON Web Key, and the fingerprints people compare: OpenSSH's SHA256,
// the SHA-256 of the SubjectPublicKeyInfo, the RFC 7638 JWK thumbprint.
#pragma once

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

#include "keyblob/key_blob.h"
#include "keyblob/secret_bytes.h"

// SubjectPublicKeyInfo, or with `privateKey` PKCS#8 PrivateKeyInfo (not
// encrypted), in PEM or DER. nullopt, with `reason`, when libcrypto fails.
std::optional<SecretBytes> encodeKey(EVP_PKEY* key, bool privateKey, bool pem, std::string& reason);

// How --encrypt protects a private key: PBES2 with AES-256-CBC, the key
// derived by PBKDF2 with HMAC-SHA256 over this many iterations (about half a
// second here), a 16-byte random salt.
inline constexpr int kPbkdf2Iterations = 600000;

// Encrypted PKCS#8 (EncryptedPrivateKeyInfo) of a private key, in PEM or DER,
// under `passphrase`. nullopt, with `reason`, when libcrypto fails.
std::optional<SecretBytes> encodeEncryptedKey(EVP_PKEY* key, const SecretBytes& passphrase,
                                              bool pem, std::string& reason);

// The CryptoAPI PUBLICKEYBLOB, or with `withPrivate` PRIVATEKEYBLOB, of an
// RSA key, by libcrypto's encoder, for signing (CALG_RSA_SIGN) or with
// `keyExchange` for key exchange (CALG_RSA_KEYX). nullopt, with `reason`,
// for an EC key, which the CryptoAPI blobs do not hold.
std::optional<SecretBytes> capiBlob(const KeyBlob& blob, EVP_PKEY* key, bool withPrivate,
                                    bool keyExchange, std::string& reason);

// The OpenSSH wire form of the blob's public key: "ssh-rsa", e, n; or
// "ecdsa-sha2-nistp256" (384, 521), the curve's name, the point.
SecretBytes sshWire(const KeyBlob& blob);

// "ssh-rsa AAAA... COMMENT" and the like, with a line end; the comment made
// printable (printable_text.h).
std::string opensshLine(const KeyBlob& blob, const std::string& comment);

// "SHA256:" and the unpadded base64 of SHA-256 over the wire form, as
// ssh-keygen -l prints it.
std::string sshFingerprint(const KeyBlob& blob);

// The SHA-256 of the DER SubjectPublicKeyInfo, in lower-case hexadecimal.
std::string spkiSha256(EVP_PKEY* key, std::string& reason);

// The JSON Web Key, on one line with a line end: the public members, and the
// private ones with `withPrivate` (RSA: d, p, q, dp, dq, qi; EC: d), read from
// `key`.
std::optional<SecretBytes> jwk(const KeyBlob& blob, EVP_PKEY* key, bool withPrivate);

// The RFC 7638 thumbprint: base64url of SHA-256 over the canonical members.
std::string jwkThumbprint(const KeyBlob& blob);

// base64 and base64url without padding, of libcrypto's encoder.
std::string base64(const SecretBytes& bytes, bool url, bool padded);

// The bytes of strict base64: standard with its padding, or with `url`
// base64url without padding (RFC 7515, appendix C). Any other character,
// white space included, is refused: nullopt.
std::optional<SecretBytes> decodeBase64(std::string_view text, bool url);
