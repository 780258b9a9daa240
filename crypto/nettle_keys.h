// Nettle's key pairs and GMP's numbers as objects that clear themselves (and
// so, with the zeroing allocator, wipe their limbs) when they go.
#pragma once

#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/rsa.h>

struct RsaKeyPair {
  rsa_public_key publicKey;
  rsa_private_key privateKey;
  RsaKeyPair() {
    rsa_public_key_init(&publicKey);
    rsa_private_key_init(&privateKey);
  }
  ~RsaKeyPair() {
    rsa_public_key_clear(&publicKey);
    rsa_private_key_clear(&privateKey);
  }
  RsaKeyPair(const RsaKeyPair&) = delete;
  RsaKeyPair& operator=(const RsaKeyPair&) = delete;
};

// On a NIST curve: P-256 unless another is given.
struct EccKeyPair {
  ecc_point publicKey;
  ecc_scalar privateKey;
  explicit EccKeyPair(const ecc_curve* curve = nettle_get_secp_256r1()) {
    ecc_point_init(&publicKey, curve);
    ecc_scalar_init(&privateKey, curve);
  }
  ~EccKeyPair() {
    ecc_point_clear(&publicKey);
    ecc_scalar_clear(&privateKey);
  }
  EccKeyPair(const EccKeyPair&) = delete;
  EccKeyPair& operator=(const EccKeyPair&) = delete;
};

// A GMP integer that clears itself.
struct GmpInteger {
  mpz_t value;
  GmpInteger() { mpz_init(value); }
  ~GmpInteger() { mpz_clear(value); }
  GmpInteger(const GmpInteger&) = delete;
  GmpInteger& operator=(const GmpInteger&) = delete;
};
