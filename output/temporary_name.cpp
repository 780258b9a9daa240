/*
 * Builds and recognises the writer's temporary names. temporaryName appends the infix, six
 * characters drawn from `random`, and the suffix; isTemporaryOf accepts a name only when it has
 * exactly that shape for the given leaf.
 */
#include "output/temporary_name.h"

#include <algorithm>

namespace {

constexpr std::string_view kInfix = ".tarnwick-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;

bool isAlphanumeric(char c) {
  return kAlphabet.find(c) != std::string_view::npos;
}

}  // namespace

std::string temporaryName(std::string_view leaf, std::uint64_t random) {
  std::string name(leaf);
  name += kInfix;
  // The characters are the number's base-62 digits, least significant first. For example, random
  // 63 gives indexes 1, 1, 0, 0, 0, 0, which is "BBAAAA"; only random modulo 62^6 matters.
  for (std::size_t i = 0; i < kRandomLength; ++i) {
    name += kAlphabet[random % kAlphabet.size()];
    random /= kAlphabet.size();
  }
  name += kSuffix;
  return name;
}

bool isTemporaryOf(std::string_view candidate, std::string_view leaf) {
  // The exact length check comes first, so after the leaf and suffix are cut away, exactly the
  // infix and six characters remain. An empty leaf never matches.
  if (leaf.empty() ||
      candidate.size() != leaf.size() + kInfix.size() + kRandomLength + kSuffix.size() ||
      !candidate.starts_with(leaf) || !candidate.ends_with(kSuffix)) {
    return false;
  }
  candidate.remove_prefix(leaf.size());
  candidate.remove_suffix(kSuffix.size());
  if (!candidate.starts_with(kInfix)) {
    return false;
  }
  candidate.remove_prefix(kInfix.size());
  return std::all_of(candidate.begin(), candidate.end(), isAlphanumeric);
}
