// What the data, record and value operations take from the file settings.
#pragma once

#include <cstdint>

#include "desfire/ev1/session.h"

namespace rdr {

// Members of an access set: the rights an operation may be granted by.
inline constexpr uint8_t kAccessRightRead = 1;
inline constexpr uint8_t kAccessRightWrite = 2;
inline constexpr uint8_t kAccessRightReadWrite = 4;

// The file's settings as the card sends them (type, comm, access (2), ...), in the session.
int32_t ReadFileSettings(DesfireSession& session, uint8_t fileNo, const uint8_t** settings,
                         size_t* length);

// The communication mode of an operation with `accessSet` on the file: commMode itself, or
// with RDR_DESFIRE_COMM_FROM_FILE the file's mode when the session's key holds one of the
// rights (plain when a right is free, or not held by the session's key).
int32_t ResolveCommMode(DesfireSession& session, uint8_t fileNo, uint8_t accessSet,
                        int32_t commMode, uint8_t* mode);

}  // namespace rdr
