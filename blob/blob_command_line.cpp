/*
 * Turns the arguments after the program name into a BlobCommandLine. parseBlobCommandLine reads
 * the command word, parseOptions walks the arguments that follow it, and then the count of
 * positional arguments is checked for the command. Any failure is carried as text in line.error.
 * The first error ends the option loop, and each later step returns without overwriting it. Help
 * and version return early, and blobUsageText and blobVersionText supply their texts.
 */
#include "blob/blob_command_line.h"

namespace {

// "--name VALUE" or "--name=VALUE": the value, taking the next argument for the
// first form. False when `argument` is not that option.
bool optionValue(std::string_view name, const std::vector<std::string_view>& arguments,
                 std::size_t& at, std::string& value, std::string& error) {
  // Precondition: at < arguments.size(). The result is true whenever the argument is this option,
  // even when its value is missing, so the caller takes this branch instead of reporting the
  // argument as unknown.
  const std::string_view argument = arguments[at];
  if (argument == name) {
    if (at + 1 >= arguments.size()) {
      error = std::string(name) + " needs a value";
      return true;
    }
    // Moves at onto the value, and the caller's ++at then steps past it, so "--out k" uses up two
    // arguments.
    value = std::string(arguments[++at]);
    return true;
  }
  // The '=' test keeps "--output" from matching "--out". "--out=k.blob" gives substr(6), which is
  // "k.blob". "--out=" gives an empty value, which the --out and --public-out branches reject.
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    value = std::string(argument.substr(name.size() + 1));
    return true;
  }
  return false;
}

// Starts at 1 to skip the command word. An option outside its command's guard, such as --force
// with export, falls through to "unknown option".
void parseOptions(BlobCommandLine& line, const std::vector<std::string_view>& arguments) {
  const bool exporting = line.command == BlobCommand::Export;
  const bool importing = line.command == BlobCommand::Import;
  const bool generating = line.command == BlobCommand::Generate;
  bool optionsEnded = false;
  bool passout = false;
  for (std::size_t at = 1; at < arguments.size() && line.error.empty(); ++at) {
    const std::string_view argument = arguments[at];
    std::string value;
    // After "--", every argument is positional, even one beginning with '-'. A lone "-" is
    // positional as well.
    if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
      line.files.emplace_back(argument);
    } else if (argument == "--help" || argument == "-h") {
      line.command = BlobCommand::Help;  // show --help, import -h: the usage
      return;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (optionValue("--passin", arguments, at, value, line.error)) {
      if (line.error.empty()) {
        const auto source = parsePassphraseSource(value, line.error);
        line.passin = source.value_or(PassphraseSource{});
      }
    } else if (exporting && optionValue("--passout", arguments, at, value, line.error)) {
      if (line.error.empty()) {
        const auto source = parsePassphraseSource(value, line.error);
        line.passout = source.value_or(PassphraseSource{});
        // Records that --passout was given, for the check against --encrypt after the loop.
        passout = true;
      }
    } else if (exporting && argument == "--encrypt") {
      line.encrypt = true;
    } else if ((exporting || importing) && argument == "--public") {
      line.publicOnly = true;
    } else if (generating && optionValue("--public-out", arguments, at, value, line.error)) {
      line.publicOut = value;
      if (line.error.empty() && value.empty()) {
        line.error = "--public-out needs a file name";
      }
    } else if (generating && argument == "--force") {
      line.force = true;
    } else if ((exporting || importing || generating) &&
               optionValue("--out", arguments, at, value, line.error)) {
      line.out = value;
      if (line.error.empty() && value.empty()) {
        line.error = "--out needs a file name";
      }
    } else if (exporting && optionValue("--format", arguments, at, value, line.error)) {
      // If the value was missing, line.error is already set and value is empty, so the last branch
      // keeps the "needs a value" message instead of replacing it.
      if (value == "pem") {
        line.format = ExportFormat::Pem;
      } else if (value == "der") {
        line.format = ExportFormat::Der;
      } else if (value == "openssh") {
        line.format = ExportFormat::OpenSsh;
      } else if (value == "jwk") {
        line.format = ExportFormat::Jwk;
      } else if (value == "xml") {
        line.format = ExportFormat::Xml;
      } else if (line.error.empty()) {
        line.error = "unknown format '" + value + "' (pem, der, openssh, jwk or xml)";
      }
    } else if ((importing || generating) &&
               optionValue("--blob", arguments, at, value, line.error)) {
      // "full" is allowed for import and generate, while "ecdh" and "capi" are allowed only for
      // import. The error message lists the choices for the command at hand.
      if (value == "full") {
        line.full = true;
      } else if (importing && value == "ecdh") {
        line.ecdh = true;
      } else if (importing && value == "capi") {
        line.capi = true;
      } else if (line.error.empty()) {
        line.error = "unknown blob '" + value + (importing ? "' (full, ecdh or capi)" : "' (full)");
      }
    } else if (importing && argument == "--capi-keyx") {
      line.capiKeyExchange = true;
    } else if ((line.command == BlobCommand::Show || generating) && argument == "--json") {
      line.json = true;
    } else if (optionValue("--kid", arguments, at, value, line.error)) {
      line.kid = value;
    } else if (line.error.empty()) {
      line.error = "unknown option '" + std::string(argument) + "'";
    }
  }
  // The pairwise checks run only once every option has parsed. They are tested in this order, and
  // only the first one that fails is reported.
  if (!line.error.empty()) {
    return;
  }
  if (line.capiKeyExchange && !line.capi) {
    line.error = "--capi-keyx goes with --blob capi";
  } else if (passout && !line.encrypt) {
    line.error = "--passout goes with --encrypt";
  } else if (line.encrypt && line.publicOnly) {
    line.error = "--encrypt is for a private key, and --public asks for the public one";
  } else if (line.encrypt && line.format != ExportFormat::Pem && line.format != ExportFormat::Der) {
    // A missing --format leaves line.format as the struct gives it, so this test depends on that
    // default.
    line.error = "--encrypt writes PKCS#8: --format pem or der";
  }
}

}  // namespace

