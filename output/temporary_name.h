// The names of the writer's temporary files. A temporary sits in the folder of
// the file it will replace, under that file's name followed by ".tarnwick-",
// six letters or digits and ".tmp":
//
//   RSAPrivateKey.dat.tarnwick-x4Gq2Z.tmp
//
// so that a user who finds one left by a killed run knows whose it is. Only a
// name of exactly this form is ever removed as a leftover.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The temporary's name (without its folder) for the file named `leaf`, its
// six characters taken from `random`.
std::string temporaryName(std::string_view leaf, std::uint64_t random);

// True when `candidate` is a temporary's name for the file named `leaf`.
bool isTemporaryOf(std::string_view candidate, std::string_view leaf);
