// The tool's exit codes: scripts tell a missing reader from a refusal and from a typing error.
#pragma once

namespace rdrtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoReader = 1;  // the port cannot be opened or no reader answered
inline constexpr int kExitUsage = 2;     // bad arguments
inline constexpr int kExitRefused = 3;   // the reader, card or bootloader answered with an error

inline constexpr const char kExitCodesHelp[] =
    "Exit codes: 0 only when every step succeeded; 1 no reader or a port problem (no such\n"
    "port, permission denied, in use, not a serial port, nothing answered); 2 usage error;\n"
    "3 refused (the reader, card or bootloader answered with an error, or not at all after\n"
    "opening).\n"
    "\n"
    "With --json, stdout holds exactly one JSON document in every case (watch: one a line,\n"
    "the last one with \"ok\"): \"ok\" (true only with exit code 0), the command's members\n"
    "(the same on failure as on success, null where nothing came), and \"error\": null, or\n"
    "{\"code\": a stable word such as no_such_port, permission_denied, in_use,\n"
    "not_a_serial_port, no_answer, usage, refused, card_error; \"message\": the text also\n"
    "written to stderr}. Bytes are upper-case hex digits in both wire protocols.\n"
    "\n"
    "PORT is a device under /dev (ttyUSB0, pts/3) or, used as it is, a path (/dev/ttyUSB0,\n"
    "./rdr0) or a name that exists in the current directory; optionally with its settings:\n"
    "PORT:BAUD or PORT:BAUD:PROTOCOL (/dev/ttyUSB0:115200:binary). RDR_PORT names the\n"
    "port when none is given. The settings found for a port are kept in\n"
    "$XDG_CACHE_HOME/rdr/ports (~/.cache/rdr/ports) and tried first next time; --no-cache\n"
    "neither reads nor writes it. Probing shows its progress on stderr when that is a\n"
    "terminal.";

}  // namespace rdrtool
