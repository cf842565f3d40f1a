// The narrated demo session: a simulated reader started in this process, driven through the
// library's exports from probing to a firmware update, with a summary of every step.
#pragma once

namespace rdrtool {

// Runs the whole session, printing to stdout; the process exit code (0 when every step worked).
int RunDemo();

}  // namespace rdrtool
