// A whole file's bytes, read or written in one call, and the names in a
// folder, for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Empty when the file cannot be read.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// The file's bytes as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

// Replaces the file's content with `bytes`.
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);
