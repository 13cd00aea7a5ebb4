#pragma once
// Small helpers of the settings tests: a fresh temporary folder per test and
// byte searches in component streams.
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "store/temp_folder.h"

namespace steelyard::store::testing {

// The settings tests take every helper here with `using namespace testing;`.
using Bytes = std::vector<std::uint8_t>;

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Concatenation of a name as stored (length byte + bytes) and raw bytes.
inline Bytes named(std::string_view name, Bytes value) {
  Bytes out;
  out.reserve(1 + name.size() + value.size());
  out.push_back(static_cast<std::uint8_t>(name.size()));
  for (char c : name) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

inline bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace steelyard::store::testing
