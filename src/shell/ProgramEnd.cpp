#include "shell/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace zumbo::shell {

void endProcess(int status)
{
    // Our own output only: flushing every stream would wait on one that a
    // stuck thread holds locked (the audio output's, when the sound server
    // hangs).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace zumbo::shell
