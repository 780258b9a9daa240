// Why a file operation failed: an error the system reported, or a refusal of
// the writer's own. Plain values, with the text the report gives for each.
#pragma once

#include <string>

struct FileError {
  enum class Kind {
    System,          // `code` is the system's error number
    SymbolicLink,    // a symbolic link that leads to no regular file is in its place
    NotRegularFile,  // a FIFO, a device, a socket or the like
    NotPrivate,      // the file could not be made its owner's only
    Busy,            // another run holds the folder
  };
  Kind kind = Kind::System;
  int code = 0;

  static FileError system(int code) { return {Kind::System, code}; }
};

// The reason given in the report: the system's own text for a system error,
// ours for a refusal.
std::string fileErrorText(const FileError& error);

// The system's text for one of its error numbers: strerror on POSIX, the
// system's message on Windows (file_error_posix.cpp, file_error_win32.cpp).
std::string systemErrorText(int code);
