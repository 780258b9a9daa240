/*
 * Makes a new key pair through the provider's BCrypt-style calls, which must come in this order:
 * open the algorithm provider for the kind, generate the pair at its length, finalize it, then
 * export the private blob and the public blob. Handles owns the provider and key handles, so every
 * return closes whatever was opened. Each failure reports the call that failed and its status in
 * hexadecimal. parseGenerateKind and generateKindName turn a kind to and from the command line's
 * text.
 */
#include "blob/key_generation.h"

#include <charconv>
#include <cstdio>

#include "crypto/provider.h"

namespace {

// The provider's algorithm for a kind.
const ProviderChar* algorithmId(const GenerateKind& kind) {
  if (kind.family == KeyFamily::Rsa) {
    return BCRYPT_RSA_ALGORITHM;
  }
  const bool ecdh = kind.family == KeyFamily::Ecdh;
  // Both the ECDH and ECDSA ids are listed for each curve. A curve outside the switch yields a
  // null id.
  switch (kind.curve) {
    case Curve::P256:
      return ecdh ? BCRYPT_ECDH_P256_ALGORITHM : BCRYPT_ECDSA_P256_ALGORITHM;
    case Curve::P384:
      return ecdh ? BCRYPT_ECDH_P384_ALGORITHM : BCRYPT_ECDSA_P384_ALGORITHM;
    case Curve::P521:
      return ecdh ? BCRYPT_ECDH_P521_ALGORITHM : BCRYPT_ECDSA_P521_ALGORITHM;
  }
  return nullptr;
}

ULONG keyLength(const GenerateKind& kind) {
  if (kind.family == KeyFamily::Rsa) {
    return kind.bits;
  }
  // An EC key's length is its curve's size, taken from curveBits.
  return static_cast<ULONG>(curveBits(kind.curve));
}

std::string failure(const char* call, NTSTATUS status) {
  char text[96];
  (void)std::snprintf(text, sizeof text, "the provider's %s failed with status %X", call,
                      static_cast<unsigned>(status));
  return text;
}

// Releases what it holds, provider before key, on every way out.
class Handles {
 public:
  Handles() = default;
  ~Handles() {
    if (provider != nullptr) {
      (void)BCryptCloseAlgorithmProvider(provider, 0);
    }
    if (key != nullptr) {
      (void)BCryptDestroyKey(key);
    }
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
};

bool exportBlob(BCRYPT_KEY_HANDLE key, const ProviderChar* type, SecretBytes& out,
                std::string& reason) {
  ULONG size = 0;
  // The first call, with no buffer, asks only for the size. A size of 0 counts as failure even
  // when the status is 0.
  NTSTATUS status = BCryptExportKey(key, nullptr, type, nullptr, 0, &size, 0);
  if (status != 0 || size == 0) {
    reason = failure("BCryptExportKey", status);
    return false;
  }
  out.assign(size, 0);
  status = BCryptExportKey(key, nullptr, type, out.data(), size, &size, 0);
  if (status != 0) {
    reason = failure("BCryptExportKey", status);
    return false;
  }
  // The second call may write less than it asked for, so the blob is cut to what was written.
  out.resize(size);
  return true;
}

}  // namespace

std::optional<GenerateKind> parseGenerateKind(std::string_view text, std::string& error) {
  GenerateKind kind;
  const std::size_t colon = text.find(':');
  const std::string_view family = text.substr(0, colon);
  const std::string_view parameter =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  // "rsa" alone keeps the default 3072 bits. "rsa:" with nothing after the colon fails in
  // from_chars.
  if (family == "rsa") {
    kind.family = KeyFamily::Rsa;
    if (colon == std::string_view::npos) {
      return kind;
    }
    unsigned bits = 0;
    const auto [end, result] =
        std::from_chars(parameter.data(), parameter.data() + parameter.size(), bits);
    // The whole parameter must be a number that rsaSizeProblem accepts and that is a multiple of
    // 64. For example, "rsa:4000" is refused because 4000 % 64 = 32, while "rsa:4096" is accepted.
    if (result == std::errc() && end == parameter.data() + parameter.size() &&
        rsaSizeProblem(bits).empty() && bits % 64 == 0) {
      kind.bits = bits;
      return kind;
    }
  } else if ((family == "ecdsa" || family == "ecdh") && colon != std::string_view::npos) {
    kind.family = family == "ecdh" ? KeyFamily::Ecdh : KeyFamily::Ecdsa;
    if (const auto curve = curveNamed(parameter)) {
      kind.curve = *curve;
      return kind;
    }
  }
  error = "unknown kind '" + std::string(text) + "' (" + kGenerateKinds + ")";
  return std::nullopt;
}

std::string generateKindName(const GenerateKind& kind) {
  if (kind.family == KeyFamily::Rsa) {
    return "RSA-" + std::to_string(kind.bits);
  }
  return std::string(kind.family == KeyFamily::Ecdh ? "ECDH " : "ECDSA ") + curveName(kind.curve);
}

std::optional<GeneratedPair> generateKeyPair(const GenerateKind& kind, bool full,
                                             std::string& reason) {
  Handles handles;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&handles.provider, algorithmId(kind), u"", 0);
  if (status != 0) {
    // The handle is reset so that Handles never closes one the failed call may have left set.
    handles.provider = nullptr;
    reason = failure("BCryptOpenAlgorithmProvider", status);
    return std::nullopt;
  }
  status = BCryptGenerateKeyPair(handles.provider, &handles.key, keyLength(kind), 0);
  if (status != 0) {
    // Same for the key handle.
    handles.key = nullptr;
    reason = failure("BCryptGenerateKeyPair", status);
    return std::nullopt;
  }
  status = BCryptFinalizeKeyPair(handles.key, 0);
  if (status != 0) {
    reason = failure("BCryptFinalizeKeyPair", status);
    return std::nullopt;
  }
  const bool rsa = kind.family == KeyFamily::Rsa;
  GeneratedPair pair;
  // EC pairs always use the ECC blob. RSA uses the full blob, with its CRT numbers, only when
  // `full` is set.
  const ProviderChar* privateType = !rsa   ? BCRYPT_ECCPRIVATE_BLOB
                                    : full ? BCRYPT_RSAFULLPRIVATE_BLOB
                                           : BCRYPT_RSAPRIVATE_BLOB;
  // The private blob is exported first. If either export fails, the pair is dropped and nothing is
  // returned.
  if (!exportBlob(handles.key, privateType, pair.privateBlob, reason) ||
      !exportBlob(handles.key, rsa ? BCRYPT_RSAPUBLIC_BLOB : BCRYPT_ECCPUBLIC_BLOB, pair.publicBlob,
                  reason)) {
    return std::nullopt;
  }
  return pair;
}
