/*
 * Writes a key out in the forms other tools read. DER and PEM, encrypted PKCS#8 and the CryptoAPI
 * blobs come from libcrypto's encoders and need an EVP_PKEY made from the key. The OpenSSH wire
 * form, the OpenSSH line, the JWK and the thumbprint are built from the blob's own numbers, except
 * that the RSA JWK's private numbers are read from the EVP_PKEY. sshWire feeds both opensshLine
 * and sshFingerprint, so a line and its fingerprint always describe the same bytes. base64 and
 * sha256 serve every text form, and the text of each JWK number, like the copy in decodeBase64, is
 * wiped after use.
 */
#include "blob/key_formats.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "blob/openssl_key.h"
#include "blob/printable_text.h"

namespace {

// An SSH wire string: a four-byte big-endian length, high byte first (shifts 24, 16, 8, 0), then
// the bytes. For example, "ssh-rsa" becomes 00 00 00 07 followed by its seven letters.
void putString(SecretBytes& out, const std::uint8_t* data, std::size_t size) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  out.insert(out.end(), data, data + size);
}

void putString(SecretBytes& out, const std::string& text) {
  putString(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A number as OpenSSH's mpint: minimal, with a zero byte before a high bit.
void putMpint(SecretBytes& out, const SecretBytes& number) {
  // Leading zero bytes are skipped first. For example, 00 00 9F 01 starts at 9F, whose high bit is
  // set, so the value becomes 00 9F 01 with length 3. An all-zero or empty number gives an empty
  // value, the mpint of zero.
  const auto first =
      std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  SecretBytes value;
  if (first != number.end() && (*first & 0x80) != 0) {
    value.push_back(0);
  }
  value.insert(value.end(), first, number.end());
  putString(out, value.data(), value.size());
}

// On failure the error queue is cleared and an empty digest is returned, which base64 and hex then
// turn into empty text.
SecretBytes sha256(const SecretBytes& bytes) {
  SecretBytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  digest.resize(size);
  return digest;
}

// The number without leading zero bytes (a zero keeps one byte).
SecretBytes minimal(const SecretBytes& number) {
  auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  if (first == number.end() && !number.empty()) {
    --first;
  }
  return SecretBytes(first, number.end());
}

void append(SecretBytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// `"name":"value"`, after a comma unless it is the object's first member.
void appendMember(SecretBytes& out, const char* name, std::string_view value) {
  // The object starts as "{", so a size of 1 means no member has been written yet. This holds only
  // while `out` holds nothing but this object.
  append(out, out.size() > 1 ? ",\"" : "\"");
  append(out, name);
  append(out, "\":\"");
  append(out, value);
  append(out, "\"");
}

// A number as base64url without padding; the text, which may be a private
// number's, is wiped once it is in `out`.
void appendNumberMember(SecretBytes& out, const char* name, const SecretBytes& bytes) {
  // The JWK form: base64url with no padding.
  std::string text = base64(bytes, true, false);
  appendMember(out, name, text);
  wipeBytes(text.data(), text.size());
}

// High nibble first, in lower case: 0x3A becomes "3a".
std::string hex(const SecretBytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace

// Four characters for each three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
// writes. For example, 5 bytes give 8 characters plus 1. The text is then cut to the length
// returned, and a negative length clamps to empty.
std::string base64(const SecretBytes& bytes, bool url, bool padded) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(std::max(0, length)));
  if (!padded) {
    while (!text.empty() && text.back() == '=') {
      text.pop_back();
    }
  }
  if (url) {
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
  }
  return text;
}

std::optional<SecretBytes> decodeBase64(std::string_view text, bool url) {
  const auto isDigit = [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (url ? c == '-' || c == '_' : c == '+' || c == '/');
  };
  std::size_t padding = 0;
  if (!url) {
    // Only the standard form has its padding counted, at most two '='. An '=' anywhere else fails
    // the digit test below.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
      ++padding;
    }
  }
  const std::string_view digits = text.substr(0, text.size() - padding);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit) ||
      (url ? digits.size() % 4 == 1 : text.size() % 4 != 0)) {
    return std::nullopt;
  }
  // libcrypto's decoder takes standard, padded base64.
  std::string standard(digits);
  if (url) {
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    // Padding is restored for libcrypto. For example, 6 digits leave 2 over, so (4 - 2) % 4 = 2
    // '=' are added, and "AQA" becomes "AQA=".
    padding = (4 - standard.size() % 4) % 4;
  }
  standard.append(padding, '=');
  // Three bytes for each four characters is the most EVP_DecodeBlock writes.
  SecretBytes out(standard.size() / 4 * 3);
  const int size =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(standard.data()),
                      static_cast<int>(standard.size()));
  // The copy held the key's text, so it is wiped before any return.
  wipeBytes(standard.data(), standard.size());
  if (size < 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(static_cast<std::size_t>(size) - padding);
  return out;
}

