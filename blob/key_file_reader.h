// A key file from elsewhere read as a key blob: PEM or DER SubjectPublicKeyInfo,
// PKCS#1 (RSA public and private), PKCS#8 (plain and encrypted), SEC1 EC
// private keys (traditional PEM encryption too), PVK, CryptoAPI
// PUBLICKEYBLOB and PRIVATEKEYBLOB, and PKCS#12, through libcrypto's
// decoders, each given the input type and structure it reads; and OpenSSH
// public key lines of our own reading. OpenSSL's legacy provider is loaded
// only for an input that needs it (RC4, RC2, DES). Every input is untrusted;
// what cannot be read says why: a wrong passphrase, a certificate, a key of a
// type that has no blob.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "blob/openssl_key.h"
#include "blob/passphrase.h"
#include "keyblob/key_blob.h"

// `passphrase` opens an encrypted key (null: none can be had); `kid` picks
// the key of a JWK Set that holds several; `form` is set to the form read
// ("PKCS#8 PEM", "PKCS#12", "PVK, encrypted", "JWK").
std::optional<KeyBlob> readKeyFile(std::span<const std::uint8_t> bytes, const BlobRequest& request,
                                   Passphrase* passphrase, const std::string& kid,
                                   std::string& form, std::string& reason);

// The key of an OpenSSH public key: one line ("ssh-rsa AAAA... comment",
// "ecdsa-sha2-nistp256 AAAA..."), with authorized_keys options before it or
// white space around it, blank and # lines around it; or an RFC 4716 block
// (ssh-keygen -e). A public blob; nullopt, with `reason`, for anything else,
// and for a file of more than one key.
std::optional<KeyBlob> readOpensshLine(std::string_view text, bool ecdh, std::string& reason);
