#include "gui/FramePacing.h"

#include <cmath>

namespace gui {

double nominalFramePeriod(int accelerationMode) {
    switch (accelerationMode & 0xF) {
    case 2:
        return 33.333336;
    case 3:
        return 50.0;
    default:
        return 16.666668;
    }
}

FramePacing framePacing(int accelerationMode, double refreshPeriod) {
    FramePacing p;
    p.nominalPeriod = nominalFramePeriod(accelerationMode);
    if (refreshPeriod > 0.0 && std::isfinite(refreshPeriod)) {
        // A refresh period far below a frame would ask for an absurd skip; none is above 60.
        while (p.skip < 60 && p.nominalPeriod > (p.skip + 1.5) * refreshPeriod) ++p.skip;
        p.period = refreshPeriod;
        p.blankAligned = true;
    } else {
        p.period = p.nominalPeriod;
    }
    if (p.period >= 15.0) {
        p.margin = 6.0;
        p.minimumSleep = 5.0;
    } else {
        p.margin = 0.0;
        p.minimumSleep = 1.0;
    }
    return p;
}

} // namespace gui
