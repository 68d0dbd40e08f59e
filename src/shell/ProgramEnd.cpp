#include "shell/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace zumbo::shell {

void endProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace zumbo::shell
