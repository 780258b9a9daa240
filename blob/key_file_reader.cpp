/*
 * Reads a key file in one of many forms and turns it into a KeyBlob, reporting in `form` which
 * form it was and in `reason` why it could not be read. readKeyFile sniffs the bytes in a fixed
 * order: JWK, RSAKeyValue XML and OpenSSH text first, then PEM by its label, PVK and CryptoAPI
 * blobs by their leading bytes, then whole DER PKCS#12, a DER certificate, and last a DER key form
 * guessed from its ASN.1 tags. OpenSSH keys are parsed by hand from their wire form, while PEM,
 * DER, PVK, CryptoAPI and PKCS#12 keys are opened with libcrypto and handed to blobFromKey. A
 * passphrase is fetched only when libcrypto asks for one, key-derivation work is capped before
 * anything is decrypted, and OpenSSL's legacy provider is loaded on demand when a decode fails for
 * want of an algorithm. libcrypto's error queue is cleared after each probe so that one failed
 * guess does not colour the next.
 */
#include "blob/key_file_reader.h"

#include <openssl/asn1.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evperr.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <vector>

#include "blob/jwk_reader.h"
#include "blob/key_formats.h"
#include "blob/printable_text.h"
#include "blob/xml_key.h"

namespace {

// The list of accepted forms, appended to each "not a key this program reads" reason; keep it in
// step with the probes in readKeyFile.
const char* const kReadable =
    "a key blob, PEM or DER SubjectPublicKeyInfo, PKCS#1, PKCS#8, SEC1, PVK, a CryptoAPI blob, "
    "PKCS#12, a JWK, RSAKeyValue XML, or an OpenSSH public key";

// Reads the wire form of an OpenSSH public key: strings and mpints, each
// after a 32-bit big-endian length.
class Wire {
 public:
  // Holds a reference, not a copy, so the bytes must outlive the Wire; reading starts at offset 0
  // and only moves forward.
  explicit Wire(const SecretBytes& bytes) : bytes_(bytes) {}
  // Reads one length-prefixed string into `out` and moves past it. Returns false when fewer than 4
  // bytes remain or the length exceeds what is left, in which case the position may already be
  // past the length field. Example: 00 00 00 07 followed by seven bytes yields those seven and
  // advances at_ by 11.
  bool string(SecretBytes& out) {
    // at_ never exceeds the size, so this subtraction cannot wrap.
    if (bytes_.size() - at_ < 4) {
      return false;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(bytes_[at_]) << 24 |
                               static_cast<std::uint32_t>(bytes_[at_ + 1]) << 16 |
                               static_cast<std::uint32_t>(bytes_[at_ + 2]) << 8 | bytes_[at_ + 3];
    at_ += 4;
    // The length is compared with the remainder, so the check needs no addition that could
    // overflow.
    if (size > bytes_.size() - at_) {
      return false;
    }
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }
  // A string taken as text byte for byte, used for the type and curve names.
  bool text(std::string& out) {
    SecretBytes bytes;
    if (!string(bytes)) {
      return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  // A positive mpint, without its sign byte.
  bool positive(SecretBytes& out) {
    // Refuses a missing or empty string and one whose top bit is set, which an mpint uses for a
    // negative number. Then drops leading zero bytes, so 00 C3 … becomes C3 …, and refuses a value
    // that was all zeros.
    if (!string(out) || out.empty() || (out.front() & 0x80) != 0) {
      return false;
    }
    out.erase(out.begin(),
              std::find_if(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; }));
    return !out.empty();
  }
  // True when every byte has been consumed; readers use it to reject data after the last field.
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  const SecretBytes& bytes_;
  // Offset of the next unread byte, always within 0..bytes_.size().
  std::size_t at_ = 0;
};

// Finds the Curve whose sshCurveName equals `name` by a linear search through kCurves; nullopt
// when none matches.
std::optional<Curve> sshCurve(std::string_view name) {
  const auto* const found = std::find_if(std::begin(kCurves), std::end(kCurves),
                                         [&](Curve curve) { return name == sshCurveName(curve); });
  return found != std::end(kCurves) ? std::optional<Curve>(*found) : std::nullopt;
}

// Only space and tab separate words; carriage returns are removed by trimmed instead.
bool isSpace(char c) {
  return c == ' ' || c == '\t';
}

// Matches the key-type word by prefix only, so any ssh- or ecdsa-sha2- name passes here;
// readSshWire then refuses unsupported types with a specific reason.
bool isSshKeyType(std::string_view word) {
  return word.starts_with("ssh-") || word.starts_with("ecdsa-sha2-") ||
         word.starts_with("sk-ssh-") || word.starts_with("sk-ecdsa-");
}

// Strips spaces, tabs and carriage returns at both ends, so CRLF files read the same as LF ones.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (isSpace(text.front()) || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (isSpace(text.back()) || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The next word of a line, up to white space outside double quotes (an
// authorized_keys option such as command="a b"); the line is left after it.
std::string_view nextWord(std::string_view& line) {
  // Leading blanks are skipped first, so the word is empty only when nothing is left on the line.
  while (!line.empty() && isSpace(line.front())) {
    line.remove_prefix(1);
  }
  bool quoted = false;
  std::size_t end = 0;
  // Inside quotes, a backslash skips the character after it, so an escaped quote does not end the
  // quoted part, and an unclosed quote runs the word to the end of the line. Example: from
  // command="a b" ssh-rsa AAAA the word is command="a b", and `line` is left at " ssh-rsa AAAA".
  for (; end < line.size() && (quoted || !isSpace(line[end])); ++end) {
    if (line[end] == '\\' && quoted && end + 1 < line.size()) {
      ++end;
    } else if (line[end] == '"') {
      quoted = !quoted;
    }
  }
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

// The lines of a text that hold something: not blank, not a # comment.
std::vector<std::string_view> meaningfulLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // find returns npos when there is no newline, and min turns that into the text's size, so the
    // last line needs no terminator.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trimmed(text.substr(0, end));
    if (!line.empty() && line.front() != '#') {
      lines.push_back(line);
    }
    // end + 1 skips the newline; min keeps the last, unterminated line from removing more than is
    // there.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Begin and end lines of an RFC 4716 key, matched exactly against trimmed lines.
constexpr std::string_view kRfc4716Begin = "---- BEGIN SSH2 PUBLIC KEY ----";
constexpr std::string_view kRfc4716End = "---- END SSH2 PUBLIC KEY ----";

// Sniffs only the first 64 KiB, read as text. The result is true for an RFC 4716 begin line, or
// when the first or second word of the first meaningful line is an SSH key type; the second word
// covers authorized_keys options in front.
bool looksLikeOpenssh(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), std::size_t{64} * 1024));
  const auto lines = meaningfulLines(text);
  if (lines.empty()) {
    return false;
  }
  if (lines.front() == kRfc4716Begin) {
    return true;
  }
  std::string_view line = lines.front();
  const std::string_view first = nextWord(line);
  return isSshKeyType(first) || isSshKeyType(nextWord(line));
}

// The key of an OpenSSH wire form, whose type `type` names.
std::optional<KeyBlob> readSshWire(std::string_view type, const SecretBytes& wireBytes, bool ecdh,
                                   std::string& reason) {
  // `type` is the type word from a text line, or empty for RFC 4716, where only the wire carries
  // it; when it is given, the wire's own type must equal it.
  Wire wire(wireBytes);
  std::string wireType;
  const std::string broken = "an OpenSSH public key whose key is damaged";
  if (!wire.text(wireType) || (!type.empty() && wireType != type)) {
    reason = broken;
    return std::nullopt;
  }
  // From here on the wire's type decides, which also fills in an empty `type`.
  type = wireType;
  // Known key types that have no blob form are refused by name before any key field is read.
  if (type == "ssh-ed25519" || type == "ssh-ed448" || type == "ssh-dss" ||
      type.starts_with("sk-")) {
    reason = "an OpenSSH " + std::string(type) +
             " key: only RSA and ECDSA keys on P-256, P-384 and P-521 have blobs";
    return std::nullopt;
  }
  KeyBlob blob;
  if (type == "ssh-rsa") {
    // The RSA wire order is exponent then modulus, and nothing may follow.
    if (!wire.positive(blob.publicExponent) || !wire.positive(blob.modulus) || !wire.atEnd()) {
      reason = broken;
      return std::nullopt;
    }
    // Bit length of the stripped modulus, which positive guarantees is non-empty with a nonzero
    // first byte: whole bytes after the first, plus the significant bits of the first. Example:
    // 256 bytes led by 0x80 give 255·8 + 8 = 2048; led by 0x01 they give 2041.
    const std::size_t bits = (blob.modulus.size() - 1) * 8 +
                             static_cast<std::size_t>(std::bit_width(blob.modulus.front()));
    // rsaSizeProblem returns an empty string when the size is acceptable; anything else becomes
    // the reason.
    reason = rsaSizeProblem(bits);
    if (!reason.empty()) {
      return std::nullopt;
    }
    blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, false);
    blob.bitLength = static_cast<std::uint32_t>(bits);
    return blob;
  }
  std::string curveText;
  SecretBytes point;
  // Strips the 11-character "ecdsa-sha2-" prefix and looks the rest up as a curve name; any other
  // type has no curve and is refused below.
  const auto curve = type.starts_with("ecdsa-sha2-") ? sshCurve(type.substr(11)) : std::nullopt;
  if (!curve) {
    reason = "an OpenSSH key of type " + std::string(type) + ": it has no blob";
    return std::nullopt;
  }
  const std::size_t width = coordinateBytes(*curve);
  // The wire repeats the curve name, which must match the type's. The point must be uncompressed,
  // a 0x04 byte then x and y of `width` bytes each, so a width of 32 needs exactly 65 bytes.
  if (!wire.text(curveText) || curveText != sshCurveName(*curve) || !wire.string(point) ||
      !wire.atEnd() || point.size() != 1 + 2 * width || point.front() != 0x04) {
    reason = broken;
    return std::nullopt;
  }
  // `ecdh` only chooses between the ECDH and ECDSA blob kinds; the key bytes are the same either
  // way.
  blob.kind = &blobKindFor(ecdh ? KeyFamily::Ecdh : KeyFamily::Ecdsa, *curve, false);
  blob.x.assign(point.begin() + 1, point.begin() + 1 + static_cast<std::ptrdiff_t>(width));
  blob.y.assign(point.begin() + 1 + static_cast<std::ptrdiff_t>(width), point.end());
  return blob;
}

