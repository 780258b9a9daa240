/*
 * Maps each error kind to its report text; only a System error reads its code.
 */
#include "output/file_error.h"

std::string fileErrorText(const FileError& error) {
  switch (error.kind) {
    case FileError::Kind::System:
      return systemErrorText(error.code);
    case FileError::Kind::SymbolicLink:
      return "a symbolic link is in its place";
    case FileError::Kind::NotRegularFile:
      return "not a regular file";
    case FileError::Kind::NotPrivate:
      return "could not be made private";
    case FileError::Kind::Busy:
      return "another run is writing key files in this folder";
  }
  // A kind value outside the named ones, which no case takes, falls back to the system's text for
  // its code.
  return systemErrorText(error.code);
}
