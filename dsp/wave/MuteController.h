#pragma once

namespace wave {

// Tells a volume stage that its signal is silenced (an envelope generator at rest), so the
// stage can output exact silence without pulling its input. Queried on the audio thread.
class MuteController {
public:
    virtual ~MuteController() = default;
    virtual bool isMuted() = 0;
};

} // namespace wave
