/*
 * On POSIX, the reason is strerror's message for the number, untrimmed.
 */
#include <cstring>

#include "output/file_error.h"

std::string systemErrorText(int code) {
  return std::strerror(code);
}
