// A pair that the provider made, proven with libcrypto before it is written:
// the provider's own tests are not the only ones between a fault and a file.
#pragma once

#include <string>

#include "blob/key_generation.h"

// Empty when the private blob is a sound key (every check of checkKeyBlob,
// the primality of RSA's primes too) and the public blob is exactly its
// public half; otherwise the first thing wrong.
std::string checkGeneratedPair(const GeneratedPair& pair);
