// JSON (nlohmann/json) whose text, strings and containers live in memory that
// is wiped when freed: a private JSON Web Key's members are key material.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "keyblob/secret_bytes.h"

using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretString, bool, std::int64_t,
                                        std::uint64_t, double, WipingAllocator>;