// An RFC 4716 public key (ssh-keygen -e): header lines, continued by a
// trailing backslash, then the base64 of the wire form.
std::optional<KeyBlob> readRfc4716(const std::vector<std::string_view>& lines, bool ecdh,
                                   std::string& reason) {
  // lines[0] is the begin line. Header lines hold a colon, and a line ending in a backslash
  // carries on to the next, so a continuation line is skipped even without a colon. The first
  // other line starts the base64.
  std::size_t at = 1;
  bool continued = false;
  for (; at < lines.size(); ++at) {
    const std::string_view line = lines[at];
    if (!continued && line.find(':') == std::string_view::npos) {
      break;
    }
    continued = line.ends_with('\\');
  }
  std::string encoded;
  // Base64 lines are joined without separators until the end line.
  for (; at < lines.size() && lines[at] != kRfc4716End; ++at) {
    encoded += lines[at];
  }
  // Running out of lines without meeting the end line means the block is unterminated.
  if (at == lines.size()) {
    reason = "an RFC 4716 public key without its end line";
    return std::nullopt;
  }
  // The end line must be the last meaningful line, so a second key after it is refused.
  if (at + 1 != lines.size()) {
    reason = "more after the RFC 4716 public key's end line";
    return std::nullopt;
  }
  const auto wireBytes = decodeBase64(encoded, false);
  if (!wireBytes) {
    reason = "an RFC 4716 public key whose base64 is broken";
    return std::nullopt;
  }
  // No type comes from the text here, so the wire's own type is used.
  return readSshWire({}, *wireBytes, ecdh, reason);
}

}  // namespace