// arguments[0] is the command word, not the program name. With no arguments at all, the error is
// "no command".
BlobCommandLine parseBlobCommandLine(const std::vector<std::string_view>& arguments) {
  BlobCommandLine line;
  if (arguments.empty()) {
    line.error = "no command";
    return line;
  }
  const std::string_view command = arguments[0];
  // As the first word, help and --version ignore everything after them. A --help further on is
  // caught by parseOptions instead.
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
  } else if (command == "generate") {
    line.command = BlobCommand::Generate;
  } else {
    line.error = "unknown command '" + std::string(command) + "'";
    return line;
  }
  parseOptions(line, arguments);
  // Help returns before the count checks, so "import -h" needs no file.
  if (!line.error.empty() || line.command == BlobCommand::Help) {
    return line;
  }
  // For generate, the single positional argument is the KIND. --out is required, and "-" is
  // refused because generate writes files.
  if (line.command == BlobCommand::Generate) {
    if (line.files.size() != 1) {
      line.error = line.files.empty() ? "no kind given" : "one kind at a time";
    } else if (line.out.empty() || line.out == "-") {
      line.error = "generate writes files: give --out FILE";
    }
    return line;
  }
  // show and check take any number of files, while export and import take exactly one.
  const bool oneFile = line.command == BlobCommand::Export || line.command == BlobCommand::Import;
  if (line.files.empty()) {
    line.error = "no file given";
  } else if (oneFile && line.files.size() > 1) {
    line.error = "one file at a time";
  }
  return line;
}

