// What the reader takes from a PKCS#12 file: its one private key, when the
// file's certificates, if any, include that key's. Files with no key, two
// keys, or only another key's certificate are refused, saying which. They
// are made here with libcrypto, as any tool could make them: `openssl
// pkcs12 -export` itself refuses to write the last two.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blob/key_file_reader.h"
#include "blob/openssl_key.h"

namespace {

using Certificate = Owned<X509, X509_free>;

constexpr const char* kPassphrase = "sesame";

EvpKey newKey() {
  return EvpKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

// A self-signed certificate for `key`.
Certificate certificateFor(EVP_PKEY* key) {
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  X509_NAME* name = X509_get_subject_name(c);
  const bool made =
      ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(c), 0) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(c), 86400) != nullptr && X509_set_pubkey(c, key) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("k"), -1, -1, 0) == 1 &&
      X509_set_issuer_name(c, name) == 1 && X509_sign(c, key, EVP_sha256()) > 0;
  EXPECT_TRUE(made);
  return certificate;
}

// A PKCS#12 file of these certificates and keys, the keys shrouded with
// PBES2 (AES-256-CBC), all in one safe, with a MAC: under kPassphrase.
std::vector<std::uint8_t> pkcs12Of(const std::vector<EVP_PKEY*>& keys,
                                   const std::vector<X509*>& certificates) {
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  STACK_OF(PKCS7)* safes = nullptr;
  bool made = true;
  for (X509* certificate : certificates) {
    made = made && PKCS12_add_cert(&bags, certificate) != nullptr;
  }
  for (EVP_PKEY* key : keys) {
    made = made && PKCS12_add_key(&bags, key, 0, 2048, NID_aes_256_cbc, kPassphrase) != nullptr;
  }
  made = made && PKCS12_add_safe(&safes, bags, -1, 0, nullptr) == 1;
  PKCS12* file = made ? PKCS12_add_safes(safes, 0) : nullptr;
  made =
      file != nullptr && PKCS12_set_mac(file, kPassphrase, -1, nullptr, 0, 2048, EVP_sha256()) == 1;
  std::vector<std::uint8_t> bytes;
  unsigned char* der = nullptr;
  const int length = made ? i2d_PKCS12(file, &der) : -1;
  if (length > 0) {
    bytes.assign(der, der + length);
  }
  OPENSSL_free(der);
  PKCS12_free(file);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  EXPECT_FALSE(bytes.empty()) << "no PKCS#12 file made";
  return bytes;
}

TEST(Pkcs12Reading, TheOneKeyWithItsCertificateOrNone) {
  const EvpKey a = newKey();
  const EvpKey b = newKey();
  ASSERT_TRUE(a && b);
  const Certificate forA = certificateFor(a.get());
  const Certificate forB = certificateFor(b.get());
  std::string reason;
  const auto expected = blobFromKey(a.get(), {}, reason);
  ASSERT_TRUE(expected) << reason;

  const struct {
    const char* what;
    std::vector<EVP_PKEY*> keys;
    std::vector<X509*> certificates;
    const char* refusal;  // null: key a is read
  } cases[] = {
      {"a key and its certificate", {a.get()}, {forA.get()}, nullptr},
      {"a key alone", {a.get()}, {}, nullptr},
      {"a key, its certificate among others", {a.get()}, {forB.get(), forA.get()}, nullptr},
      {"a key and another key's certificate",
       {a.get()},
       {forB.get()},
       "a PKCS#12 file whose certificate is for another key"},
      {"two keys",
       {a.get(), b.get()},
       {forA.get()},
       "a PKCS#12 file with 2 private keys: take the one wanted out first"},
      {"a certificate alone", {}, {forA.get()}, "a PKCS#12 file without a private key"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> file = pkcs12Of(c.keys, c.certificates);
    Passphrase passphrase({PassphraseSource::Kind::Text, kPassphrase, -1}, "", false);
    std::string form;
    reason.clear();
    const auto read = readKeyFile(file, {}, &passphrase, "", form, reason);
    EXPECT_EQ(form, "PKCS#12") << c.what;
    if (c.refusal == nullptr) {
      ASSERT_TRUE(read) << c.what << ": " << reason;
      EXPECT_EQ(read->kind, expected->kind) << c.what;
      EXPECT_EQ(read->x, expected->x) << c.what;
      EXPECT_EQ(read->d, expected->d) << c.what;
    } else {
      EXPECT_FALSE(read) << c.what;
      EXPECT_EQ(reason.rfind(c.refusal, 0), 0u) << c.what << ": " << reason;
    }
  }
}

}  // namespace
