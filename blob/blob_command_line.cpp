#include "blob/blob_command_line.h"

namespace {

// "--name VALUE" or "--name=VALUE": the value, taking the next argument for the
// first form. False when `argument` is not that option.
bool optionValue(std::string_view name, const std::vector<std::string_view>& arguments,
                 std::size_t& at, std::string& value, std::string& error) {
  const std::string_view argument = arguments[at];
  if (argument == name) {
    if (at + 1 >= arguments.size()) {
      error = std::string(name) + " needs a value";
      return true;
    }
    value = std::string(arguments[++at]);
    return true;
  }
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    value = std::string(argument.substr(name.size() + 1));
    return true;
  }
  return false;
}

void parseOptions(BlobCommandLine& line, const std::vector<std::string_view>& arguments) {
  const bool exporting = line.command == BlobCommand::Export;
  const bool importing = line.command == BlobCommand::Import;
  bool optionsEnded = false;
  for (std::size_t at = 1; at < arguments.size() && line.error.empty(); ++at) {
    const std::string_view argument = arguments[at];
    std::string value;
    if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
      line.files.emplace_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if ((exporting || importing) && argument == "--public") {
      line.publicOnly = true;
    } else if ((exporting || importing) && optionValue("--out", arguments, at, value, line.error)) {
      line.out = value;
      if (line.error.empty() && value.empty()) {
        line.error = "--out needs a file name";
      }
    } else if (exporting && optionValue("--format", arguments, at, value, line.error)) {
      if (value == "pem") {
        line.format = ExportFormat::Pem;
      } else if (value == "der") {
        line.format = ExportFormat::Der;
      } else if (value == "openssh") {
        line.format = ExportFormat::OpenSsh;
      } else if (value == "jwk") {
        line.format = ExportFormat::Jwk;
      } else if (line.error.empty()) {
        line.error = "unknown format '" + value + "' (pem, der, openssh or jwk)";
      }
    } else if (importing && optionValue("--blob", arguments, at, value, line.error)) {
      if (value == "full") {
        line.full = true;
      } else if (value == "ecdh") {
        line.ecdh = true;
      } else if (line.error.empty()) {
        line.error = "unknown blob '" + value + "' (full or ecdh)";
      }
    } else if (line.error.empty()) {
      line.error = "unknown option '" + std::string(argument) + "'";
    }
  }
}

}  // namespace

BlobCommandLine parseBlobCommandLine(const std::vector<std::string_view>& arguments) {
  BlobCommandLine line;
  if (arguments.empty()) {
    line.error = "no command";
    return line;
  }
  const std::string_view command = arguments[0];
  if (command == "--help" || command == "-h" || command == "help") {
    line.command = BlobCommand::Help;
    return line;
  }
  if (command == "--version") {
    line.command = BlobCommand::Version;
    return line;
  }
  if (command == "show") {
    line.command = BlobCommand::Show;
  } else if (command == "check") {
    line.command = BlobCommand::Check;
  } else if (command == "export") {
    line.command = BlobCommand::Export;
  } else if (command == "import") {
    line.command = BlobCommand::Import;
  } else {
    line.error = "unknown command '" + std::string(command) + "'";
    return line;
  }
  parseOptions(line, arguments);
  if (!line.error.empty()) {
    return line;
  }
  const bool oneFile = line.command == BlobCommand::Export || line.command == BlobCommand::Import;
  if (line.files.empty()) {
    line.error = "no file given";
  } else if (oneFile && line.files.size() > 1) {
    line.error = "one file at a time";
  }
  return line;
}

std::string blobUsageText() {
  return "Usage: tarnwick-blob show FILE...\n"
         "       tarnwick-blob check FILE...\n"
         "       tarnwick-blob export [--format pem|der|openssh|jwk] [--public] [--out OUT] FILE\n"
         "       tarnwick-blob import [--blob full|ecdh] [--public] [--out OUT] KEYFILE\n"
         "       tarnwick-blob --help | --version\n"
         "\n"
         "Shows, checks and converts the key blobs of the platform's cryptography\n"
         "provider (RSA1, RSA2, RSA3, ECS1 to ECS6, ECK1 to ECK6), such as the files\n"
         "that tarnwick writes.\n"
         "\n"
         "  show    what each file holds: kind, algorithm, size, curve, the fingerprints\n"
         "          (OpenSSH SHA256, SHA-256 of the SubjectPublicKeyInfo, JWK thumbprint)\n"
         "          and the result of the checks; never a private number\n"
         "  check   the same checks, silent when every file passes\n"
         "  export  the key as SubjectPublicKeyInfo (a public blob) or PKCS#8 (a private\n"
         "          blob) in PEM (the default) or DER, as an OpenSSH public key line, or\n"
         "          as a JSON Web Key; --public gives a private blob's public half\n"
         "  import  a PEM or DER key (SubjectPublicKeyInfo, PKCS#1, PKCS#8, SEC1) or an\n"
         "          OpenSSH public key line as a blob: RSA1, RSA2 (RSA3 with --blob full),\n"
         "          ECS (ECK with --blob ecdh); --public gives a private key's public blob.\n"
         "          A blob is never written to a terminal: give --out\n"
         "\n"
         "  --out OUT  write to OUT instead of standard output; a private key is written\n"
         "             for its owner only, under a temporary name, flushed and renamed\n"
         "\n"
         "Exit status: 0 on success; 1 when an input is bad, a check fails or the output\n"
         "cannot be written; 2 for a wrong command line.\n";
}

std::string blobVersionText() {
  return "tarnwick-blob " TARNWICK_VERSION "\n";
}