// Accepts one RFC 4716 block or one single-line key, ignoring blank and # lines; a second key line
// is refused rather than one key being picked.
std::optional<KeyBlob> readOpensshLine(std::string_view text, bool ecdh, std::string& reason) {
  const auto lines = meaningfulLines(text);
  if (lines.empty()) {
    reason = "an empty file";
    return std::nullopt;
  }
  if (lines.front() == kRfc4716Begin) {
    return readRfc4716(lines, ecdh, reason);
  }
  if (lines.size() > 1) {
    reason = "an OpenSSH public key file of " + std::to_string(lines.size()) +
             " key lines: give one key a file";
    return std::nullopt;
  }
  std::string_view line = lines.front();
  // The first word is the type unless it is authorized_keys options, in which case the type is the
  // second word. The base64 follows the type, and any comment after it is ignored.
  std::string_view type = nextWord(line);
  if (!isSshKeyType(type)) {
    type = nextWord(line);  // after authorized_keys options
  }
  const std::string_view encoded = nextWord(line);
  if (encoded.empty()) {
    reason = "an OpenSSH public key line without its key";
    return std::nullopt;
  }
  // A base64 failure is reported separately from a damaged wire form.
  const auto wireBytes = decodeBase64(encoded, false);
  if (!wireBytes) {
    reason = "an OpenSSH public key line whose base64 is broken";
    return std::nullopt;
  }
  return readSshWire(type, *wireBytes, ecdh, reason);
}