std::optional<SecretBytes> encodeKey(EVP_PKEY* key, bool privateKey, bool pem,
                                     std::string& reason) {
  const Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free> encoder(OSSL_ENCODER_CTX_new_for_pkey(
      key, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, pem ? "PEM" : "DER",
      privateKey ? "PrivateKeyInfo" : "SubjectPublicKeyInfo", nullptr));
  unsigned char* data = nullptr;
  std::size_t size = 0;
  // A context can be made even when no encoder matches the selection and structure, so a count of
  // zero is refused as well.
  if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0 ||
      OSSL_ENCODER_to_data(encoder.get(), &data, &size) != 1) {
    reason = "libcrypto could not encode the key: " + opensslError();
    return std::nullopt;
  }
  SecretBytes out(data, data + size);
  // libcrypto's buffer is cleared as it is freed, once the bytes have been copied into
  // SecretBytes.
  OPENSSL_clear_free(data, size);
  return out;
}

std::optional<SecretBytes> encodeEncryptedKey(EVP_PKEY* key, const SecretBytes& passphrase,
                                              bool pem, std::string& reason) {
  // Set first so that each failure below only appends libcrypto's error.
  reason = "libcrypto could not encrypt the key";
  const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(key));
  const Owned<EVP_CIPHER, EVP_CIPHER_free> cipher(
      EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
  if (!info || !cipher) {
    reason += ": " + opensslError();
    return std::nullopt;
  }
  // A null salt and IV: libcrypto draws them at random (16 bytes of salt).
  X509_ALGOR* scheme = PKCS5_pbe2_set_iv_ex(cipher.get(), kPbkdf2Iterations, nullptr, 16, nullptr,
                                            NID_hmacWithSHA256, nullptr);
  if (scheme == nullptr) {
    reason += ": " + opensslError();
    return std::nullopt;
  }
  // Takes `scheme` when it succeeds.
  const Owned<X509_SIG, X509_SIG_free> encrypted(
      PKCS8_set0_pbe_ex(reinterpret_cast<const char*>(passphrase.data()),
                        static_cast<int>(passphrase.size()), info.get(), scheme, nullptr, nullptr));
  if (!encrypted) {
    // PKCS8_set0_pbe_ex took no ownership when it failed, so the scheme is still ours to free.
    X509_ALGOR_free(scheme);
    reason += ": " + opensslError();
    return std::nullopt;
  }
  const Owned<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
  const bool written = out && (pem ? PEM_write_bio_PKCS8(out.get(), encrypted.get())
                                   : i2d_PKCS8_bio(out.get(), encrypted.get())) == 1;
  char* data = nullptr;
  const long size = written ? BIO_get_mem_data(out.get(), &data) : 0;
  if (!written || size <= 0) {
    reason += ": " + opensslError();
    return std::nullopt;
  }
  // The bytes point into the memory BIO, so they are copied out before `out` is freed at return.
  return SecretBytes(data, data + size);
}

std::optional<SecretBytes> capiBlob(const KeyBlob& blob, EVP_PKEY* key, bool withPrivate,
                                    bool keyExchange, std::string& reason) {
  if (blob.kind->family != KeyFamily::Rsa) {
    reason = "an EC key: the CryptoAPI blobs hold RSA keys only";
    return std::nullopt;
  }
  const Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free> encoder(OSSL_ENCODER_CTX_new_for_pkey(
      key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, "MSBLOB", nullptr, nullptr));
  unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0 ||
      OSSL_ENCODER_to_data(encoder.get(), &data, &size) != 1 || size < 8) {
    reason = "libcrypto could not write the CryptoAPI blob: " + opensslError();
    OPENSSL_clear_free(data, size);
    return std::nullopt;
  }
  SecretBytes out(data, data + size);
  OPENSSL_clear_free(data, size);
  // BLOBHEADER's aiKeyAlg, little-endian at offset 4.
  constexpr std::uint32_t kSign = 0x00002400;         // CALG_RSA_SIGN
  constexpr std::uint32_t kKeyExchange = 0x0000A400;  // CALG_RSA_KEYX
  const std::uint32_t algorithm = keyExchange ? kKeyExchange : kSign;
  // Low byte first: for key exchange, 0xA400 becomes 00 A4 00 00 at offsets 4 to 7, replacing what
  // the encoder wrote there.
  for (std::size_t i = 0; i < 4; ++i) {
    out[4 + i] = static_cast<std::uint8_t>(algorithm >> (8 * i));
  }
  return out;
}

