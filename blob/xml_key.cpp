/*
 * Reads and writes the RSAKeyValue XML form of an RSA key. XmlText is a forward-only cursor that
 * knows only a prolog, bare start tags, text and exact end tags, with no attributes, comments or
 * entities. readXmlKey walks it member by member, decodes each value and builds a public or full
 * private KeyBlob. xmlKey writes the public numbers from the blob and the private ones from the
 * libcrypto key at fixed widths.
 */
#include "blob/xml_key.h"

#include <openssl/core_names.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "blob/key_formats.h"
#include "blob/printable_text.h"

namespace {

// The members that readXmlKey accepts; an index here is a slot in its values array: 0 and 1 are
// public, 2 to 7 are private.
constexpr std::array<std::string_view, 8> kMembers = {"Modulus", "Exponent", "P",        "Q",
                                                      "DP",      "DQ",       "InverseQ", "D"};

class XmlText {
 public:
  explicit XmlText(std::span<const std::uint8_t> bytes)
      : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // A byte order mark, white space, and an XML declaration.
  void skipProlog() {
    // Each step is optional and comes only in this order: BOM, white space, then one XML
    // declaration. An unterminated declaration moves the cursor to the end, so the root tag check
    // then fails.
    if (text_.substr(at_).starts_with("\xEF\xBB\xBF")) {
      at_ += 3;
    }
    skipSpace();
    if (text_.substr(at_).starts_with("<?xml")) {
      const std::size_t end = text_.find("?>", at_);
      at_ = end == std::string_view::npos ? text_.size() : end + 2;
      skipSpace();
    }
  }
  bool take(std::string_view expected) {
    if (!text_.substr(at_).starts_with(expected)) {
      return false;
    }
    at_ += expected.size();
    return true;
  }
  // The name of the element that starts here ("<Name>"), or empty.
  std::string_view openTag() {
    if (!take("<")) {
      return {};
    }
    // Everything up to '>' is taken as the name, so a tag with attributes or a self-closing tag
    // matches no member and is refused.
    const std::size_t end = text_.find('>', at_);
    if (end == std::string_view::npos) {
      return {};
    }
    const std::string_view name = text_.substr(at_, end - at_);
    at_ = end + 1;
    return name;
  }
  // The text up to the next '<'.
  std::string_view content() {
    const std::size_t end = std::min(text_.find('<', at_), text_.size());
    const std::string_view out = text_.substr(at_, end - at_);
    at_ = end;
    return out;
  }
  bool atEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string encodeBase64(const SecretBytes& bytes) {
  // Allows 4 characters for every 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock writes:
  // 256 bytes take 344 + 1.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(std::max(0, length)));
  return text;
}

void appendElement(SecretBytes& out, std::string_view name, const SecretBytes& value) {
  const auto append = [&](std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
  };
  append("<");
  append(name);
  append(">");
  std::string text = encodeBase64(value);
  append(text);
  // The base64 text is key material too, so its temporary copy is wiped once appended.
  wipeBytes(text.data(), text.size());
  append("</");
  append(name);
  append(">");
}

}  // namespace

bool looksLikeXmlKey(std::span<const std::uint8_t> bytes) {
  XmlText text(bytes);
  text.skipProlog();
  return text.take("<RSAKeyValue>");
}

std::optional<KeyBlob> readXmlKey(std::span<const std::uint8_t> bytes, const BlobRequest& request,
                                  std::string& reason) {
  XmlText text(bytes);
  text.skipProlog();
  if (!text.take("<RSAKeyValue>")) {
    reason = "XML that is not an RSAKeyValue";
    return std::nullopt;
  }
  std::array<std::optional<SecretBytes>, kMembers.size()> values;
  for (;;) {
    text.skipSpace();
    // Members may come in any order with white space between them; a repeated one is refused
    // rather than letting the later one win.
    if (text.take("</RSAKeyValue>")) {
      break;
    }
    const std::string_view name = text.openTag();
    const auto* const member = std::find(kMembers.begin(), kMembers.end(), name);
    if (member == kMembers.end()) {
      reason = name.empty() ? "RSAKeyValue XML that is broken"
                            : "RSAKeyValue XML with an element it does not hold: " +
                                  printableText(name.substr(0, 40));
      return std::nullopt;
    }
    auto& value = values[static_cast<std::size_t>(member - kMembers.begin())];
    if (value) {
      reason = "RSAKeyValue XML with two " + std::string(name) + " elements";
      return std::nullopt;
    }
    value = decodeBase64(text.content(), false);
    if (!value) {
      reason = "RSAKeyValue XML whose " + std::string(name) + " is not base64";
      return std::nullopt;
    }
    if (!text.take("</" + std::string(name) + ">")) {
      reason = "RSAKeyValue XML whose " + std::string(name) + " is not closed";
      return std::nullopt;
    }
  }
  text.skipSpace();
  if (!text.atEnd()) {
    reason = "RSAKeyValue XML with more after its end";
    return std::nullopt;
  }
  // Modulus and Exponent are required; the six private members come all together or not at all.
  if (!values[0] || !values[1]) {
    reason = "RSAKeyValue XML without its Modulus and Exponent";
    return std::nullopt;
  }
  const bool anyPrivate =
      std::any_of(values.begin() + 2, values.end(), [](const auto& v) { return v.has_value(); });
  const bool allPrivate =
      std::all_of(values.begin() + 2, values.end(), [](const auto& v) { return v.has_value(); });
  if (anyPrivate && !allPrivate) {
    reason = "RSAKeyValue XML with some of P, Q, DP, DQ, InverseQ and D but not all";
    return std::nullopt;
  }
  KeyBlob blob;
  // Leading zero bytes are stripped before sizing, so a modulus sent with an extra zero byte still
  // counts at its true bit length. An Exponent of only zero bytes becomes empty and is refused.
  blob.modulus = withoutLeadingZeros(std::move(*values[0]));
  blob.publicExponent = withoutLeadingZeros(std::move(*values[1]));
  const std::size_t bits = bitLengthOf(blob.modulus);
  reason = rsaSizeProblem(bits);
  if (!reason.empty() || blob.publicExponent.empty()) {
    reason = reason.empty() ? "RSAKeyValue XML whose Exponent is zero" : reason;
    return std::nullopt;
  }
  blob.bitLength = static_cast<std::uint32_t>(bits);
  // With publicOnly the private members are still decoded and must be well formed, but only the
  // public blob is returned.
  if (!anyPrivate || request.publicOnly) {
    blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, false);
    return blob;
  }
  blob.kind = &blobKindFor(KeyFamily::Rsa, Curve::P256, true, true);
  blob.prime1 = withoutLeadingZeros(std::move(*values[2]));
  blob.prime2 = withoutLeadingZeros(std::move(*values[3]));
  // The primes, CRT exponents and coefficient are brought to the wider prime's byte count and D to
  // the modulus's, 128 and 256 bytes for a 2048-bit key; a value that cannot be fitted is refused.
  const std::size_t primeBytes = std::max(blob.prime1.size(), blob.prime2.size());
  blob.exponent1 = std::move(*values[4]);
  blob.exponent2 = std::move(*values[5]);
  blob.coefficient = std::move(*values[6]);
  blob.privateExponent = std::move(*values[7]);
  if (!fitToWidth(blob.prime1, primeBytes) || !fitToWidth(blob.prime2, primeBytes) ||
      !fitToWidth(blob.exponent1, primeBytes) || !fitToWidth(blob.exponent2, primeBytes) ||
      !fitToWidth(blob.coefficient, primeBytes) ||
      !fitToWidth(blob.privateExponent, blob.modulus.size())) {
    reason = "RSAKeyValue XML whose numbers do not fit its modulus";
    return std::nullopt;
  }
  // settleFullRsaBlob checks that the numbers agree and makes the blob RSA2 unless request.full
  // asks for RSA3.
  reason = settleFullRsaBlob(blob, request.full);
  return reason.empty() ? std::optional<KeyBlob>(std::move(blob)) : std::nullopt;
}

