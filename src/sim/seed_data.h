#pragma once
// Sample content for a fresh simulated scale, so that sales collection and
// parameter jobs have something real to read.
#include <cstdint>
#include <string_view>

#include "core/link/scale_files.h"
#include "sim/scale.h"

namespace steelyard::sim {

inline constexpr std::uint8_t ParameterFile = link::kFileParameters;
inline constexpr std::uint8_t SalesFile = link::kFileSales;

// File image of file 17: parameters of each of the five types (text, yes/no,
// integer, choice, decimal), among them the three function switches 43-45.
Bytes sampleParameters();
inline constexpr std::size_t kSampleParameterCount = 13;

// File image of file 48: transactions with items and payments over three
// days, including a return (type 2), a cancelled sale (type 8) and a deleted
// line; lines of weighed articles carry the weighed flag (status bit 1). The machine number is the address's
// last part; items carry the feature code when the protocol version is 20130306 or later.
Bytes sampleSales(std::uint32_t protocolVersion, std::string_view address);
inline constexpr std::size_t kSampleSaleCount = 12;

// Records for trying the collection's error paths, numbered after the
// sample sales: 1301 a transaction of type 3 (ignored by the station) and
// 1302 a damaged transaction whose body is cut short.
Scale::Records oddSales(std::uint32_t protocolVersion, std::string_view address);

}  // namespace steelyard::sim
