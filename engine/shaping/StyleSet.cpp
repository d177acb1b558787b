/*
 * Shares one StyleSet per process: the first acquire builds it, and the release that brings the
 * user count back to zero deletes it. The count and the current pointer change only under one
 * mutex, so acquire and release may run on any thread.
 */
#include "engine/shaping/StyleSet.h"

#include <mutex>

namespace {

// A function-local static is built on first use, so the mutex exists before any acquire or release
// needs it.
std::mutex& setLock() {
    static std::mutex lock;
    return lock;
}

StyleSet* currentSet = nullptr;
std::int32_t users = 0;

} // namespace

StyleSet::StyleSet()
    : styles{new CleanTubeStyle(),    new WarmTubeStyle(),      new BrokenTubeStyle(),  new CleanTapeStyle(),
             new WarmTapeStyle(),     new OldTapeStyle(),       new SmoothAmpStyle(),   new CrunchyAmpStyle(),
             new LeadAmpStyle(),      new ScreamingAmpStyle(),  new PowerAmpStyle(),    new GentleSaturationStyle(),
             new HeavySaturationStyle(), new SmudgeStyle(),     new RectifyStyle(),     new DestroyStyle()},
      cabinets{new CabinetSpeaker1Style(), new CabinetSpeaker2Style(), new CabinetSpeaker3Style(),
               new CabinetSpeaker4Style()} {}

StyleSet::~StyleSet() {
    for (const CabinetStyle* c : cabinets) delete c;
    for (const DistortionStyle* s : styles) delete s;
}

const CabinetStyle* StyleSet::cabinetOf(std::int32_t type) const {
    switch (type) {
    case SmoothAmp:
    case LeadAmp: return cabinets[0];
    case CrunchyAmp: return cabinets[1];
    case ScreamingAmp: return cabinets[2];
    case PowerAmp: return cabinets[3];
    // Styles without an amp cabinet get null; Smooth Amp and Lead Amp share cabinets[0].
    default: return nullptr;
    }
}

const StyleSet& StyleSet::acquire() {
    std::lock_guard<std::mutex> guard(setLock());
    // The post-increment sees the old count, so only the 0 → 1 step builds a set.
    if (users++ == 0) currentSet = new StyleSet();
    return *currentSet;
}

void StyleSet::release() {
    StyleSet* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(setLock());
        if (users == 0) return;
        if (--users == 0) {
            doomed = currentSet;
            currentSet = nullptr;
        }
    }
    // Deleting after the lock is dropped keeps the style destructors out of the critical section.
    delete doomed;
}

std::int32_t StyleSet::userCount() {
    std::lock_guard<std::mutex> guard(setLock());
    return users;
}
