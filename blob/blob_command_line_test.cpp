#include "blob/blob_command_line.h"

#include <gtest/gtest.h>

#include "blob/printable_text.h"

namespace {

TEST(BlobCommandLine, CommandsOptionsAndFiles) {
  const struct {
    std::vector<std::string_view> arguments;
    BlobCommand command;
    ExportFormat format;
    bool publicOnly;
    bool full;
    bool ecdh;
    std::string out;
    std::vector<std::string> files;
  } cases[] = {
      {{"show", "a", "b"},
       BlobCommand::Show,
       ExportFormat::Pem,
       false,
       false,
       false,
       "",
       {"a", "b"}},
      {{"check", "a"}, BlobCommand::Check, ExportFormat::Pem, false, false, false, "", {"a"}},
      {{"export", "a"}, BlobCommand::Export, ExportFormat::Pem, false, false, false, "", {"a"}},
      {{"export", "--format", "der", "--public", "--out", "o", "a"},
       BlobCommand::Export,
       ExportFormat::Der,
       true,
       false,
       false,
       "o",
       {"a"}},
      {{"export", "--format=openssh", "a"},
       BlobCommand::Export,
       ExportFormat::OpenSsh,
       false,
       false,
       false,
       "",
       {"a"}},
      {{"export", "a", "--format", "jwk", "--out=o"},
       BlobCommand::Export,
       ExportFormat::Jwk,
       false,
       false,
       false,
       "o",
       {"a"}},
      {{"export", "--", "--public"},
       BlobCommand::Export,
       ExportFormat::Pem,
       false,
       false,
       false,
       "",
       {"--public"}},
      {{"import", "--blob", "full", "--out", "o", "k.pem"},
       BlobCommand::Import,
       ExportFormat::Pem,
       false,
       true,
       false,
       "o",
       {"k.pem"}},
      {{"import", "--blob=ecdh", "--public", "-"},
       BlobCommand::Import,
       ExportFormat::Pem,
       true,
       false,
       true,
       "",
       {"-"}},
      {{"--help"}, BlobCommand::Help, ExportFormat::Pem, false, false, false, "", {}},
      {{"-h", "whatever"}, BlobCommand::Help, ExportFormat::Pem, false, false, false, "", {}},
      {{"--version"}, BlobCommand::Version, ExportFormat::Pem, false, false, false, "", {}},
  };
  for (const auto& c : cases) {
    const BlobCommandLine line = parseBlobCommandLine(c.arguments);
    const std::string what = std::string(c.arguments.front()) + " ...";
    EXPECT_EQ(line.error, "") << what;
    EXPECT_EQ(line.command, c.command) << what;
    EXPECT_EQ(line.format, c.format) << what;
    EXPECT_EQ(line.publicOnly, c.publicOnly) << what;
    EXPECT_EQ(line.full, c.full) << what;
    EXPECT_EQ(line.ecdh, c.ecdh) << what;
    EXPECT_EQ(line.out, c.out) << what;
    EXPECT_EQ(line.files, c.files) << what;
  }
}

TEST(BlobCommandLine, WrongCommandLinesSayWhy) {
  const struct {
    std::vector<std::string_view> arguments;
    const char* error;
  } cases[] = {
      {{}, "no command"},
      {{"convert", "a"}, "unknown command 'convert'"},
      {{"show"}, "no file given"},
      {{"export", "a", "b"}, "one file at a time"},
      {{"export", "--format", "yaml", "a"},
       "unknown format 'yaml' (pem, der, openssh, jwk or xml)"},
      {{"import", "--capi-keyx", "k"}, "--capi-keyx goes with --blob capi"},
      {{"export", "--encrypt", "--format", "jwk", "k"},
       "--encrypt writes PKCS#8: --format pem or der"},
      {{"export", "--passout", "pass:x", "k"}, "--passout goes with --encrypt"},
      {{"show", "--passin", "secret", "k"},
       "passphrase source 'secret' is not pass:TEXT, env:VAR, file:PATH or fd:N"},
      {{"show", "--passin", "fd:x", "k"},
       "passphrase source 'fd:x' is not pass:TEXT, env:VAR, file:PATH or fd:N"},
      {{"export", "--format"}, "--format needs a value"},
      {{"export", "--out", "", "a"}, "--out needs a file name"},
      {{"show", "--public", "a"}, "unknown option '--public'"},
      {{"check", "--out", "o", "a"}, "unknown option '--out'"},
      {{"import", "--blob", "rsa3", "k"}, "unknown blob 'rsa3' (full, ecdh or capi)"},
      {{"import", "--format", "der", "k"}, "unknown option '--format'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseBlobCommandLine(c.arguments).error, c.error);
  }
}

TEST(PrintableText, NamesFromOutsideCannotSteerTheTerminalOrAddALine) {
  const struct {
    std::string_view name;
    const char* shown;
  } cases[] = {
      {"RSAPublicKey.dat", "RSAPublicKey.dat"},
      {"with space and ~!", "with space and ~!"},
      {"two\nlines", "two\\x0Alines"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"back\\slash", "back\\\\slash"},
      {"cl\xc3\xa9", "cl\xc3\xa9"},  // é, well-formed UTF-8
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},           // C1 CSI
      {"\xff\xfe", "\\xFF\\xFE"},  // not UTF-8
      {"\xe2\x82", "\\xE2\\x82"},  // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},  // overlong
      {"del\x7f", "del\\x7F"},
      {std::string_view("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printableText(c.name), c.shown) << c.shown;
  }
}

}  // namespace
