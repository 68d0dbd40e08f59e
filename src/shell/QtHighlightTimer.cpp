#include "shell/QtHighlightTimer.h"

namespace zumbo::shell {

void QtHighlightTimer::setInterval(int ms)
{
    m_interval = ms;
    // A zero interval would make a QTimer fire on every loop turn; here it
    // means stopped.
    if (ms == 0) {
        timer.stop();
    } else {
        timer.start(ms);
    }
}

} // namespace zumbo::shell