namespace {

// The passphrase for libcrypto's decoders, from the reader's Passphrase.
struct PassphraseState {
  // Null when the caller gave no Passphrase; the decoders are then refused one.
  Passphrase* passphrase;
  std::string reason;  // why it could not be had
};

// libcrypto's passphrase callback copies the passphrase into its buffer of `size` bytes and
// returns 1. Otherwise it returns 0 so that decoding fails, with the cause left in `reason`. A
// passphrase longer than the buffer is refused, not cut short. When get returns null, the reason
// is whatever get left there.
int givePassphrase(char* out, std::size_t size, std::size_t* length, const OSSL_PARAM*,
                   void* argument) {
  auto* state = static_cast<PassphraseState*>(argument);
  if (state->passphrase == nullptr) {
    state->reason = "a passphrase is needed";
    return 0;
  }
  const SecretBytes* value = state->passphrase->get(state->reason);
  if (value == nullptr || value->size() > size) {
    if (value != nullptr) {
      state->reason = "the passphrase is too long";
    }
    return 0;
  }
  // No terminating zero is written; libcrypto takes the length from *length.
  std::copy(value->begin(), value->end(), reinterpret_cast<std::uint8_t*>(out));
  *length = value->size();
  return 1;
}

// True when libcrypto's last failure was an algorithm it does not have
// loaded: RC4, RC2 or DES in PBES1, which are in its legacy provider.
bool failedForWantOfAnAlgorithm() {
  // Drains the whole error queue, which also clears it, and reports whether any entry, not only
  // the last, carries one of the unsupported reasons.
  bool unsupported = false;
  for (unsigned long code; (code = ERR_get_error()) != 0;) {
    unsupported = unsupported || ERR_GET_REASON(code) == ERR_R_UNSUPPORTED ||
                  ERR_GET_REASON(code) == EVP_R_UNSUPPORTED_ALGORITHM ||
                  ERR_GET_REASON(code) == EVP_R_UNSUPPORTED_CIPHER;
  }
  return unsupported;
}

// OpenSSL's legacy provider (RC4, RC2, DES), loaded into this process only
// when an input needs it, beside the default one; unloaded at exit, before
// libcrypto's own clean-up. False when it is missing.
struct LoadedProviders {
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* standard = nullptr;
  LoadedProviders() = default;
  ~LoadedProviders() {
    if (legacy != nullptr) {
      (void)OSSL_PROVIDER_unload(legacy);
    }
    if (standard != nullptr) {
      (void)OSSL_PROVIDER_unload(standard);
    }
  }
  LoadedProviders(const LoadedProviders&) = delete;
  LoadedProviders& operator=(const LoadedProviders&) = delete;
};

// Once legacy has loaded, later calls only report; a failed load leaves it null, so the next call
// tries again. Loading a provider explicitly stops OpenSSL from loading the default one by itself,
// so default is loaded beside it to keep ordinary algorithms available. Errors from a failed load
// are cleared so that later error checks do not see them.
bool loadLegacyProvider() {
  static LoadedProviders providers;
  if (providers.legacy == nullptr) {
    providers.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    if (providers.standard == nullptr) {
      providers.standard = OSSL_PROVIDER_load(nullptr, "default");
    }
    ERR_clear_error();
  }
  // True only when both providers are loaded.
  return providers.legacy != nullptr && providers.standard != nullptr;
}

const char* const kLegacyMissing =
    "encrypted with an old algorithm (RC4, RC2 or DES) that needs OpenSSL's legacy provider, "
    "which is not installed";

// One way to decode: the input type ("PEM", "DER", "PVK", "MSBLOB"), the
// structure, the key type and what is asked for, and the form's name.
struct Decoding {
  // Passed to OSSL_DECODER_CTX_new_for_pkey together with structure, keyType and selection.
  const char* inputType;
  const char* structure;  // null: any
  const char* keyType;    // null: any
  // kPrivate asks the decoder for a key pair, kPublic for only a public key.
  int selection;
  // The name reported through readKeyFile's `form` on success.
  const char* form;
};

constexpr int kPrivate = EVP_PKEY_KEYPAIR;
constexpr int kPublic = EVP_PKEY_PUBLIC_KEY;

// What a PEM label holds.
struct PemLabel {
  const char* label;
  // cppcheck-suppress unusedStructMember ; read through find_if below
  Decoding decoding;
};
// Looked up by exact label; readKeyFile refuses a label that is not in the table. Legacy-encrypted
// PKCS#1 and SEC1 use their plain entries, and only the form name changes.
constexpr PemLabel kPemLabels[] = {
    {"PUBLIC KEY", {"PEM", "SubjectPublicKeyInfo", nullptr, kPublic, "SubjectPublicKeyInfo PEM"}},
    {"PRIVATE KEY", {"PEM", "PrivateKeyInfo", nullptr, kPrivate, "PKCS#8 PEM"}},
    {"ENCRYPTED PRIVATE KEY",
     {"PEM", "EncryptedPrivateKeyInfo", nullptr, kPrivate, "encrypted PKCS#8 PEM"}},
    {"RSA PRIVATE KEY", {"PEM", "type-specific", "RSA", kPrivate, "PKCS#1 PEM"}},
    {"RSA PUBLIC KEY", {"PEM", "type-specific", "RSA", kPublic, "PKCS#1 public PEM"}},
    {"EC PRIVATE KEY", {"PEM", "type-specific", "EC", kPrivate, "SEC1 PEM"}},
};

// The DER forms, tried in turn.
constexpr Decoding kDerDecodings[] = {
    {"DER", "SubjectPublicKeyInfo", nullptr, kPublic, "SubjectPublicKeyInfo DER"},
    {"DER", "PrivateKeyInfo", nullptr, kPrivate, "PKCS#8 DER"},
    {"DER", "EncryptedPrivateKeyInfo", nullptr, kPrivate, "encrypted PKCS#8 DER"},
    {"DER", "type-specific", "RSA", kPrivate, "PKCS#1 DER"},
    {"DER", "type-specific", "RSA", kPublic, "PKCS#1 public DER"},
    {"DER", "type-specific", "EC", kPrivate, "SEC1 DER"},
};

// The outcome of one decode. An empty key means failure; the flags say whether a passphrase was
// requested and whether an algorithm was missing, and decodeWith uses them to choose a retry or a
// reason.
struct Decoded {
  EvpKey key;
  bool askedForPassphrase = false;
  bool wantedAnAlgorithm = false;
  std::string passphraseReason;
};

Decoded decode(std::span<const std::uint8_t> bytes, const Decoding& how, Passphrase* passphrase) {
  Decoded result;
  EVP_PKEY* key = nullptr;
  const Owned<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free> decoder(OSSL_DECODER_CTX_new_for_pkey(
      &key, how.inputType, how.structure, how.keyType, how.selection, nullptr, nullptr));
  // A context with no decoders means libcrypto has nothing for this mix of input type, structure
  // and key type; that counts as a plain miss, with no flags set.
  if (!decoder || OSSL_DECODER_CTX_get_num_decoders(decoder.get()) == 0) {
    ERR_clear_error();
    return result;
  }
  PassphraseState state{passphrase, {}};
  bool asked = false;
  // The callback receives a single pointer, so the state and the asked flag travel together in a
  // local struct that lives until decoding ends.
  struct Asking {
    PassphraseState* state;
    bool* asked;
  } asking{&state, &asked};
  (void)OSSL_DECODER_CTX_set_passphrase_cb(
      decoder.get(),
      [](char* out, std::size_t size, std::size_t* length, const OSSL_PARAM* params,
         void* argument) {
        auto* a = static_cast<Asking*>(argument);
        *a->asked = true;
        return givePassphrase(out, size, length, params, a->state);
      },
      &asking);
  const unsigned char* data = bytes.data();
  std::size_t size = bytes.size();
  // Success needs both a return of 1 and a key written through &key.
  const bool decoded = OSSL_DECODER_from_data(decoder.get(), &data, &size) == 1 && key != nullptr;
  // Ownership passes to EvpKey whether or not decoding succeeded, and a failure then drops the
  // key, so no partial key is kept.
  result.key = EvpKey(key);
  result.askedForPassphrase = asked;
  result.passphraseReason = state.reason;
  if (!decoded) {
    // Read before the queue is cleared below, because failedForWantOfAnAlgorithm reads the queue.
    result.wantedAnAlgorithm = failedForWantOfAnAlgorithm();
    result.key.reset();
  }
  ERR_clear_error();
  return result;
}

// The most work that an input may ask of the key derivation that opens it:
// PBKDF2 or PKCS#12 iterations (600000 take about 0.2 s here), and scrypt's
// N·r·p. Beyond it, a file could hold the program for hours.
constexpr long kIterationLimit = 5000000;
constexpr long kScryptWorkLimit = 1L << 25;

// A null count reads as 0, which passes every limit. A negative value, including the -1 for one
// too large, reads as LONG_MAX and fails every limit. Example: an iteration count of -5 becomes
// LONG_MAX and is refused.
long integerOf(const ASN1_INTEGER* number) {
  const long value = number != nullptr ? ASN1_INTEGER_get(number) : 0;
  return value < 0 ? std::numeric_limits<long>::max() : value;  // -1: too large for a long
}

// False, with `reason`, when the encryption named by `algorithm` asks for
// more work than the limits above. What cannot be read is left to libcrypto's
// decoders, which refuse it.
bool withinWorkLimit(const X509_ALGOR* algorithm, std::string& reason) {
  // With no parameters there is nothing to measure, and the decoders decide.
  if (algorithm == nullptr || algorithm->parameter == nullptr) {
    return true;
  }
  long iterations = 0;
  long scryptWork = 0;
  // PBES2 carries a separate key derivation inside its parameters; anything else is read as PBES1
  // parameters with an iteration count.
  if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
    const auto* pbe2 = static_cast<PBE2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
    // Owned frees the unpacked parameters on every return path; the const_cast only hands it a
    // non-const pointer.
    const Owned<PBE2PARAM, PBE2PARAM_free> owned(const_cast<PBE2PARAM*>(pbe2));
    const X509_ALGOR* derivation = pbe2 != nullptr ? pbe2->keyfunc : nullptr;
    if (derivation != nullptr && derivation->parameter != nullptr) {
      const int nid = OBJ_obj2nid(derivation->algorithm);
      if (nid == NID_id_pbkdf2) {
        const Owned<PBKDF2PARAM, PBKDF2PARAM_free> pbkdf2(static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), derivation->parameter)));
        iterations = pbkdf2 ? integerOf(pbkdf2->iter) : 0;
      } else if (nid == NID_id_scrypt) {
        const Owned<SCRYPT_PARAMS, SCRYPT_PARAMS_free> scrypt(static_cast<SCRYPT_PARAMS*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), derivation->parameter)));
        if (scrypt) {
          const long n = integerOf(scrypt->costParameter);
          const long r = integerOf(scrypt->blockSize);
          const long p = integerOf(scrypt->parallelizationParameter);
          // N·r·p is multiplied only after divisions show it stays within the limit, so the
          // product cannot overflow; any overrun is recorded as limit + 1, and a zero leaves the
          // work at 0. Example: N = 2^20, r = 8, p = 4 gives 2^25, equal to the limit, and passes;
          // p = 5 fails the second test, since 2^23 > 2^25/5.
          scryptWork = n == 0 || r == 0 || p == 0 ? 0
                       : n > kScryptWorkLimit / r || n * r > kScryptWorkLimit / p
                           ? kScryptWorkLimit + 1
                           : n * r * p;
        }
      }
    }
  } else {
    const Owned<PBEPARAM, PBEPARAM_free> pbe(static_cast<PBEPARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)));
    iterations = pbe ? integerOf(pbe->iter) : 0;
  }
  // Failed unpacking pushes errors that must not be read later as a decoding failure.
  ERR_clear_error();
  if (iterations > kIterationLimit) {
    reason = "its key derivation asks for " + std::to_string(iterations) +
             " iterations, more than this program does (" + std::to_string(kIterationLimit) + ")";
    return false;
  }
  if (scryptWork > kScryptWorkLimit) {
    reason = "its scrypt parameters ask for more work than this program does (N·r·p at most " +
             std::to_string(kScryptWorkLimit) + ")";
    return false;
  }
  return true;
}

