/*
 * Holds the fixed table of the run's two key-pair jobs, RSA 3072 then ECDSA P-256, and the empty
 * implementation string passed when each provider is opened. Each job carries its algorithm, its
 * key size, the location codes for its open, generate and finalize calls, and its two exports. The
 * exports list public before private, and each names its blob type, location codes, file, progress
 * message and file access.
 */
#include "app/key_pair_jobs.h"

namespace {

// The default implementation: a pointer to an empty string.
constexpr ProviderChar kDefaultImplementation[] = {0};

// Location codes climb by 10 in call order, from 10 to 140, so a reported code names both the job
// and the step. The tests index their list of calls by code / 10 - 1.
constexpr KeyPairJob kJobs[] = {
    {
        .algorithm = BCRYPT_RSA_ALGORITHM,
        .keyBits = 3072,
        .open = 10,
        .generate = 20,
        .finalize = 30,
        .exports = {{.blobType = BCRYPT_RSAPUBLIC_BLOB,
                     .sizeQuery = 40,
                     .exportCall = 50,
                     .fileName = "RSAPublicKey.dat",
                     .progressMessage = "RSA public key generated",
                     .access = FileAccess::Public},
                    {.blobType = BCRYPT_RSAPRIVATE_BLOB,
                     .sizeQuery = 60,
                     .exportCall = 70,
                     .fileName = "RSAPrivateKey.dat",
                     .progressMessage = "RSA private key generated",
                     .access = FileAccess::Private}},
    },
    {
        .algorithm = BCRYPT_ECDSA_P256_ALGORITHM,
        .keyBits = 256,
        .open = 80,
        .generate = 90,
        .finalize = 100,
        .exports = {{.blobType = BCRYPT_ECCPUBLIC_BLOB,
                     .sizeQuery = 110,
                     .exportCall = 120,
                     .fileName = "ECDSAPublicKey.dat",
                     .progressMessage = "ECDSA public key generated",
                     .access = FileAccess::Public},
                    {.blobType = BCRYPT_ECCPRIVATE_BLOB,
                     .sizeQuery = 130,
                     .exportCall = 140,
                     .fileName = "ECDSAPrivateKey.dat",
                     .progressMessage = "ECDSA private key generated",
                     .access = FileAccess::Private}},
    },
};

}  // namespace

std::span<const KeyPairJob> keyPairJobs() {
  return kJobs;
}

const ProviderChar* defaultImplementation() {
  return kDefaultImplementation;
}
