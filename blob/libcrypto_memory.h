// libcrypto's memory, wiped as it is freed: its decoders copy a key's bytes
// into buffers of their own (the DER read from a PEM, each step of a decoder
// chain) and free some of them without clearing them. With these functions
// every block that libcrypto frees or moves is overwritten first, as GMP's
// are in the provider (crypto/zeroing_allocator.h).
#pragma once

// Installs them. To be called before anything else of libcrypto's, since
// blocks allocated before cannot be told apart; false when it was too late.
bool wipeLibcryptoMemory();
