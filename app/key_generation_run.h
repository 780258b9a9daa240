// The key generation run: creates an RSA 3072 key pair and an ECDSA P-256 key
// pair with the cryptography provider, writes the public and private blob of
// each to a file of its own, reports on the console, waits for a key press.
//
// The run reaches the provider, the console and the file writer through the
// tables below, so that it is the same code on every platform and can be run
// against scripted stand-ins.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/provider.h"
#include "output/file_system.h"

struct ProviderCalls {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider;
  decltype(&BCryptGenerateKeyPair) generateKeyPair;
  decltype(&BCryptFinalizeKeyPair) finalizeKeyPair;
  decltype(&BCryptExportKey) exportKey;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider;
  decltype(&BCryptDestroyKey) destroyKey;
};

struct ConsoleCalls {
  void (*setTitle)(std::string_view text);
  void (*placeWindowOnTop)(int x, int y);
  void (*writeText)(std::string_view text);
  void (*writeLine)(std::string_view text);
  void (*waitForKeyPress)();
  double (*nowSeconds)();
};

struct RunPlatform {
  ProviderCalls provider;
  ConsoleCalls console;
  FileSystem* files;  // where the key files are written
};

// Runs once, start to finish. A size query that reports 0 bytes is reported
// at its location code with STATUS_INVALID_BUFFER_SIZE, a buffer for a blob
// that cannot be had with STATUS_NO_MEMORY. The two files of a key pair are replaced
// together (output/blob_file_writer.h): where one of them cannot be written, or
// the pair's second blob cannot be exported, both keep what they held. Returns
// the exit status: 0 when every provider call succeeded and all four files
// were written, 1 otherwise.
int runKeyGeneration(const RunPlatform& platform);