// The same for an EncryptedPrivateKeyInfo, in DER or PEM.
bool encryptedKeyWithinWorkLimit(std::span<const std::uint8_t> bytes, bool pem,
                                 std::string& reason) {
  Owned<X509_SIG, X509_SIG_free> encrypted;
  // Only the algorithm identifier is needed, so the structure is parsed without decrypting; if it
  // does not parse, the algorithm stays null and the check passes, leaving the refusal to the
  // decoders.
  if (pem) {
    const Owned<BIO, BIO_free> in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    encrypted.reset(in ? PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr) : nullptr);
  } else {
    const unsigned char* der = bytes.data();
    encrypted.reset(d2i_X509_SIG(nullptr, &der, static_cast<long>(bytes.size())));
  }
  ERR_clear_error();
  const X509_ALGOR* algorithm = nullptr;
  if (encrypted) {
    X509_SIG_get0(encrypted.get(), &algorithm, nullptr);
  }
  return withinWorkLimit(algorithm, reason);
}

// Decodes, and once more with the legacy provider where an algorithm was
// wanting. nullopt, with `reason`, where a passphrase was asked for and the
// key still did not decode.
std::optional<EvpKey> decodeWith(std::span<const std::uint8_t> bytes, const Decoding& how,
                                 Passphrase* passphrase, std::string& reason) {
  Decoded result = decode(bytes, how, passphrase);
  // Only one retry: if the second decode still lacks an algorithm, it falls through to the
  // passphrase check or to an empty key.
  if (!result.key && result.wantedAnAlgorithm) {
    if (!loadLegacyProvider()) {
      reason = kLegacyMissing;
      return std::nullopt;
    }
    result = decode(bytes, how, passphrase);
  }
  // An empty key without a passphrase request is not an error here; an empty EvpKey is returned so
  // the caller can treat the form as not matching.
  if (!result.key && result.askedForPassphrase) {
    reason = !result.passphraseReason.empty() ? result.passphraseReason : "wrong passphrase";
    return std::nullopt;
  }
  return std::move(result.key);
}

