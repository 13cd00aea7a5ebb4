#pragma once
// The file and record operations: each performs one complete dialogue on a
// connected client and returns normally or raises (catalog texts). After a
// raise the dialogue is broken; the caller closes the connection.
//
// Record numbers given by the caller must be 1..99999999; anything else is
// refused before a byte is sent.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/link/codec.h"
#include "core/link/memory_stream.h"
#include "core/link/tcp_client.h"

namespace steelyard::link {

// Called for each record to write: `scratch` is empty and positioned at 0;
// the supplier writes the body into it and sets recordNo and bodyLength
// (bodyLength bytes from the start of scratch are sent, at most 65535).
// recordNo 0 means no records remain.
using RecordSupplier =
    std::function<void(MemoryStream& scratch, std::uint32_t& recordNo, std::size_t& bodyLength)>;

// Called for each received record: its decoded number and the record image
// as received (6 + body length bytes, valid during the call only). Setting
// proceed to false asks the scale to stop.
using RecordConsumer =
    std::function<void(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& proceed)>;

// The number of records of a file.
std::uint32_t ScaleCountRecords(TTCPClient& client, std::uint8_t file, std::uint8_t selector);

// Reads one record; dest is replaced by the record image and positioned at 0.
// Returns the image size (6 + body length).
std::size_t ScaleReadRecord(TTCPClient& client, std::uint8_t file, std::uint8_t selector,
                            std::uint32_t version, std::uint32_t recordNo, MemoryStream& dest);

void ScaleWriteRecord(TTCPClient& client, std::uint8_t file, std::uint32_t recordNo,
                      std::uint32_t version, std::span<const std::uint8_t> body);

void ScaleDeleteRecord(TTCPClient& client, std::uint8_t file, std::uint8_t selector,
                       std::uint32_t recordNo);

void ScaleDeleteFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector);

// Reads a whole file; the record images are appended at the end of dest
// (which is left positioned at its end).
void ScaleReadFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector,
                   std::uint32_t version, MemoryStream& dest);
// Reads a whole file, handing each record to the consumer.
void ScaleReadFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector, std::uint32_t version,
                   const RecordConsumer& consumer);

// Reads a whole file of which ScaleCountRecords gave `counted` records. A
// file that ends (an error status) before that many have come is a failure
// naming both numbers, unless the consumer asked to stop; records beyond the
// count (made on the scale meanwhile) are taken.
void ScaleReadCountedFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector, std::uint32_t version,
                          std::uint32_t counted, const RecordConsumer& consumer);

// Writes a file record by record, each acknowledged by the scale.
void ScaleWriteFile(TTCPClient& client, std::uint8_t file, std::uint32_t version,
                    const RecordSupplier& supplier);

// Sends a whole file image (from position 0 of the stream) as one block;
// the stream is left positioned at its end.
void ScaleWriteFileBlock(TTCPClient& client, std::uint8_t file, std::uint32_t version,
                         const MemoryStream& image);

// Offers each record number; the scale decides which bodies it wants.
// Returns how many it took (the records whose bodies were sent).
std::size_t ScaleMergeWriteFile(TTCPClient& client, std::uint8_t file, std::uint32_t version,
                         const RecordSupplier& supplier);

// A supplier that walks the record images of a file image in order (for
// sending a PC copy of a scale file); raises the read error on a cut image.
RecordSupplier fileImageSupplier(std::span<const std::uint8_t> fileImage);

// The scale's protocol version from record 1 of file 19 (first four body
// bytes, BCD), capped at the station's own; the station's own when the
// record is short or cannot be read (that failure is swallowed).
std::uint32_t readScaleProtocolVersion(TTCPClient& client);

}  // namespace steelyard::link
