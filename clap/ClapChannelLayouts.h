#pragma once

#include <cstdint>

// The channel layouts a CLAP instance can run in, by layout index: 0 "Mono", 1 "Stereo", then
// the surround and immersive layouts up to 28. Which of them an instance offers depends on its
// identity flags.
struct ClapChannelLayout {
    const char* name;
    std::uint32_t channels;
};

inline constexpr int kClapLayoutCount = 29;

// Null name and 0 channels outside 0..28.
ClapChannelLayout clapChannelLayout(int layout);
// "mono" for layout 0, "stereo" for 1, "surround" for the others.
const char* clapPortType(int layout);