SecretBytes sshWire(const KeyBlob& blob) {
  SecretBytes wire;
  // ssh-rsa puts e before n, the reverse of most other forms.
  if (blob.kind->family == KeyFamily::Rsa) {
    putString(wire, "ssh-rsa");
    putMpint(wire, blob.publicExponent);
    putMpint(wire, blob.modulus);
    return wire;
  }
  const std::string curve = sshCurveName(blob.kind->curve);
  putString(wire, "ecdsa-sha2-" + curve);
  putString(wire, curve);
  // The uncompressed point 04 || x || y, with x and y at the widths the blob stores. With 32-byte
  // coordinates on P-256 it is 65 bytes.
  SecretBytes point{0x04};
  point.insert(point.end(), blob.x.begin(), blob.x.end());
  point.insert(point.end(), blob.y.begin(), blob.y.end());
  putString(wire, point.data(), point.size());
  return wire;
}

std::string opensshLine(const KeyBlob& blob, const std::string& comment) {
  // This must match the name at the start of sshWire's output, or OpenSSH refuses the line.
  const std::string type = blob.kind->family == KeyFamily::Rsa
                               ? "ssh-rsa"
                               : std::string("ecdsa-sha2-") + sshCurveName(blob.kind->curve);
  std::string line = type;
  line += ' ';
  // Padded standard base64, as OpenSSH writes its lines.
  line += base64(sshWire(blob), false, true);
  if (!comment.empty()) {
    // One line of printable text, whatever the name: a line end in it would
    // add a line to authorized_keys.
    line += ' ';
    line += printableText(comment);
  }
  line += '\n';
  return line;
}

std::string sshFingerprint(const KeyBlob& blob) {
  // A 32-byte digest gives 43 characters once the padding is dropped.
  return "SHA256:" + base64(sha256(sshWire(blob)), false, false);
}

std::string spkiSha256(EVP_PKEY* key, std::string& reason) {
  // With a failed encoding the result is empty, and `reason` is set by encodeKey.
  const auto der = encodeKey(key, false, false, reason);
  return der ? hex(sha256(*der)) : std::string();
}

std::optional<SecretBytes> jwk(const KeyBlob& blob, EVP_PKEY* key, bool withPrivate) {
  SecretBytes json{'{'};
  if (blob.kind->family == KeyFamily::Rsa) {
    appendMember(json, "kty", "RSA");
    appendNumberMember(json, "n", minimal(blob.modulus));
    appendNumberMember(json, "e", minimal(blob.publicExponent));
    if (withPrivate) {
      const struct {
        const char* member;
        const char* param;
      } privates[] = {
          {"d", OSSL_PKEY_PARAM_RSA_D},          {"p", OSSL_PKEY_PARAM_RSA_FACTOR1},
          {"q", OSSL_PKEY_PARAM_RSA_FACTOR2},    {"dp", OSSL_PKEY_PARAM_RSA_EXPONENT1},
          {"dq", OSSL_PKEY_PARAM_RSA_EXPONENT2}, {"qi", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
      // If any private number cannot be read, the partial JSON is dropped and nullopt is returned,
      // and the caller supplies its own reason.
      for (const auto& number : privates) {
        SecretBytes value;
        if (!keyNumber(key, number.param, 0, value)) {
          return std::nullopt;
        }
        appendNumberMember(json, number.member, value);
      }
    }
  } else {
    appendMember(json, "kty", "EC");
    appendMember(json, "crv", curveName(blob.kind->curve));
    // EC coordinates keep their full width, unlike the RSA numbers passed through minimal.
    appendNumberMember(json, "x", blob.x);
    appendNumberMember(json, "y", blob.y);
    if (withPrivate) {
      // The EC private number comes from the blob, not from `key`.
      appendNumberMember(json, "d", blob.d);
    }
  }
  append(json, "}\n");
  return json;
}

std::string jwkThumbprint(const KeyBlob& blob) {
  // The required members only, in lexical order, with no white space.
  SecretBytes canonical{'{'};
  // RFC 7638's member order is e, kty, n for RSA and crv, kty, x, y for EC. Private members are
  // never included, so a private blob and its public blob give the same thumbprint.
  if (blob.kind->family == KeyFamily::Rsa) {
    appendNumberMember(canonical, "e", minimal(blob.publicExponent));
    appendMember(canonical, "kty", "RSA");
    appendNumberMember(canonical, "n", minimal(blob.modulus));
  } else {
    appendMember(canonical, "crv", curveName(blob.kind->curve));
    appendMember(canonical, "kty", "EC");
    appendNumberMember(canonical, "x", blob.x);
    appendNumberMember(canonical, "y", blob.y);
  }
  // There is no line end here, unlike jwk, because these exact bytes are hashed.
  append(canonical, "}");
  return base64(sha256(canonical), true, false);
}
