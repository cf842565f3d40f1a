// Who may do what: file access rights and the communication mode they give, and the master
// key rules of the key settings.
#pragma once

#include <initializer_list>

#include "desfire_session.h"

namespace rdrsim {

enum class CommMode { kPlain, kMaced, kEnciphered };

// 1 MACed, 3 enciphered; 0 and 2 plain.
CommMode ModeOf(uint8_t comm);

struct Grant {
  DesfireStatus status = DesfireStatus::kOk;
  CommMode mode = CommMode::kPlain;
};

// Any of `rights` allows the operation. Granted by the authenticated key: the file's mode;
// granted only because a right is free: plain. None of them can ever be used: permission
// denied; no authentication: authentication error; the wrong key: permission denied.
Grant CheckAccess(const DesfireContext& ctx, const DesfireFile& file,
                  std::initializer_list<Right> rights);

// Operations that the key settings free with `freeBit`, else that need the master key.
DesfireStatus CheckMasterOrFree(DesfireContext& ctx, uint8_t freeBit);

}  // namespace rdrsim
