// platform/process_spawn.h - starting a helper program (the desktop's opener)
// without a shell and without waiting for it.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// Starts program, looked up in PATH, with args as its arguments exactly (each
// one a single argument, never read by a shell). Standard input is /dev/null;
// the signal mask and SIGPIPE are reset for the child, and every descriptor
// above 2 is closed in it. Does not wait: a detached thread reaps exactly this
// child and no other. False when the program cannot be started. Throws std::system_error when no thread can be
// started (then nothing was started either).
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace qv::platform
