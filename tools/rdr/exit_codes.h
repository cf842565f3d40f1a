// The tool's exit codes: scripts tell a missing reader from a refusal and from a typing error.
#pragma once

namespace rdrtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoReader = 1;  // the port cannot be opened or no reader answered
inline constexpr int kExitUsage = 2;     // bad arguments
inline constexpr int kExitRefused = 3;   // the reader, card or bootloader answered with an error

inline constexpr const char kExitCodesHelp[] =
    "Exit codes: 0 success, 1 no reader (the port cannot be opened or nothing answered),\n"
    "2 usage error, 3 refused (the reader, card or bootloader answered with an error, or\n"
    "not at all after opening).";

}  // namespace rdrtool