// This text has to be kept in step by hand with the options and commands that parseOptions and
// parseBlobCommandLine accept.
std::string blobUsageText() {
  return "Usage: tarnwick-blob show [--json] [--passin SOURCE] [--kid ID] FILE...\n"
         "       tarnwick-blob check [--passin SOURCE] [--kid ID] FILE...\n"
         "       tarnwick-blob export [--format pem|der|openssh|jwk|xml] [--public]\n"
         "                            [--encrypt [--passout SOURCE]] [--passin SOURCE]\n"
         "                            [--kid ID] [--out OUT] FILE\n"
         "       tarnwick-blob import [--blob full|ecdh|capi [--capi-keyx]] [--public]\n"
         "                            [--passin SOURCE] [--kid ID] [--out OUT] KEYFILE\n"
         "       tarnwick-blob generate KIND --out FILE [--public-out FILE] [--blob full]\n"
         "                              [--force] [--json]\n"
         "       tarnwick-blob --help | --version\n"
         "\n"
         "Shows, checks and converts the key blobs of the platform's cryptography\n"
         "provider (RSA1, RSA2, RSA3, ECS1 to ECS6, ECK1 to ECK6), such as the files\n"
         "that tarnwick writes, and keys in the forms the rest of the world uses.\n"
         "\n"
         "  show    what each file holds: its form, the key, the fingerprints (OpenSSH\n"
         "          SHA256, SHA-256 of the SubjectPublicKeyInfo, JWK thumbprint) and the\n"
         "          result of the checks, never a private number; --json as JSON\n"
         "  check   the same checks, silent when every file passes\n"
         "  export  the key as SubjectPublicKeyInfo (a public key) or PKCS#8 (a private\n"
         "          key) in PEM (the default) or DER, as an OpenSSH public key line, as\n"
         "          a JSON Web Key, or as .NET's RSAKeyValue XML; --public gives a\n"
         "          private key's public half; --encrypt writes encrypted PKCS#8\n"
         "          (PBES2, AES-256-CBC, PBKDF2-HMAC-SHA256 with 600000 iterations)\n"
         "  import  a key as a blob: RSA1, RSA2 (RSA3 with --blob full), ECS (ECK with\n"
         "          --blob ecdh), or a CryptoAPI PUBLICKEYBLOB or PRIVATEKEYBLOB with\n"
         "          --blob capi (for signing; --capi-keyx for key exchange); --public\n"
         "          gives a private key's public blob. A blob is never written to a\n"
         "          terminal: give --out\n"
         "  generate  a new key pair of KIND by the provider: rsa (3072 bits),\n"
         "          rsa:BITS (512 to 16384, a multiple of 64; below 2048 only with\n"
         "          --force), ecdsa:P-256|P-384|P-521 or ecdh:P-256|P-384|P-521. The\n"
         "          private blob goes to FILE (RSA3 with --blob full), the public one to\n"
         "          FILE.pub or --public-out; an existing file is kept unless --force\n"
         "\n"
         "Every command reads a blob of the family, PEM or DER SubjectPublicKeyInfo,\n"
         "PKCS#1, PKCS#8 (plain or encrypted) and SEC1 (plain or with PEM encryption),\n"
         "PVK, CryptoAPI PUBLICKEYBLOB and PRIVATEKEYBLOB, PKCS#12, a JSON Web Key or\n"
         "Set, .NET's RSAKeyValue XML, and an OpenSSH public key line.\n"
         "\n"
         "  --out OUT          write to OUT instead of standard output (- for standard\n"
         "                     output, also a terminal); a private key is written for\n"
         "                     its owner only, under a temporary name, flushed and\n"
         "                     renamed\n"
         "  --kid ID           the key of a JWK Set that holds several\n"
         "  --passin SOURCE    the passphrase of an encrypted input\n"
         "  --passout SOURCE   the passphrase for --encrypt\n"
         "                     SOURCE: pass:TEXT (seen by other users in the process\n"
         "                     list), env:VAR, file:PATH or fd:N (the first line);\n"
         "                     without one, it is asked on the terminal\n"
         "\n"
         "Exit status: 0 on success; 1 when an input is bad, a check fails or the output\n"
         "cannot be written; 2 for a wrong command line.\n";
}

std::string blobVersionText() {
  // TARNWICK_VERSION has to be defined at build time as a string literal, because it is joined to
  // the neighbouring literals at compile time.
  return "tarnwick-blob " TARNWICK_VERSION "\n";
}
