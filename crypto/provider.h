// The system's cryptography provider: the platform's own on Windows, our layer
// over Nettle elsewhere. Both offer the same six operations under the same names.
#pragma once

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
using ProviderChar = wchar_t;
#ifndef STATUS_INVALID_BUFFER_SIZE
// A status value that windows.h does not bring.
inline constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = static_cast<NTSTATUS>(0xC0000206u);
#endif
#else
#include "crypto/bcrypt_posix.h"
using ProviderChar = char16_t;
#endif
