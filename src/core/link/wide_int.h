#pragma once
// 128-bit integers for overflow-free intermediate arithmetic in the codecs
// (internal to the link library).
namespace steelyard::link {
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
}  // namespace steelyard::link