// Which DER form `bytes` hold, by the tags of the outer SEQUENCE's elements;
// null when none, or when bytes are left after it.
const Decoding* derForm(std::span<const std::uint8_t> bytes) {
  const unsigned char* at = bytes.data();
  long length = 0;
  int tag = 0;
  int tagClass = 0;
  // The whole input must be one SEQUENCE with nothing after it; bit 0x80 of ASN1_get_object's
  // result flags a parse error.
  const int outer = ASN1_get_object(&at, &length, &tag, &tagClass, static_cast<long>(bytes.size()));
  if ((outer & 0x80) != 0 || tag != V_ASN1_SEQUENCE || tagClass != V_ASN1_UNIVERSAL ||
      at + length != bytes.data() + bytes.size()) {
    ERR_clear_error();
    return nullptr;
  }
  std::vector<int> tags;
  const unsigned char* const end = at + length;
  // Each element is skipped by its length, bounded by the SEQUENCE's end, and only the first 16
  // tags are kept. A non-universal tag is stored as -1, so context-tagged fields match no
  // universal tag.
  while (at < end && tags.size() < 16) {
    const unsigned char* element = at;
    long size = 0;
    const int read = ASN1_get_object(&element, &size, &tag, &tagClass, end - at);
    if ((read & 0x80) != 0) {
      ERR_clear_error();
      return nullptr;
    }
    tags.push_back(tagClass == V_ASN1_UNIVERSAL ? tag : -1);
    at = element + size;
  }
  // `is` tests that the tags begin with `start`; onlyIntegers tests that the first `count` tags
  // are INTEGERs.
  const auto is = [&](std::initializer_list<int> start) {
    return tags.size() >= start.size() && std::equal(start.begin(), start.end(), tags.begin());
  };
  const auto onlyIntegers = [&](std::size_t count) {
    return tags.size() >= count &&
           std::all_of(tags.begin(), tags.begin() + static_cast<long>(count),
                       [](int t) { return t == V_ASN1_INTEGER; });
  };
  // Each index names a row of kDerDecodings, so the table's order must stay as it is.
  // SubjectPublicKeyInfo and EncryptedPrivateKeyInfo must have exactly two elements; PKCS#1
  // private needs at least nine INTEGERs and PKCS#1 public exactly two. The starting value,
  // std::size, means that no form matched.
  std::size_t form = std::size(kDerDecodings);
  if (tags.size() == 2 && is({V_ASN1_SEQUENCE, V_ASN1_BIT_STRING})) {
    form = 0;  // SubjectPublicKeyInfo
  } else if (is({V_ASN1_INTEGER, V_ASN1_SEQUENCE, V_ASN1_OCTET_STRING})) {
    form = 1;  // PKCS#8
  } else if (tags.size() == 2 && is({V_ASN1_SEQUENCE, V_ASN1_OCTET_STRING})) {
    form = 2;  // EncryptedPrivateKeyInfo
  } else if (onlyIntegers(9)) {
    form = 3;  // PKCS#1, two primes or more
  } else if (tags.size() == 2 && onlyIntegers(2)) {
    form = 4;  // PKCS#1 public
  } else if (is({V_ASN1_INTEGER, V_ASN1_OCTET_STRING})) {
    form = 5;  // SEC1
  }
  return form < std::size(kDerDecodings) ? &kDerDecodings[form] : nullptr;
}

// Takes the text between the first "-----BEGIN " and the next "-----", searching anywhere in the
// bytes, so text before the block is allowed; 11 is the length of "-----BEGIN ". The result is
// empty when either marker is missing, so an empty label means the input is not PEM.
std::string_view pemLabel(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) {
    return {};
  }
  const std::size_t start = begin + 11;
  const std::size_t end = text.find("-----", start);
  return end == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
}

// Needs at least four bytes; callers check the size first.
std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

using P12 = Owned<PKCS12, PKCS12_free>;
using Bags = Owned<STACK_OF(PKCS12_SAFEBAG), [](STACK_OF(PKCS12_SAFEBAG) * bags) {
  // Frees every bag and then the stack, so bag pointers taken from it are valid only while it
  // lives.
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}>;
using Safes =
    Owned<STACK_OF(PKCS7), [](STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }>;
using Certificate = Owned<X509, X509_free>;

