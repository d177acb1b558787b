#pragma once

class PresetEntry;

// Told which preset the user chose in a preset menu (the editor loads it; a component handler
// loads it into its component). UI thread.
class PresetListener {
public:
    virtual ~PresetListener() = default;
    virtual void presetChosen(const PresetEntry& entry) = 0;
};
