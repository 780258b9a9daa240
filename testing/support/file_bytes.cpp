#include "testing/support/file_bytes.h"

#include <algorithm>
#include <fstream>
#include <iterator>

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = readBytes(file);
  return {bytes.begin(), bytes.end()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::transform(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator(),
                 std::back_inserter(names), [](const std::filesystem::directory_entry& entry) {
                   return entry.path().filename().string();
                 });
  std::sort(names.begin(), names.end());
  return names;
}
