/*
 * Maps a layout index to its name and channel count from a fixed table, and to a CLAP port type.
 * Indexes outside the table give a null name and zero channels.
 */
#include "clap/ClapChannelLayouts.h"

#include "clap/abi/ClapAbi.h"

namespace {

// The position in this table is the layout index, so inserting an entry shifts every later index.
// clapPortType also assumes that 0 is mono and 1 is stereo.
constexpr ClapChannelLayout kLayouts[kClapLayoutCount] = {
    {"Mono", 1},
    {"Stereo", 2},
    {"LCR", 3},
    {"Quadraphonic", 4},
    {"LCRS", 4},
    {"5.0", 5},
    {"5.1", 6},
    {"6.0", 6},
    {"6.1", 7},
    {"7.0 SDSS", 7},
    {"7.0 DTS", 7},
    {"7.1 SDSS", 8},
    {"7.1 DTS", 8},
    {"9.0.4 ITU", 13},
    {"9.1.4 ITU", 14},
    {"9.0.6 ITU", 15},
    {"9.1.6 ITU", 16},
    {"5.1.2 Dolby Atmos", 8},
    {"5.1.4 Dolby Atmos", 10},
    {"7.0.2 Dolby Atmos", 9},
    {"7.1.2 Dolby Atmos", 10},
    {"7.0.4 Dolby Atmos", 11},
    {"7.1.4 Dolby Atmos", 12},
    {"7.0.6 Dolby Atmos", 13},
    {"7.1.6 Dolby Atmos", 14},
    {"9.0.4 Dolby Atmos", 13},
    {"9.1.4 Dolby Atmos", 14},
    {"9.0.6 Dolby Atmos", 15},
    {"9.1.6 Dolby Atmos", 16},
};

} // namespace

ClapChannelLayout clapChannelLayout(int layout) {
    if (layout < 0 || layout >= kClapLayoutCount) return ClapChannelLayout{nullptr, 0};
    return kLayouts[layout];
}

// There is no range check, so every index other than 0 and 1, including negative or out-of-range
// ones, gets the surround type.
const char* clapPortType(int layout) {
    if (layout == 0) return CLAP_PORT_MONO;
    if (layout == 1) return CLAP_PORT_STEREO;
    return CLAP_PORT_SURROUND;
}
