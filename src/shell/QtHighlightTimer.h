#pragma once

// The pads' highlight timer: a QTimer behind the dispatcher's Interval; 0 stops it.

#include "banks/HighlightTimer.h"

#include <QTimer>

namespace zumbo::shell {

class QtHighlightTimer final : public banks::HighlightTimer
{
public:
    void setInterval(int ms) override;
    int interval() const override { return m_interval; }

    QTimer timer;

private:
    int m_interval = 0;
};

} // namespace zumbo::shell