// The private key of a PKCS#12 file, whose certificate, if it has one, must
// be for the same key. `wanted`: an algorithm was missing.
std::optional<EvpKey> readPkcs12Once(PKCS12* p12, const SecretBytes& pass, bool& wanted,
                                     std::string& reason) {
  const char* text = reinterpret_cast<const char*>(pass.data());
  const int length = static_cast<int>(pass.size());
  const ASN1_INTEGER* macIterations = nullptr;
  // The MAC iteration count is checked before the MAC is verified, because verification itself
  // runs that many iterations; a missing count reads as 0.
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
  if (integerOf(macIterations) > kIterationLimit) {
    reason = "its MAC asks for " + std::to_string(integerOf(macIterations)) +
             " iterations, more than this program does (" + std::to_string(kIterationLimit) + ")";
    return std::nullopt;
  }
  // A failed MAC is reported as a wrong passphrase, but `wanted` still records a missing
  // algorithm, so the caller can load the legacy provider and try again.
  if (PKCS12_mac_present(p12) == 1 && PKCS12_verify_mac(p12, text, length) != 1) {
    wanted = failedForWantOfAnAlgorithm();
    reason = "wrong passphrase";
    return std::nullopt;
  }
  const Safes safes(PKCS12_unpack_authsafes(p12));
  if (!safes) {
    wanted = failedForWantOfAnAlgorithm();
    reason = "a damaged PKCS#12 file";
    return std::nullopt;
  }
  std::vector<EvpKey> keys;
  std::vector<Certificate> certificates;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    const int nid = OBJ_obj2nid(safe->type);
    // An encrypted safe's work limit is checked before PKCS12_unpack_p7encdata decrypts it.
    if (nid == NID_pkcs7_encrypted && safe->d.encrypted != nullptr &&
        safe->d.encrypted->enc_data != nullptr &&
        !withinWorkLimit(safe->d.encrypted->enc_data->algorithm, reason)) {
      return std::nullopt;
    }
    // Plain and encrypted data safes are unpacked; any other content type gives no bags and fails
    // the whole file.
    const Bags bags(nid == NID_pkcs7_data        ? PKCS12_unpack_p7data(safe)
                    : nid == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(safe, text, length)
                                                 : nullptr);
    if (!bags) {
      wanted = failedForWantOfAnAlgorithm();
      reason = wanted ? kLegacyMissing : "a PKCS#12 file whose contents cannot be read";
      return std::nullopt;
    }
    for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
          // An unencrypted key bag is converted directly; a failed conversion leaves an empty key,
          // which is caught after the loop.
          keys.emplace_back(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
          break;
        case NID_pkcs8ShroudedKeyBag: {
          const X509_ALGOR* algorithm = nullptr;
          if (const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag); shrouded != nullptr) {
            X509_SIG_get0(shrouded, &algorithm, nullptr);
          }
          // The same work limit applies to the shrouded key's own encryption; a failed decryption
          // is reported as a wrong passphrase unless an algorithm was missing.
          if (!withinWorkLimit(algorithm, reason)) {
            return std::nullopt;
          }
          const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
              PKCS12_decrypt_skey(bag, text, length));
          if (!info) {
            wanted = failedForWantOfAnAlgorithm();
            reason = wanted ? kLegacyMissing : "wrong passphrase";
            return std::nullopt;
          }
          keys.emplace_back(EVP_PKCS82PKEY(info.get()));
          break;
        }
        case NID_certBag:
          // Only X.509 certificates are kept, to be compared with the key.
          if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
            certificates.emplace_back(PKCS12_SAFEBAG_get1_cert(bag));
          }
          break;
        default:
          break;
      }
    }
  }
  ERR_clear_error();
  // Exactly one private key is required across all safes; with two or more, the reason tells the
  // user to extract one.
  if (keys.size() != 1) {
    reason = keys.empty() ? "a PKCS#12 file without a private key"
                          : "a PKCS#12 file with " + std::to_string(keys.size()) +
                                " private keys: take the one wanted out first, with openssl "
                                "pkcs12 -in FILE -nocerts";
    return std::nullopt;
  }
  if (!keys.front()) {
    reason = "a PKCS#12 file whose private key cannot be read";
    return std::nullopt;
  }
  // With no certificate the key is accepted; otherwise at least one certificate's public key must
  // equal the private key.
  const bool matched =
      certificates.empty() ||
      std::any_of(certificates.begin(), certificates.end(), [&](const Certificate& c) {
        EVP_PKEY* certified = c ? X509_get0_pubkey(c.get()) : nullptr;
        return certified != nullptr && EVP_PKEY_eq(certified, keys.front().get()) == 1;
      });
  ERR_clear_error();
  if (!matched) {
    reason = "a PKCS#12 file whose certificate is for another key";
    return std::nullopt;
  }
  return std::move(keys.front());
}

// A PKCS#12 file is refused without a Passphrase object. get is called once and its result is
// reused for the retry.
std::optional<EvpKey> readPkcs12(PKCS12* p12, Passphrase* passphrase, std::string& reason) {
  if (passphrase == nullptr) {
    reason = "a passphrase is needed";
    return std::nullopt;
  }
  const SecretBytes* pass = passphrase->get(reason);
  if (pass == nullptr) {
    return std::nullopt;
  }
  bool wanted = false;
  auto key = readPkcs12Once(p12, *pass, wanted, reason);
  if (!key && wanted) {
    if (!loadLegacyProvider()) {
      reason = kLegacyMissing;
      return std::nullopt;
    }
    key = readPkcs12Once(p12, *pass, wanted, reason);
  }
  return key;
}

}  // namespace

