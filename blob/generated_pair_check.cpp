/*
 * Proves a generated pair: the private blob must read, be private and pass the full check, and the
 * public blob must equal, byte for byte, the blob written from that key's public numbers.
 */
#include "blob/generated_pair_check.h"

#include "blob/openssl_key.h"
#include "keyblob/key_blob.h"

std::string checkGeneratedPair(const GeneratedPair& pair) {
  std::string reason;
  const auto privateKey = readKeyBlob(pair.privateBlob, reason);
  if (!privateKey) {
    return "the private blob: " + reason;
  }
  if (!privateKey->kind->isPrivate) {
    return "the private blob holds a public key";
  }
  reason = checkKeyBlob(*privateKey, KeyCheck::Full);
  if (!reason.empty()) {
    return "the private key: " + reason;
  }
  // Its public half, as the provider lays a public blob out.
  KeyBlob publicHalf;
  // Only the public numbers are copied, under the matching public kind, so writing them gives the
  // layout the provider's public blob must have.
  publicHalf.kind = &blobKindFor(privateKey->kind->family, privateKey->kind->curve, false);
  publicHalf.bitLength = privateKey->bitLength;
  publicHalf.publicExponent = privateKey->publicExponent;
  publicHalf.modulus = privateKey->modulus;
  publicHalf.x = privateKey->x;
  publicHalf.y = privateKey->y;
  if (writeKeyBlob(publicHalf) != pair.publicBlob) {
    return "the public blob is not the private key's public half";
  }
  return "";
}
