#pragma once

// Ending the program: at once, with no further handler, no destructor and no
// event loop turn. Whatever must outlive the process (the audio capture, the
// sound device) is released by the caller first.

#include <functional>

namespace zumbo::shell {

// Flushes standard output and error and ends the process with `status`.
[[noreturn]] void endProcess(int status);

// How a window ends the program; tests pass one that records instead.
using ProgramEnd = std::function<void(int status)>;

} // namespace zumbo::shell
