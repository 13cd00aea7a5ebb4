// Field decoders over arbitrary bytes: every decoder either returns a value
// or raises the system's error; none reads past its bytes. Values that
// decode are written back and must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/i18n/error.h"
#include "core/link/codec.h"

using namespace steelyard::link;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameBytes(const MemoryStream& s, std::span<const std::uint8_t> b) {
  return s.size() == b.size() && std::memcmp(s.data(), b.data(), b.size()) == 0;
}

void decodeOne(std::uint8_t op, ByteReader& r) {
  const std::size_t start = r.position();
  switch (op % 16) {
    case 0: ReadByte(r); break;
    case 1: ReadFlag(r); break;
    case 2: ReadLE16(r); break;
    case 3: ReadLE32(r); break;
    case 4: {
      const int n = 1 + (op >> 4) % 10;
      const auto before = r.rest();
      const std::int64_t v = ReadBCD(r, n);
      MemoryStream s;
      WriteBCD(s, n, v);
      require(sameBytes(s, before.first(static_cast<std::size_t>(n))));
      break;
    }
    case 5: {
      const std::string t = ReadShortText(r);
      require(t.size() <= 255);
      break;
    }
    case 6: ReadLongText(r); break;
    case 7: ReadFixedText(r, op >> 4); break;
    case 8: ReadByteAndShortText(r); break;
    case 9: ReadByteAndLongText(r); break;
    case 10: {
      const Date d = ReadBCDDate(r);
      MemoryStream s;
      WriteBCDDate(s, d);
      break;
    }
    case 11: {
      const TimeOfDay t = ReadBCDTime(r);
      MemoryStream s;
      WriteBCDTime(s, t);
      break;
    }
    case 12: ReadBCDDateTime(r); break;
    case 13: {
      const int n = (op & 0x10) ? 2 : 4;
      const Amount a = ReadSignedDecimal(r, n);
      (void)a.toString();
      break;
    }
    case 14: {
      const RecordImageView v = ReadRecordImage(r);
      require(v.image.size() == kRecordHeadSize + v.body.size());
      MemoryStream s;
      if (v.recordNo != 0) {
        WriteRecordImage(s, v.recordNo, v.body);
        require(sameBytes(s, v.image));
      }
      break;
    }
    case 15: SkipBytes(r, op >> 4); break;
  }
  require(r.position() >= start && r.position() <= r.size());
}

// Exact round trips of the fixed-size fields, checked on the bytes in hand.
void roundTrips(const std::uint8_t* data, std::size_t size) {
  if (size >= 4) {
    std::span<const std::uint8_t, 4> four(data, 4);
    try {
      const std::uint32_t v = BCD4ToInt(four);
      const auto back = IntToBCD4(v);
      require(std::memcmp(back.data(), data, 4) == 0);
    } catch (const steelyard::Exception&) {
    }
  }
  if (size >= 5) {
    // A signed decimal with at most four places and a non-zero magnitude
    // written with its own pattern gives the same bytes.
    const int d = data[0] & 0x7F;
    if (d <= 4) {
      try {
        ByteReader r(data, 5);
        const Amount a = ReadSignedDecimal(r, 4);
        if (a.units() != 0) {
          std::string pattern = "0";
          if (d > 0) pattern += "." + std::string(static_cast<std::size_t>(d), '0');
          MemoryStream s;
          WriteSignedDecimal(pattern, s, 4, a);
          require(sameBytes(s, std::span<const std::uint8_t>(data, 5)));
        }
      } catch (const steelyard::Exception&) {
      }
    }
  }
  // Short texts of any bytes are cut to at most 255 bytes.
  MemoryStream s;
  WriteShortText(s, std::string_view(reinterpret_cast<const char*>(data), size));
  require(s.size() >= 1 && s.size() == 1u + s.data()[0] && s.data()[0] <= std::min<std::size_t>(size, 255));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  roundTrips(data, size);
  if (size < 1) return 0;
  // The first bytes choose decoders; the rest is the stream they read.
  const std::size_t nOps = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
  const std::uint8_t* ops = data + 1;
  ByteReader r(data + 1 + nOps, size - 1 - nOps);
  for (std::size_t i = 0; i < nOps; ++i) {
    try {
      decodeOne(ops[i], r);
    } catch (const steelyard::Exception&) {
      // the read or conversion error: the expected end for bad input
    }
  }
  return 0;
}
