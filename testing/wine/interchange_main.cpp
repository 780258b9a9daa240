// interchange export DIR: makes an RSA 3072 and an ECDSA P-256 key pair with
//   the Windows provider (default implementation) and writes the four key
//   blob files into DIR.
// interchange import DIR: imports the four key files in DIR with the Windows
//   provider, signs with each private key and verifies with its public key.
// interchange pair ALGORITHM PRIVATE-TYPE PRIVATE PUBLIC-TYPE PUBLIC: imports
//   one pair of blob files of those types ("RSAFULLPRIVATEBLOB", say) into
//   the provider of ALGORITHM ("RSA", "ECDSA_P384"), signs and verifies; for
//   an ECDH algorithm ("ECDH_P256") agrees a secret with a key of its own
//   both ways instead.
// Exit status 0 when every step succeeded, 77 when the provider does not
// import that kind (STATUS_NOT_SUPPORTED, STATUS_NOT_IMPLEMENTED) or cannot
// agree a secret, 1 otherwise.

#include <windows.h>
// clang-format off
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Pair {
  const wchar_t* algorithm;
  ULONG bits;
  const wchar_t* publicType;
  const wchar_t* privateType;
  const char* publicFile;
  const char* privateFile;
  bool rsa;
};

const Pair kPairs[] = {
    {.algorithm = BCRYPT_RSA_ALGORITHM,
     .bits = 3072,
     .publicType = BCRYPT_RSAPUBLIC_BLOB,
     .privateType = BCRYPT_RSAPRIVATE_BLOB,
     .publicFile = "RSAPublicKey.dat",
     .privateFile = "RSAPrivateKey.dat",
     .rsa = true},
    {.algorithm = BCRYPT_ECDSA_P256_ALGORITHM,
     .bits = 256,
     .publicType = BCRYPT_ECCPUBLIC_BLOB,
     .privateType = BCRYPT_ECCPRIVATE_BLOB,
     .publicFile = "ECDSAPublicKey.dat",
     .privateFile = "ECDSAPrivateKey.dat",
     .rsa = false},
};

bool check(NTSTATUS status, const char* what) {
  if (status != 0) {
    std::fprintf(stderr, "%s: status %08lX\n", what, static_cast<unsigned long>(status));
    return false;
  }
  return true;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool exportBlob(BCRYPT_KEY_HANDLE key, const wchar_t* type, Bytes& blob) {
  ULONG size = 0;
  if (!check(BCryptExportKey(key, nullptr, type, nullptr, 0, &size, 0), "export size")) {
    return false;
  }
  blob.resize(size);
  return check(BCryptExportKey(key, nullptr, type, blob.data(), size, &size, 0), "export");
}

bool exportPair(const Pair& pair, const std::string& dir) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  Bytes publicBlob;
  Bytes privateBlob;
  const bool ok =
      check(BCryptOpenAlgorithmProvider(&provider, pair.algorithm, nullptr, 0), "open") &&
      check(BCryptGenerateKeyPair(provider, &key, pair.bits, 0), "generate") &&
      check(BCryptFinalizeKeyPair(key, 0), "finalize") &&
      exportBlob(key, pair.publicType, publicBlob) &&
      exportBlob(key, pair.privateType, privateBlob) &&
      writeFile(dir + "\\" + pair.publicFile, publicBlob) &&
      writeFile(dir + "\\" + pair.privateFile, privateBlob);
  if (key != nullptr) {
    BCryptDestroyKey(key);
  }
  if (provider != nullptr) {
    BCryptCloseAlgorithmProvider(provider, 0);
  }
  return ok;
}

// Set when the provider says it does not import a kind at all.
bool kindUnsupported = false;

bool notSupported(NTSTATUS status) {
  const auto code = static_cast<unsigned long>(status);
  return code == 0xC00000BBul || code == 0xC0000002ul;  // not supported, not implemented
}

bool importKey(BCRYPT_ALG_HANDLE provider, const wchar_t* type, const std::string& path,
               BCRYPT_KEY_HANDLE& key) {
  Bytes blob = readFile(path);
  const NTSTATUS status = BCryptImportKeyPair(provider, nullptr, type, &key, blob.data(),
                                              static_cast<ULONG>(blob.size()), 0);
  kindUnsupported = notSupported(status);
  return check(status, path.c_str());
}

bool openProvider(BCRYPT_ALG_HANDLE& provider, const wchar_t* algorithm) {
  const NTSTATUS status = BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0);
  kindUnsupported = notSupported(status);
  return check(status, "open");
}

// Signs a digest with the private key; the public key must verify it, and
// must refuse it for another digest.
bool signAndVerify(const Pair& pair, BCRYPT_KEY_HANDLE privateKey, BCRYPT_KEY_HANDLE publicKey) {
  Bytes digest(32);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<unsigned char>(i * 13 + 1);
  }
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  void* paddingInfo = pair.rsa ? &padding : nullptr;
  const ULONG flags = pair.rsa ? BCRYPT_PAD_PKCS1 : 0;
  Bytes signature(2048);  // more than an RSA 16384 or P-521 signature needs
  ULONG size = 0;
  if (!check(BCryptSignHash(privateKey, paddingInfo, digest.data(), 32, signature.data(),
                            static_cast<ULONG>(signature.size()), &size, flags),
             "sign")) {
    return false;
  }
  if (!check(BCryptVerifySignature(publicKey, paddingInfo, digest.data(), 32, signature.data(),
                                   size, flags),
             "verify")) {
    return false;
  }
  digest[0] ^= 1;
  if (BCryptVerifySignature(publicKey, paddingInfo, digest.data(), 32, signature.data(), size,
                            flags) == 0) {
    std::fputs("a signature verified a digest it was not made for\n", stderr);
    return false;
  }
  return true;
}

