// tarnwick-blob's command line: which command, with which options and files.
// A plain decision over the arguments; main.cpp carries it out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "blob/passphrase.h"

enum class BlobCommand { Help, Version, Show, Check, Export, Import, Generate };
enum class ExportFormat { Pem, Der, OpenSsh, Jwk, Xml };

struct BlobCommandLine {
  BlobCommand command = BlobCommand::Help;
  ExportFormat format = ExportFormat::Pem;  // export
  bool publicOnly = false;                  // export, import: the public half
  bool full = false;                        // import: RSA3 rather than RSA2
  bool ecdh = false;                        // import: ECK rather than ECS
  bool capi = false;                        // import: a CryptoAPI blob
  bool capiKeyExchange = false;             // import --blob capi: CALG_RSA_KEYX
  bool json = false;                        // show, generate: JSON
  std::string publicOut;                    // generate: the public blob's file
  bool force = false;                       // generate: replace; make a weak key
  std::string kid;                          // the key of a JWK Set
  std::string out;                          // export, import: the file; empty: stdout
  bool encrypt = false;                     // export: encrypted PKCS#8
  PassphraseSource passin;                  // every command: an encrypted input's
  PassphraseSource passout;                 // export --encrypt: the new passphrase
  std::vector<std::string> files;           // generate: the KIND
  std::string error;                        // set when the command line is wrong (exit status 2)
};

BlobCommandLine parseBlobCommandLine(const std::vector<std::string_view>& arguments);

// The usage text (--help), and the version line.
std::string blobUsageText();
std::string blobVersionText();
