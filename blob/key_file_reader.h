// A key file from elsewhere read as a key blob: PEM or DER SubjectPublicKeyInfo,
// PKCS#1 (RSA public and private), PKCS#8 (not encrypted) and SEC1 EC private
// keys through libcrypto's decoders, and OpenSSH public key lines of our own
// reading. Every input is untrusted; what cannot be read says why: an
// encrypted key, a certificate, a key of a type that has no blob.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "blob/key_blob.h"
#include "blob/openssl_key.h"

std::optional<KeyBlob> readKeyFile(std::span<const std::uint8_t> bytes, const BlobRequest& request,
                                   std::string& reason);

// The key of an OpenSSH public key line ("ssh-rsa AAAA... comment",
// "ecdsa-sha2-nistp256 AAAA..."), as a public blob; nullopt, with `reason`,
// for anything else.
std::optional<KeyBlob> readOpensshLine(std::string_view line, bool ecdh, std::string& reason);