// The secret that `privateKey` agrees with `publicKey`, raw; false when the
// provider cannot.
bool agreedSecret(BCRYPT_KEY_HANDLE privateKey, BCRYPT_KEY_HANDLE publicKey, Bytes& raw) {
  BCRYPT_SECRET_HANDLE secret = nullptr;
  NTSTATUS status = BCryptSecretAgreement(privateKey, publicKey, &secret, 0);
  kindUnsupported = notSupported(status);
  if (!check(status, "agree")) {
    return false;
  }
  raw.assign(66, 0);  // a P-521 secret, the longest
  ULONG size = 0;
  status = BCryptDeriveKey(secret, BCRYPT_KDF_RAW_SECRET, nullptr, raw.data(),
                           static_cast<ULONG>(raw.size()), &size, 0);
  BCryptDestroySecret(secret);
  // Wine 8 agrees no secret: it answers every derivation with
  // STATUS_INTERNAL_ERROR.
  kindUnsupported = notSupported(status) || static_cast<unsigned long>(status) == 0xC00000E5ul;
  raw.resize(size);
  return check(status, "derive") && size > 0;
}

// The private key agrees the same secret with a key of the provider's making
// as that key agrees with the public key: they are one pair.
bool agreeBothWays(BCRYPT_ALG_HANDLE provider, BCRYPT_KEY_HANDLE privateKey,
                   BCRYPT_KEY_HANDLE publicKey, ULONG bits) {
  BCRYPT_KEY_HANDLE own = nullptr;
  Bytes fromFile;
  Bytes fromOwn;
  const bool ok = check(BCryptGenerateKeyPair(provider, &own, bits, 0), "generate") &&
                  check(BCryptFinalizeKeyPair(own, 0), "finalize") &&
                  agreedSecret(privateKey, own, fromFile) && agreedSecret(own, publicKey, fromOwn);
  if (own != nullptr) {
    BCryptDestroyKey(own);
  }
  if (ok && fromFile != fromOwn) {
    std::fputs("the private and the public key agree different secrets\n", stderr);
    return false;
  }
  return ok;
}

bool importPair(const Pair& pair, const std::string& dir) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_KEY_HANDLE privateKey = nullptr;
  BCRYPT_KEY_HANDLE publicKey = nullptr;
  const bool ok =
      openProvider(provider, pair.algorithm) &&
      importKey(provider, pair.privateType, dir + "\\" + pair.privateFile, privateKey) &&
      importKey(provider, pair.publicType, dir + "\\" + pair.publicFile, publicKey) &&
      (std::wstring_view(pair.algorithm).starts_with(L"ECDH")
           ? agreeBothWays(provider, privateKey, publicKey, pair.bits)
           : signAndVerify(pair, privateKey, publicKey));
  for (BCRYPT_KEY_HANDLE key : {privateKey, publicKey}) {
    if (key != nullptr) {
      BCryptDestroyKey(key);
    }
  }
  if (provider != nullptr) {
    BCryptCloseAlgorithmProvider(provider, 0);
  }
  return ok;
}

}  // namespace

std::wstring wide(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

int importOnePair(char** argv) {
  const std::wstring algorithm = wide(argv[2]);
  const std::wstring privateType = wide(argv[3]);
  const std::wstring publicType = wide(argv[5]);
  // An ECDH algorithm's curve size, for the key of its own it agrees with.
  const ULONG bits = algorithm.starts_with(L"ECDH_P")
                         ? static_cast<ULONG>(std::wcstoul(algorithm.c_str() + 6, nullptr, 10))
                         : 0;
  const Pair pair{.algorithm = algorithm.c_str(),
                  .bits = bits,
                  .publicType = publicType.c_str(),
                  .privateType = privateType.c_str(),
                  .publicFile = argv[6],
                  .privateFile = argv[4],
                  .rsa = algorithm == L"RSA"};
  if (importPair(pair, ".")) {
    return 0;
  }
  return kindUnsupported ? 77 : 1;
}

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "pair") {
    return importOnePair(argv);
  }
  if (argc != 3) {
    std::fputs(
        "usage: interchange export|import DIR\n"
        "       interchange pair ALGORITHM PRIVATE-TYPE PRIVATE PUBLIC-TYPE PUBLIC\n",
        stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  bool ok = true;
  for (const Pair& pair : kPairs) {
    if (mode == "export") {
      ok = exportPair(pair, dir) && ok;
    } else if (mode == "import") {
      ok = importPair(pair, dir) && ok;
    } else {
      return 2;
    }
  }
  return ok ? 0 : 1;
}
