// Data in the file's communication mode, both ways.
//
//   plain       data
//   MACed       data  MAC(4)                  MAC over the data padded with zeros
//   enciphered  [data  CRC(2)  zeros]         CRC_A of the data, low byte first; the
//                                             brackets padded to whole blocks and chained
#pragma once

#include <optional>
#include <span>

#include "desfire_access.h"

namespace rdrsim {

// What the card sends for `data`.
Bytes Protect(CommMode mode, const DesfireKey& sessionKey, std::span<const uint8_t> data);

// How many bytes the host sends for `length` bytes of data.
size_t ProtectedSize(CommMode mode, size_t length);

// The `length` bytes of data in what the host sent; nothing when the MAC, the CRC or the
// padding is wrong, or the size does not fit.
std::optional<Bytes> Unprotect(CommMode mode, const DesfireKey& sessionKey,
                               std::span<const uint8_t> received, size_t length);

// A key-management cryptogram from the host: recovered in send mode, its plain bytes
// (`length` of them, then their CRC and zero padding) checked as above.
std::optional<Bytes> Decipher(const DesfireKey& sessionKey, std::span<const uint8_t> cryptogram,
                              size_t length);

}  // namespace rdrsim