std::optional<SecretBytes> xmlKey(const KeyBlob& blob, EVP_PKEY* key, bool withPrivate,
                                  std::string& reason) {
  if (blob.kind->family != KeyFamily::Rsa) {
    reason = "an EC key: the RSAKeyValue XML holds RSA keys only";
    return std::nullopt;
  }
  SecretBytes out;
  const auto append = [&](std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
  };
  append("<RSAKeyValue>");
  // The public members come from the blob, while the private ones below are read from key through
  // keyNumber.
  appendElement(out, "Modulus", blob.modulus);
  appendElement(out, "Exponent", blob.publicExponent);
  if (withPrivate) {
    const std::size_t modulusBytes = blob.modulus.size();
    // The private members use .NET's widths: half the modulus, rounded up, for P to InverseQ, and
    // the whole modulus for D. A 3072-bit key gives 192 and 384 bytes.
    const std::size_t half = (modulusBytes + 1) / 2;
    const struct {
      const char* name;
      const char* param;
      std::size_t width;
    } members[] = {
        {"P", OSSL_PKEY_PARAM_RSA_FACTOR1, half},
        {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2, half},
        {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1, half},
        {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2, half},
        {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half},
        {"D", OSSL_PKEY_PARAM_RSA_D, modulusBytes},
    };
    for (const auto& member : members) {
      SecretBytes value;
      if (!keyNumber(key, member.param, member.width, value)) {
        reason = "the key's private numbers could not be read at .NET's lengths";
        return std::nullopt;
      }
      appendElement(out, member.name, value);
    }
  }
  append("</RSAKeyValue>\n");
  return out;
}
