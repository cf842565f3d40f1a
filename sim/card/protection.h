// Data in a communication mode under the session's authentication: the first generation's
// MAC and CRC16 (desfire_secure.h) after 0x0A, EV1's CMAC and CRC32 (ev1_channel.h) after
// 0x1A or 0xAA. The handlers call these and never ask which authentication it was.
#pragma once

#include <optional>
#include <span>

#include "desfire_access.h"

namespace rdrsim {

// What the card sends for `data`. Under EV1 plain and MACed data leave as they are: the CMAC
// follows the whole answer.
Bytes Protect(DesfireContext& ctx, CommMode mode, std::span<const uint8_t> data);
size_t ProtectedSize(DesfireContext& ctx, CommMode mode, size_t length);
std::optional<Bytes> Unprotect(DesfireContext& ctx, CommMode mode,
                               std::span<const uint8_t> received, size_t length);
// A key-management cryptogram: `length` bytes of plaintext behind it.
std::optional<Bytes> Decipher(DesfireContext& ctx, std::span<const uint8_t> cryptogram,
                              size_t length);

}  // namespace rdrsim
