// The passphrase of an encrypted key, as OpenSSL's commands take it: from a
// source given on the command line (--passin, --passout), or asked on the
// terminal. It lives in wiped memory, and is never echoed or printed.
//
// Sources:
//   pass:TEXT  the text itself (other users can see it in the process list)
//   env:VAR    the environment variable VAR
//   file:PATH  the first line of the file
//   fd:N       the first line read from file descriptor N
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "keyblob/secret_bytes.h"

struct PassphraseSource {
  enum class Kind { Terminal, Text, Environment, File, Descriptor };
  Kind kind = Kind::Terminal;
  std::string value;  // the text, the variable's name or the path
  int descriptor = -1;
};

// The source named by `text`; nullopt, with `error`, for a form not above.
std::optional<PassphraseSource> parsePassphraseSource(std::string_view text, std::string& error);

// Up to its first line end (LF, or CR LF), the rest dropped.
SecretBytes firstLine(const SecretBytes& bytes);

// A passphrase, obtained once, when it is first needed: a key that is not
// encrypted never asks for one.
class Passphrase {
 public:
  // `confirm`: a new passphrase, asked twice on the terminal.
  Passphrase(PassphraseSource source, std::string prompt, bool confirm)
      : source_(std::move(source)), prompt_(std::move(prompt)), confirm_(confirm) {}

  // The passphrase; null, with `reason`, when it cannot be had.
  const SecretBytes* get(std::string& reason);

  // Whether it was asked for.
  bool asked() const { return asked_; }

 private:
  PassphraseSource source_;
  std::string prompt_;
  bool confirm_;
  bool asked_ = false;
  std::optional<SecretBytes> value_;
  std::string reason_;
};

// Asks on the terminal (/dev/tty) with its echo off; the terminal's settings
// come back afterwards, also when a signal ends the process. False, with
// `reason`, without a terminal (passphrase_prompt_posix.cpp).
bool askOnTerminal(const std::string& prompt, SecretBytes& answer, std::string& reason);
