// The commands every simulated reader answers, whatever its model.
#pragma once

#include "command_table.h"

namespace rdrsim {

CommandTable BuiltinCommands();
// The firmware's answer to a command it does not know.
Reply UnknownCommandReply(Protocol protocol);

}  // namespace rdrsim