// The probes run in order of precedence: text forms, then PEM by label, then binary signatures,
// then DER. `form` is set as soon as a text or PKCS#12 probe is chosen, but for libcrypto
// decodings it is set only when the key decodes.
std::optional<KeyBlob> readKeyFile(std::span<const std::uint8_t> bytes, const BlobRequest& request,
                                   Passphrase* passphrase, const std::string& kid,
                                   std::string& form, std::string& reason) {
  if (bytes.empty()) {
    reason = "an empty file";
    return std::nullopt;
  }
  if (looksLikeJson(bytes)) {
    form = "JWK";
    return readJwk(bytes, kid, request, reason);
  }
  if (looksLikeXmlKey(bytes)) {
    form = "RSAKeyValue XML";
    return readXmlKey(bytes, request, reason);
  }
  if (looksLikeOpenssh(bytes)) {
    form = "OpenSSH public key";
    return readOpensshLine(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), request.ecdh,
        reason);
  }
  const std::string_view label = pemLabel(bytes);
  // OpenSSH private keys and certificates are refused with a command to convert them, before
  // anything is decoded.
  if (label == "OPENSSH PRIVATE KEY") {
    reason =
        "an OpenSSH private key: write it as PKCS#8 first, with "
        "ssh-keygen -p -m PKCS8 -f FILE (on a copy)";
    return std::nullopt;
  }
  if (label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE") {
    reason =
        "a certificate, not a key: take its public key out first, with "
        "openssl x509 -in FILE -pubkey -noout > KEY.pem";
    return std::nullopt;
  }
  std::vector<Decoding> decodings;
  if (!label.empty()) {
    // One block, and nothing after it: a key followed by its certificate, or
    // a second key, is not taken silently.
    const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The end line must name the same label as the begin line.
    const std::string end = "-----END " + std::string(label) + "-----";
    const std::size_t endAt = whole.find(end);
    if (endAt == std::string_view::npos) {
      reason = "a PEM block of " + printableText(label) + " without its end line";
      return std::nullopt;
    }
    const std::string_view after = whole.substr(endAt + end.size());
    // Only white space may follow the end line; otherwise the reason names the next block's label,
    // if there is one.
    if (after.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      const std::string_view next =
          pemLabel(std::span(bytes).subspan(static_cast<std::size_t>(after.data() - whole.data())));
      reason = "a PEM file with more after its " + printableText(label) +
               (next.empty() ? std::string() : ": a " + printableText(next)) +
               "; give one key a file";
      return std::nullopt;
    }
    const auto* const known = std::find_if(std::begin(kPemLabels), std::end(kPemLabels),
                                           [&](const PemLabel& pem) { return label == pem.label; });
    if (known == std::end(kPemLabels)) {
      reason = "a PEM file of " + std::string(label) + ": not a key this program reads (" +
               kReadable + ")";
      return std::nullopt;
    }
    Decoding decoding = known->decoding;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A legacy Proc-Type header only renames the form; the same decoder reads the block and asks
    // for the passphrase as needed.
    if (text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos) {
      decoding.form = label == "RSA PRIVATE KEY" ? "encrypted PKCS#1 PEM" : "encrypted SEC1 PEM";
    }
    decodings.push_back(decoding);
  } else if (bytes.size() >= 24 && littleEndian32(bytes) == 0xB0B5F11E) {
    decodings.push_back(
        {"PVK", nullptr, nullptr, kPrivate, bytes[12] != 0 ? "PVK, encrypted" : "PVK"});
  } else if (bytes.size() >= 8 && (bytes[0] == 0x06 || bytes[0] == 0x07) && bytes[1] == 0x02) {
    const bool isPrivate = bytes[0] == 0x07;
    decodings.push_back({"MSBLOB", nullptr, nullptr, isPrivate ? kPrivate : kPublic,
                         isPrivate ? "CryptoAPI PRIVATEKEYBLOB" : "CryptoAPI PUBLICKEYBLOB"});
  } else {
    const unsigned char* der = bytes.data();
    const P12 p12(d2i_PKCS12(nullptr, &der, static_cast<long>(bytes.size())));
    // Accepted as PKCS#12 only when parsing consumed every byte, since d2i advances der past what
    // it read.
    const bool wholePkcs12 = p12 && der == bytes.data() + bytes.size();
    ERR_clear_error();
    if (wholePkcs12) {
      form = "PKCS#12";
      const auto key = readPkcs12(p12.get(), passphrase, reason);
      return key ? blobFromKey(key->get(), request, reason) : std::nullopt;
    }
    // der is reset because the PKCS#12 attempt may have moved it.
    der = bytes.data();
    const Certificate certificate(d2i_X509(nullptr, &der, static_cast<long>(bytes.size())));
    ERR_clear_error();
    if (certificate) {
      reason =
          "a certificate, not a key: take its public key out first, with "
          "openssl x509 -in FILE -pubkey -noout > KEY.pem";
      return std::nullopt;
    }
    // Any other input must be one DER SEQUENCE whose element tags pick a form.
    const Decoding* derDecoding = derForm(bytes);
    if (derDecoding == nullptr) {
      reason = std::string("not a key this program reads (") + kReadable + ")";
      return std::nullopt;
    }
    decodings.push_back(*derDecoding);
  }
  // Each branch that reaches here adds exactly one decoding. Encrypted PKCS#8 is checked against
  // the work limits before libcrypto derives its key.
  for (const Decoding& decoding : decodings) {
    if (std::string_view(decoding.form).starts_with("encrypted PKCS#8") &&
        !encryptedKeyWithinWorkLimit(bytes, decoding.inputType == std::string_view("PEM"),
                                     reason)) {
      return std::nullopt;
    }
    const auto key = decodeWith(bytes, decoding, passphrase, reason);
    if (!key) {
      return std::nullopt;  // asked for a passphrase, and it did not open
    }
    // An empty key means this form did not decode, with no passphrase problem; the loop then ends
    // with the generic reason.
    if (*key) {
      form = decoding.form;
      return blobFromKey(key->get(), request, reason);
    }
  }
  reason = std::string("not a key this program reads (") + kReadable + ")";
  return std::nullopt;
}
