/*
 * Draws a multiband crossover display over a spectrum analyser and turns pointer and wheel input
 * into band parameter gestures. rebuildBandControls finds where each parameter kind sits in band
 * 0's set and creates a hover target, split button and solo/mute pair per set. updateBandGeometry
 * copies parameter values into BandEntry pixels (right edge, levelY, 0..255 drive), and
 * placeBandControls positions the children from them. The pointer handlers move mouseMode from a
 * Pressed state into DragLevel, DragCrossovers or RubberBand and send gestures 0, 1 and 2 to the
 * editor. step feeds the presenter under the spectrum lock, updateColumns turns its dB levels into
 * bar pixels with a peak hold, and paint draws the result.
 */
#include "editor/product/TorvexDisplay.h"

#include <algorithm>
#include <cmath>

#include "dsp/SpectrumSource.h"
#include "editor/GenericPluginInterfaceBase.h"
#include "editor/modulation/ModulationIndicators.h"
#include "gui/Animation.h"
#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/ParameterSets.h"

namespace {

// Never more entries than this; the vector is reserved once so that the animations that hold
// the address of an entry's alpha never see it move.
constexpr std::size_t kMaxEntries = 32;
// Smallest change in the selection centre that updateSelectionCenter treats as a move and reports
// through centerChanged.
constexpr float kCentreTolerance = 1.1920929e-7f;

// A clamp that accepts its bounds in either order (a display shorter than its level range, or
// neighbours that already sit closer than the minimum band width).
template <class T>
T clampBetween(T value, T a, T b) {
    // std::clamp requires its low bound not to exceed its high bound, so the bounds are ordered
    // first. For example, clampBetween(5, 10, 0) clamps to 0..10 and gives 5.
    return std::clamp(value, std::min(a, b), std::max(a, b));
}

// Truncates toward zero: 3.7 gives 3 and -3.7 gives -3. NaN and infinities give 0, so a non-finite
// float is never converted to int.
int truncated(float v) { return std::isfinite(v) ? static_cast<int>(v) : 0; }

} // namespace

// ---- AddBandButton ----

AddBandButton::AddBandButton(gui::UserInterface* ui, TorvexDisplay* display) : gui::Button(ui, nullptr), display(display) {}

// Passes pointer movement over the button on to the display in display coordinates, so the display
// keeps updating hover, the button's own position and the solo/mute fades while the pointer is on
// the button.
void AddBandButton::mouseMoved(gui::Point point, int flags) {
    // The base handler may delete this button, so alive() is checked before any member is read.
    Watch self(this);
    gui::Button::mouseMoved(point, flags);
    if (!self.alive() || display == nullptr) return;
    const gui::Rect f = frame.get();
    display->mouseMoved(gui::Point(point.x + f.left, point.y + f.top), flags);
}

// ---- SplitButton ----

TorvexDisplay::SplitButton::SplitButton(gui::UserInterface* ui, TorvexDisplay* display, int band, gui::Button::Style* style)
    : gui::Button(ui, style), band(band), display(display) {}

// Starts a crossover drag. The display records which split is dragged, resets the shared dragTotal
// and stores the button's centre pixel in pressRight; mouseMoved measures every later position
// from that centre, not from the previous pixel.
void TorvexDisplay::SplitButton::mouseDown(int button, gui::Point point, int flags) {
    const gui::Rect f = frame.get();
    if (button == gui::LeftButton && band >= 0 && band < static_cast<int>(display->entries.size())) {
        display->draggedSplit = band;
        display->dragTotal = 0.0f;
        display->entries[static_cast<std::size_t>(band)].pressRight = truncated((f.left + f.right) / 2.0f);
    }
    // The last pointer position is kept in display coordinates because the button itself moves
    // during the drag, and local coordinates would shift with it.
    lastX = point.x + f.left;
    lastY = point.y + f.top;
    gui::Button::mouseDown(button, point, flags);
}

// Only the split that mouseDown marked as dragged follows the pointer. The last band has no upper
// crossover, so its split never moves. Every other case gets the plain button behaviour.
void TorvexDisplay::SplitButton::mouseMoved(gui::Point point, int flags) {
    const int n = static_cast<int>(display->entries.size());
    if (display->draggedSplit != band || band >= n - 1) {
        gui::Button::mouseMoved(point, flags);
        return;
    }
    const gui::Rect f = frame.get();
    const float x = point.x + f.left;
    float dx = x - lastX;
    // Shift scales each move by a tenth for fine positioning.
    if ((flags & gui::InputFlags::Shift) != 0) dx *= 0.1f;
    lastX = x;
    lastY = point.y + f.top;
    // The unrounded total is accumulated, so fine moves add up. Ten moves of 0.3 px reach 3 px,
    // while truncating each move would leave the crossover where it was.
    display->dragTotal += dx;
    auto& entries = display->entries;
    TorvexDisplay::BandEntry& entry = entries[static_cast<std::size_t>(band)];
    const int previous = band > 0 ? entries[static_cast<std::size_t>(band - 1)].right : 0;
    const int next = entries[static_cast<std::size_t>(band + 1)].right;
    // Neighbours already closer than the minimum width hold the crossover where it started
    // instead of pushing it past them.
    const int lower = std::min(previous + kMinimumBandWidth, entry.pressRight);
    const int upper = std::max(next - kMinimumBandWidth, entry.pressRight);
    // The crossover is the pressed centre plus the total, clamped between the neighbours. For
    // example, with pressRight 200, next 300 and a total of +150, right stops at 300 -
    // kMinimumBandWidth.
    const int right = std::clamp(truncated(static_cast<float>(entry.pressRight) + display->dragTotal), lower, upper);
    // Band i's right edge is also band i + 1's left edge, so both bands are re-placed. The
    // selection centre follows the moved handles.
    if (right != entry.right) {
        entry.right = right;
        display->placeBandControls(band);
        display->placeBandControls(band + 1);
        display->updateSelectionCenter();
    }
    // The value follows the centre pixel; the binding turns it into the crossover frequency.
    const gui::Rect placed = frame.get();
    const int centre = truncated((placed.left + placed.right) / 2.0f);
    if (gestureActive) gesture(1, centre - runningValue);
}

void TorvexDisplay::SplitButton::mouseUp(int button, gui::Point point, int flags) {
    // Clearing draggedSplit lets updateBandGeometry write this entry's right edge from the
    // parameter again.
    if (display->draggedSplit == band) display->draggedSplit = -1;
    gui::Button::mouseUp(button, point, flags);
}

// ---- BandHoverTarget ----

TorvexDisplay::BandHoverTarget::BandHoverTarget(gui::UserInterface* ui, TorvexDisplay* display, int band)
    : gui::Control(ui), display(display), band(band) {
    hitThreshold = 255;
}

// Phases 3 and 4 switch hitThreshold to 0 and back to 255. Phase 2 makes this band current only if
// it is still within bandCount, because the bands can shrink after the target was created.
void TorvexDisplay::BandHoverTarget::dragNotification(int phase) {
    if (phase == 3) {
        hitThreshold = 0;
    } else if (phase == 4) {
        hitThreshold = 255;
    } else if (phase == 2) {
        if (band < display->bandCount()) display->currentBand = band;
    }
    gui::Control::dragNotification(phase);
}

// Draws the band's handle images in this target's own coordinates by subtracting its frame origin
// from the handle rectangle, which is in display coordinates. Nothing is drawn below two bands, as
// in TorvexDisplay::paint.
void TorvexDisplay::BandHoverTarget::paintInOverlay(gui::Canvas& canvas, int state) {
    const int n = display->bandCount();
    if (n < 2 || band >= n) return;
    const gui::Rect f = frame.get();
    const gui::Rect h = display->entries[static_cast<std::size_t>(band)].handle;
    const gui::Rect local(h.left - f.left, h.top - f.top, h.right - f.left, h.bottom - f.top);
    auto draw = [&](int which) {
        gui::Bitmap* b = display->image(which);
        if (b != nullptr && b->pixels() != nullptr) canvas.drawBitmap(b, local, gui::Point(), 255);
    };
    draw(ButtonBandLevelNormal);
    // The selected and state-2 layers are drawn over the normal image.
    if (display->currentBand.get() == band) draw(ButtonBandLevelSelected);
    if (state == 2) draw(ButtonBandLevelActive);
}

// ---- TorvexDisplay ----

TorvexDisplay::TorvexDisplay(GenericPluginInterfaceBase* editor, SpectrumSource* spectrum, ModulationIndicatorManager* indicators)
    : LevelDisplay(editor->getUserInterface(), editor->getAnimator()),
      presenter(spectrum, editor->getUserInterface()->createStopwatch()), indicatorManager(indicators), editor_(editor),
      spectrum_(spectrum),
      stopwatch_(editor->getUserInterface()->createStopwatch()) {
    // Reserved once, so that later resizes up to the cap never move the entries that animations
    // point into.
    entries.reserve(kMaxEntries);
    gui::UserInterface* ui = editor->getUserInterface();
    for (auto& b : images_) b = std::make_unique<gui::Bitmap>(&ui->deviceBacking());
    addBandButton = new AddBandButton(ui, this);
    addBandButton->setParent(this);
    addBandButton->animator = editor->getAnimator();
    // Hidden until mouseMoved finds room for a new band under the pointer.
    addBandButton->alpha = 0;
    addBandButton->clickedEvent.setHandlerFunc([this](void*) { addBand(); });
    // Slower rise and fall than the presenter's defaults of 0.025 s and 2 s.
    presenter.riseTime = 0.1f;
    presenter.fallTime = 3.0f;
    // Raised to 1 by the limit: no smoothing across columns.
    presenter.smoothingWidth = 0;
}

// Cancels this display's animations and releases the shared value display if it is listening here.
// Then each child it created is deleted, but only if that child is still alive.
TorvexDisplay::~TorvexDisplay() {
    if (gui::Animator* a = animator()) a->removeControl(this);
    if (ParameterValueDisplay* shown = ownValueDisplay()) {
        shown->listener = nullptr;
        shown->requestHide();
    }
    for (std::size_t i = 0; i < bandControls.size(); ++i) {
        BandControls& c = bandControls[i];
        if (c.split != nullptr) {
            Watch alive(c.split);
            if (alive.alive()) {
                // The crossover is unassigned before the split is deleted, so the editor keeps no
                // binding to a destroyed control.
                if (AbstractPluginParameter* p = bandParameter(static_cast<int>(i), CrossoverKind))
                    editor_->assignControl(p, nullptr, -1);
                delete c.split;
            }
        }
        for (gui::Control* b : {static_cast<gui::Control*>(c.solo), static_cast<gui::Control*>(c.mute)}) {
            Watch alive(b);
            if (alive.alive()) delete b;
        }
    }
    for (BandHoverTarget* t : hoverTargets) {
        Watch alive(t);
        if (alive.alive()) delete t;
    }
    Watch add(addBandButton);
    if (add.alive()) delete addBandButton;
}

// Loads every image named in kImageNames. A load that throws leaves that bitmap at zero size, and
// the drawing code then skips it because it has no pixels.
void TorvexDisplay::loadImages() {
    for (int i = 0; i < ImageCount; ++i) {
        try {
            images_[static_cast<std::size_t>(i)]->loadResource(kImageNames[i]);
        } catch (...) {
            // A missing image draws nothing.
            images_[static_cast<std::size_t>(i)]->setSize(0.0f, 0.0f);
        }
    }
}

// Returns band `band`'s parameter of a kind, using the same offset for every band. That offset was
// measured in band 0's layout by rebuildBandControls. An offset past the band's own set continues
// into the extensions in order, so with 5 own parameters, offset 6 is index 1 of the first
// extension. A missing list, kind, set or offset gives null.
AbstractPluginParameter* TorvexDisplay::bandParameter(int band, int kind) const {
    if (bandList == nullptr || kind < 0 || kind > StateKind) return nullptr;
    int offset = offsets[static_cast<std::size_t>(kind)];
    if (offset < 0) return nullptr;
    PluginParameterSet* set = bandList->getSet(band);
    if (set == nullptr) return nullptr;
    if (offset < set->getNumParameters()) return set->getParameter(offset);
    // Parameters kept beside the band's set (its State) follow in the extensions.
    offset -= set->getNumParameters();
    for (AbstractParameterSetArray* extension : bandList->extensions) {
        PluginParameterSet* extra = extension != nullptr ? extension->getSet(band) : nullptr;
        if (extra == nullptr) continue;
        if (offset < extra->getNumParameters()) return extra->getParameter(offset);
        offset -= extra->getNumParameters();
    }
    return nullptr;
}

BandSoloMuteButton* TorvexDisplay::soloMuteButton(int band, int kind) {
    if (band < 0 || band >= static_cast<int>(bandControls.size())) return nullptr;
    // Any kind other than Solo returns the mute button.
    return kind == BandSoloMuteButton::Solo ? bandControls[static_cast<std::size_t>(band)].solo
                                            : bandControls[static_cast<std::size_t>(band)].mute;
}

void TorvexDisplay::rebuildBandControls(AbstractParameterSetList* bands, AbstractPluginParameter* crossover,
                                        AbstractPluginParameter* drive, AbstractPluginParameter* level,
                                        AbstractPluginParameter* state) {
    // The list is recorded even when it is null, so bandParameter then returns null for every
    // band.
    bandList = bands;
    if (bandList == nullptr) return;
    // Offsets within band 1's set, or past its end into the extensions.
    PluginParameterSet* first = bandList->getSet(0);
    AbstractPluginParameter* kinds[4] = {crossover, drive, level, state};
    // For each of the four kinds, the search looks in band 0's own parameters first and then in
    // the extensions. A kind that is absent, or a null parameter, keeps offset -1.
    for (int k = 0; k < 4; ++k) {
        offsets[static_cast<std::size_t>(k)] = -1;
        if (first == nullptr || kinds[k] == nullptr) continue;
        const auto& own = first->parameters;
        auto at = std::find(own.begin(), own.end(), kinds[k]);
        if (at != own.end()) {
            offsets[static_cast<std::size_t>(k)] = static_cast<int>(at - own.begin());
            continue;
        }
        // Extension offsets count on from the end of the own set. With 6 own parameters, a first
        // extension of 2 and a match at index 1 of the second extension, the offset is 6 + 2 + 1 =
        // 9, and bandParameter removes the same counts again.
        int base = first->getNumParameters();
        for (AbstractParameterSetArray* extension : bandList->extensions) {
            PluginParameterSet* extra = extension != nullptr ? extension->getSet(0) : nullptr;
            if (extra == nullptr) continue;
            auto found = std::find(extra->parameters.begin(), extra->parameters.end(), kinds[k]);
            if (found != extra->parameters.end()) {
                offsets[static_cast<std::size_t>(k)] = base + static_cast<int>(found - extra->parameters.begin());
                break;
            }
            base += extra->getNumParameters();
        }
    }
    gui::UserInterface* ui = userInterface();
    // Controls are made for at most kMaxEntries sets, which matches the reserved capacity of
    // entries.
    const int sets = std::min(bandList->getNumSets(), static_cast<int>(kMaxEntries));
    for (int i = 0; i < sets; ++i) {
        auto* target = new BandHoverTarget(ui, this, i);
        target->setParent(this);
        hoverTargets.push_back(target);
        if (indicatorManager != nullptr) {
            // Band i uses kTargetsPerBand consecutive modulation targets starting at
            // kFirstBandTarget + kTargetsPerBand * i, and the split is assigned under the first of
            // them.
            if (ModulationIndicator* indicator = indicatorManager->addIndicator(target, kFirstBandTarget + kTargetsPerBand * i, kTargetsPerBand)) {
                indicator->horizontalAlignment = gui::AlignCenter;
                indicator->offset = gui::Point(-20.0f, 10.0f);
            }
        }
        BandControls controls;
        controls.split = new SplitButton(ui, this, i, splitStyle);
        // Hidden until syncEntryCount shows it for every band except the last.
        controls.split->visible = false;
        controls.split->setParent(this);
        controls.split->animator = editor_->getAnimator();
        if (AbstractPluginParameter* p = bandParameter(i, CrossoverKind))
            editor_->assignControl(p, controls.split, kFirstBandTarget + kTargetsPerBand * i);
        editor_->attachControlHandlers(controls.split);
        bandControls.push_back(controls);
        // The buttons read their State's help text through the controls just recorded.
        bandControls.back().solo = new BandSoloMuteButton(ui, this, i, BandSoloMuteButton::Solo, soloStyle);
        bandControls.back().solo->setParent(this);
        bandControls.back().mute = new BandSoloMuteButton(ui, this, i, BandSoloMuteButton::Mute, muteStyle);
        bandControls.back().mute->setParent(this);
        bandControls.back().solo->visible = false;
        bandControls.back().mute->visible = false;
    }
    // The split ranges are set in pixels first, then every band is placed from the current
    // parameter values.
    updateSplitRanges();
    updateBandGeometry(-1);
}

// ---- mapping ----

int TorvexDisplay::crossoverToPixel(float c) const {
    // Maps linearly from the log-frequency range onto pixels 0 to width - 1. With a range of 4 to
    // 14 and a width of 501, c = 9 gives 250. An empty range gives 0.
    const float range = maxLogFrequency.get() - minLogFrequency.get();
    if (range == 0.0f) return 0;
    return truncated((c - minLogFrequency.get()) * (localRect().width() - 1.0f) / range);
}

float TorvexDisplay::pixelToCrossover(float x) const {
    // Inverse of crossoverToPixel. A display width of 1 or less, or NaN, gives the minimum.
    const float span = localRect().width() - 1.0f;
    if (!(span > 0.0f)) return minLogFrequency.get();
    return x * (maxLogFrequency.get() - minLogFrequency.get()) / span + minLogFrequency.get();
}

// Maps the Level range of band 0 onto levelBottom..levelTop, so the minimum lands at levelBottom.
// With a range of -24..24, bottom 200 and top 40, v = 0 gives 24 * -160 / 48 + 200 = 120. A
// missing parameter or an empty range gives levelBottom.
int TorvexDisplay::levelToPixel(float v) const {
    const AbstractPluginParameter* level = bandParameter(0, LevelKind);
    if (level == nullptr) return levelBottom.get();
    const float lo = level->getMinimum();
    const float hi = level->getMaximum();
    if (hi == lo) return levelBottom.get();
    return truncated((clampBetween(v, lo, hi) - lo) * static_cast<float>(levelTop.get() - levelBottom.get()) / (hi - lo) +
                     static_cast<float>(levelBottom.get()));
}

// Inverse of levelToPixel, with y clamped between top and bottom. With the same numbers, y = 120
// gives 80 * -48 / 160 + 24 = 0. Equal top and bottom give the maximum.
float TorvexDisplay::pixelToLevel(float y) const {
    const AbstractPluginParameter* level = bandParameter(0, LevelKind);
    if (level == nullptr) return 0.0f;
    const float lo = level->getMinimum();
    const float hi = level->getMaximum();
    const float top = static_cast<float>(levelTop.get());
    const float bottom = static_cast<float>(levelBottom.get());
    if (bottom == top) return hi;
    return (clampBetween(y, top, bottom) - top) * (lo - hi) / (bottom - top) + hi;
}

// Turns the 0..255 drive accumulator into the 0..1 value sent with drive gestures.
float TorvexDisplay::driveValue(const BandEntry& entry) const { return std::clamp(entry.driveAccumulator, 0.0f, 255.0f) / 255.0f; }

// ---- geometry ----

void TorvexDisplay::updateSplitRanges() {
    // Runs only once every set has its controls. Each split's minimum, maximum and default (the
    // maximum) are set in pixels from its crossover's limits, and the editor is asked to refresh
    // the control under the new range.
    if (bandList == nullptr || static_cast<int>(bandControls.size()) != bandList->getNumSets()) return;
    for (std::size_t i = 0; i < bandControls.size(); ++i) {
        SplitButton* split = bandControls[i].split;
        AbstractPluginParameter* p = bandParameter(static_cast<int>(i), CrossoverKind);
        if (split == nullptr || p == nullptr) continue;
        const int lo = crossoverToPixel(p->getMinimum());
        const int hi = crossoverToPixel(p->getMaximum());
        split->minimum = lo;
        split->maximum = hi;
        split->defaultValue = hi;
        editor_->refreshControl(p->index);
    }
}

// Entries about to be removed are deselected and their alpha animations cancelled before resize,
// because those animations point into the entries. Hover and value-display indices past the new
// count are dropped.
void TorvexDisplay::syncEntryCount(int n) {
    UpdateGuard guard(this);
    gui::Animator* a = animator();
    for (std::size_t i = static_cast<std::size_t>(n); i < entries.size(); ++i) {
        setBandSelected(static_cast<int>(i), false);
        if (a != nullptr) {
            a->cancel(&entries[i].selectionAlpha);
            a->cancel(&entries[i].hoverAlpha);
        }
    }
    if (hoveredHandle >= n) hoveredHandle = -1;
    if (valueDisplayBand >= n) valueDisplayBand = -1;
    entries.resize(static_cast<std::size_t>(n));
    // currentBand is clamped into the new count; with no entries it is left as it is.
    if (n > 0) currentBand = std::clamp(currentBand.get(), 0, n - 1);
    invalidate(localRect());
    for (std::size_t k = 0; k < bandControls.size(); ++k) {
        const int i = static_cast<int>(k);
        // The last band has no upper crossover, so it has no split. Solo and mute appear only when
        // there are at least two bands.
        if (bandControls[k].split != nullptr) bandControls[k].split->visible = i < n - 1;
        if (bandControls[k].solo != nullptr) bandControls[k].solo->visible = n > 1 && i < n;
        if (bandControls[k].mute != nullptr) bandControls[k].mute->visible = n > 1 && i < n;
    }
}

// Copies parameter values into the entries' pixels. p is the index of the changed parameter, or -1
// to refresh everything. Nothing happens during a press or drag, so values echoed back by the host
// cannot overwrite the pixels the pointer is setting.
void TorvexDisplay::updateBandGeometry(int p) {
    if (bandList == nullptr || mouseMode != Idle) return;
    // The active set count is capped by the number of sets and by kMaxEntries.
    const int n = std::clamp(bandList->getNumActiveSets(), 0, std::min(bandList->getNumSets(), static_cast<int>(kMaxEntries)));
    // Parameters outside the list are ignored unless one of them is a band's State.
    if (p != -1 && !bandList->containsParameter(p)) {
        bool state = false;
        for (int i = 0; i < n && !state; ++i) {
            const AbstractPluginParameter* s = bandParameter(i, StateKind);
            state = s != nullptr && s->index == p;
        }
        if (!state) return;
    }
    if (n != static_cast<int>(entries.size())) {
        syncEntryCount(n);
        // A change in band count refreshes every band, not just the parameter that changed.
        p = -1;
    }
    bool placedAny = false;
    const int width = truncated(localRect().width());
    for (int j = 0; j < n; ++j) {
        BandEntry& e = entries[static_cast<std::size_t>(j)];
        const AbstractPluginParameter* crossover = bandParameter(j, CrossoverKind);
        const AbstractPluginParameter* below = bandParameter(std::max(j - 1, 0), CrossoverKind);
        const AbstractPluginParameter* level = bandParameter(j, LevelKind);
        const AbstractPluginParameter* drive = bandParameter(j, DriveKind);
        const bool crossoverHit = crossover != nullptr && p == crossover->index;
        const bool levelHit = level != nullptr && p == level->index;
        // The crossover being dragged by its handle belongs to the pointer.
        if ((p == -1 || crossoverHit) && draggedSplit != j)
            e.right = j < n - 1 && crossover != nullptr ? crossoverToPixel(crossover->getValue()) : width;
        if ((p == -1 || levelHit) && level != nullptr) e.levelY = levelToPixel(level->getValue());
        // A band's controls depend on its own crossover and level and on the crossover below it,
        // which is its left edge.
        if (p == -1 || crossoverHit || levelHit || (below != nullptr && p == below->index)) {
            placeBandControls(j);
            placedAny = true;
        }
        if ((p == -1 || (drive != nullptr && p == drive->index)) && drive != nullptr) {
            const float lo = drive->getMinimum();
            const float hi = drive->getMaximum();
            // Drive becomes 0..255 across its range. With a range of 0..24, 6 gives 63 (63.75
            // truncated), and an empty range gives 0. Repainting happens only when the value
            // changes.
            const int d = hi != lo ? truncated((drive->getValue() - lo) * 255.0f / (hi - lo)) : 0;
            if (d != e.drive) {
                e.drive = d;
                invalidate(localRect());
            }
        }
    }
    // The solo/mute fades are recomputed only when the buttons' shared update reports a change.
    if (BandSoloMuteButton::Display::update(p)) updateSoloMuteAlpha();
    if (placedAny) updateSelectionCenter();
}

// Positions one band's children from leftOf(i) and its right edge: the hover target under the
// band, the split centred on the right edge, and solo and mute 11 px in from the left. The band's
// handle rectangle is recomputed here as well.
void TorvexDisplay::placeBandControls(int i) {
    if (i < 0 || i >= static_cast<int>(entries.size())) return;
    BandEntry& e = entries[static_cast<std::size_t>(i)];
    const int left = leftOf(i);
    const int right = e.right;
    SplitButton* split = i < static_cast<int>(bandControls.size()) ? bandControls[static_cast<std::size_t>(i)].split : nullptr;
    const float splitWidth = split != nullptr ? split->localRect().width() : 0.0f;
    const int c = truncated(splitWidth / 2.0f);
    if (i < static_cast<int>(hoverTargets.size())) {
        const float from = static_cast<float>(i == 0 ? c : left + c);
        const float to = static_cast<float>(i == 0 ? right : right - c);
        hoverTargets[static_cast<std::size_t>(i)]->setBounds(from, 0.0f, std::max(to - from, 0.0f),
                                                             static_cast<float>(levelBottom.get() + 20));
    }
    if (split != nullptr) split->setX(static_cast<float>(right) - splitWidth / 2.0f);
    if (i < static_cast<int>(bandControls.size())) {
        if (BandSoloMuteButton* solo = bandControls[static_cast<std::size_t>(i)].solo)
            solo->setPosition(gui::Point(static_cast<float>(left + 11), 3.0f));
        if (BandSoloMuteButton* mute = bandControls[static_cast<std::size_t>(i)].mute)
            mute->setPosition(gui::Point(static_cast<float>(left + 11), 20.0f));
    }
    const gui::Bitmap* handle = image(ButtonBandLevelNormal);
    const float hw = handle != nullptr ? handle->width.get() : 0.0f;
    const float hh = handle != nullptr ? handle->height.get() : 0.0f;
    // The handle is centred horizontally in the band and vertically on levelY. With left 100,
    // right 300 and an image 20 px wide, its left edge is 190.
    const float hl = (static_cast<float>(left + right) - hw) / 2.0f;
    const float ht = static_cast<float>(e.levelY) - hh / 2.0f;
    e.handle = gui::Rect(hl, ht, hl + hw, ht + hh);
    invalidate(localRect());
}

// ---- selection ----

void TorvexDisplay::fadeEntry(int* key, int target, int ms) {
    gui::Animator* a = animator();
    if (a == nullptr) {
        *key = target;
        invalidate(localRect());
        return;
    }
    auto* animation = new gui::ValueAnimation<int, int>(a, key, target, this);
    animation->duration = ms;
}

void TorvexDisplay::setBandSelected(int i, bool on) {
    if (i < 0 || i >= static_cast<int>(entries.size())) return;
    BandEntry& e = entries[static_cast<std::size_t>(i)];
    if (e.selected == on) return;
    e.selected = on;
    // Fades in over 50 ms and out over 250 ms.
    fadeEntry(&e.selectionAlpha, on ? 255 : 0, on ? 50 : 250);
    // The notification waits for update(), so a whole group of changes notifies once.
    selectionDirty = true;
    changed();
}

void TorvexDisplay::selectCurrentOnly() {
    UpdateGuard guard(this);
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) setBandSelected(i, i == currentBand.get());
}

// Selects every band between the current and the pressed band, inclusive in either order: current
// 3 and pressed 1 select 1, 2 and 3.
void TorvexDisplay::selectRange() {
    UpdateGuard guard(this);
    const int lo = std::min(currentBand.get(), pressedBand);
    const int hi = std::max(currentBand.get(), pressedBand);
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) setBandSelected(i, i >= lo && i <= hi);
}

// A click on an unselected band adds it to the selection. A click on a selected band that is not
// current removes it. A click on the current band moves current to the first other selected band
// and then removes the clicked one; if it is the only selected band, it stays selected.
void TorvexDisplay::toggleSelection() {
    const int p = pressedBand;
    if (p < 0 || p >= static_cast<int>(entries.size())) return;
    UpdateGuard guard(this);
    if (!entries[static_cast<std::size_t>(p)].selected) {
        setBandSelected(p, true);
        return;
    }
    if (p != currentBand.get()) {
        setBandSelected(p, false);
        return;
    }
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (i != p && entries[static_cast<std::size_t>(i)].selected) {
            currentBand = i;
            setBandSelected(p, false);
            return;
        }
    }
}

// Averages the horizontal centres of the selected bands' handles: handles centred at 100 and 300
// give 200. With fewer than two bands, or none selected, the centre is the middle of the display.
void TorvexDisplay::updateSelectionCenter() {
    float centre = localRect().width() / 2.0f;
    if (entries.size() >= 2) {
        float sum = 0.0f;
        int count = 0;
        for (const BandEntry& e : entries) {
            if (!e.selected) continue;
            sum += (e.handle.left + e.handle.right) / 2.0f;
            ++count;
        }
        if (count > 0) centre = sum / static_cast<float>(count);
    }
    if (std::fabs(centre - selectionCenter) > kCentreTolerance) {
        selectionCenter = centre;
        centerDirty = true;
        changed();
    }
}

void TorvexDisplay::update() {
    LevelDisplay::update();
    // A selection change also recomputes the centre, so only selectionChanged is sent and a
    // pending centre change is dropped. Otherwise a pending centre change alone sends
    // centerChanged.
    if (selectionDirty) {
        updateSelectionCenter();
        selectionDirty = false;
        centerDirty = false;
        selectionChanged.notify(this);
    } else if (centerDirty) {
        centerDirty = false;
        centerChanged.notify(this);
    }
}

void TorvexDisplay::propertyChanged(AbstractProperty* property) {
    LevelDisplay::propertyChanged(property);
    if (property != &currentBand) return;
    const int n = static_cast<int>(entries.size());
    if (n == 0) return;
    const int clamped = std::clamp(currentBand.get(), 0, n - 1);
    // Assigning the clamped value runs this handler again with a valid band. The return keeps this
    // call from repeating that work.
    if (clamped != currentBand.get()) {
        currentBand = clamped;
        return;
    }
    UpdateGuard guard(this);
    // Making an unselected band current selects only that band. A band that is already selected
    // keeps the rest of the selection.
    if (!entries[static_cast<std::size_t>(clamped)].selected) selectCurrentOnly();
    selectionDirty = true;
    changed();
}

// ---- hover ----

int TorvexDisplay::handleAt(gui::Point point) const {
    // Handles are not drawn with fewer than two bands, so none can be hit. The rectangles are
    // half-open on the right and bottom.
    if (entries.size() < 2) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const gui::Rect& h = entries[i].handle;
        if (point.x >= h.left && point.x < h.right && point.y >= h.top && point.y < h.bottom) return static_cast<int>(i);
    }
    return -1;
}

// Returns the first band whose right edge lies strictly right of x. With right edges 100, 250 and
// 400, x = 100 gives band 1, a point beyond every edge gives the last band, and no entries give
// -1.
int TorvexDisplay::bandAt(float x) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (static_cast<float>(entries[i].right) > x) return static_cast<int>(i);
    return static_cast<int>(entries.size()) - 1;
}

// The previous handle's highlight fades out over 200 ms and the value display is hidden. The new
// handle's highlight fades in over 100 ms, and outside MIDI learn the band's Level is shown in the
// editor's value display.
void TorvexDisplay::setHoveredHandle(int band) {
    if (band == hoveredHandle) return;
    if (hoveredHandle >= 0 && hoveredHandle < static_cast<int>(entries.size())) {
        fadeEntry(&entries[static_cast<std::size_t>(hoveredHandle)].hoverAlpha, 0, 200);
        if (ParameterValueDisplay* shown = ownValueDisplay()) shown->requestHide();
        valueDisplayBand = -1;
    }
    hoveredHandle = band;
    if (band >= 0 && band < static_cast<int>(entries.size())) {
        fadeEntry(&entries[static_cast<std::size_t>(band)].hoverAlpha, 255, 100);
        if (!editor_->isMidiLearnActive()) {
            valueDisplayBand = band;
            if (ParameterValueDisplay* shown = editor_->getValueDisplay())
                shown->addParameter(this, bandParameter(band, LevelKind), editor_);
        }
    }
}

void TorvexDisplay::updateSoloMuteAlpha() {
    const float px = lastPointer.x;
    const float py = lastPointer.y;
    const float h = localRect().height();
    // vertical is 1 at or above y = 50 and falls linearly to 0 at 60 % of the height. With a
    // height of 200, y = 85 gives (50 - 85) / 70 + 1 = 0.5. If the display is too short for that
    // span, the result is a plain step at 50.
    const float span = 0.6f * h - 50.0f;
    float vertical;
    if (span > 0.0f)
        vertical = (50.0f - std::clamp(py, 50.0f, 0.6f * h)) / span + 1.0f;
    else
        vertical = py <= 50.0f ? 1.0f : 0.0f;
    for (std::size_t i = 0; i < entries.size() && i < bandControls.size(); ++i) {
        // Horizontally, relative to the band's left edge u, e is full for u from 0 to 100 and
        // falls to half by u = -40 and u = 140. For example, u = 120 gives b = 20 and (0.0125 -
        // 0.00625) * 40 + 0.5 = 0.75, which is then scaled by vertical.
        const float u = px - static_cast<float>(leftOf(static_cast<int>(i)));
        const float a = std::clamp(u, -40.0f, 0.0f) + 40.0f;
        const float b = std::clamp(u - 100.0f, 0.0f, 40.0f);
        float e = ((0.0125f - 0.0003125f * b) * a + 0.5f) * vertical;
        // A negative x, as mouseExited sets, hides the buttons.
        if (px < 0.0f) e = 0.0f;
        // When anyState is set, alpha is mapped to the upper half, 127..255. A button that is on
        // stays fully opaque.
        const int alphaValue = anyState ? truncated((e + 1.0f) / 2.0f * 255.0f) : truncated(e * 255.0f);
        for (BandSoloMuteButton* button : {bandControls[i].solo, bandControls[i].mute}) {
            if (button != nullptr) button->alpha = button->on.get() ? 255 : std::clamp(alphaValue, 0, 255);
        }
    }
}

// ---- pointer ----

int TorvexDisplay::opacityAt(gui::Point local) const {
    // During MIDI learn, only the handles report full opacity and everything else reports 0.
    if (editor_->isMidiLearnActive()) return handleAt(local) >= 0 ? 255 : 0;
    return 255;
}

// Phase 0 opens a gesture on the band's parameter of that kind, 1 sends a value and 2 closes it. A
// missing parameter sends nothing.
void TorvexDisplay::gesture(int phase, int band, int kind, float value) {
    if (const AbstractPluginParameter* p = bandParameter(band, kind)) editor_->applyGesture(phase, p->index, value);
}

// Bounds a shared drive step: lower lets the highest band reach 0 and upper lets the lowest reach
// 255. Drives of 40 and 200 give -200..215, and each band is clamped to 0..255 when the step is
// applied. An empty set gives 0..0, so nothing moves.
void TorvexDisplay::driveStepLimits(const std::vector<int>& bands, float& lower, float& upper) const {
    int maxDrive = 0;
    int minDrive = 255;
    for (int b : bands) {
        maxDrive = std::max(maxDrive, entries[static_cast<std::size_t>(b)].drive);
        minDrive = std::min(minDrive, entries[static_cast<std::size_t>(b)].drive);
    }
    lower = static_cast<float>(std::min(0, -maxDrive));
    upper = static_cast<float>(std::max(0, 255 - minDrive));
}

// Picks the drag mode once the pointer has left the 4 px dead zone. A press on empty space becomes
// a rubber band. Otherwise, mostly vertical movement drags levels (or drive with Ctrl), and
// horizontal movement drags crossovers.
void TorvexDisplay::beginDrag(gui::Point point) {
    const float dx = point.x - pressPoint.x;
    const float dy = point.y - pressPoint.y;
    if (mouseMode == PressedEmpty) {
        mouseMode = RubberBand;
        return;
    }
    const int n = static_cast<int>(entries.size());
    if (std::fabs(dy) >= std::fabs(dx)) {
        mouseMode = DragLevel;
        // Both accumulators are seeded from the current pixel and drive, so that fractional
        // movement adds up from the present state.
        for (BandEntry& e : entries) {
            e.levelAccumulator = static_cast<float>(e.levelY);
            e.driveAccumulator = static_cast<float>(e.drive);
        }
        return;
    }
    mouseMode = DragCrossovers;
    dragTotal = 0.0f;
    int firstSelected = -1;
    int lastSelected = -1;
    for (int i = 0; i < n; ++i) {
        if (!entries[static_cast<std::size_t>(i)].selected) continue;
        if (firstSelected < 0) firstSelected = i;
        lastSelected = i;
    }
    firstMoved = lastMoved = -1;
    // Nothing selected (a rubber band that caught no band): no crossover moves.
    if (firstSelected < 0) return;
    // The moved crossovers run from the left edge of the first selected band to the right edge of
    // the last selected band, and the last band's right edge, the display width, is excluded. With
    // bands 2..3 of 5 selected, crossovers 1 to 3 move. One band gives last = -1 and nothing
    // moves.
    const int first = std::max(firstSelected - 1, 0);
    const int last = std::min(lastSelected, n - 2);
    if (last < first) return;
    firstMoved = first;
    lastMoved = last;
    // leftRoom and rightRoom are how far the block may shift before the band just outside it would
    // shrink below kMinimumBandWidth. The left side is measured from 0 when the block starts at
    // band 0.
    leftRoom = entries[static_cast<std::size_t>(first)].right - kMinimumBandWidth - (first > 0 ? entries[static_cast<std::size_t>(first - 1)].right : 0);
    rightRoom = entries[static_cast<std::size_t>(last + 1)].right - entries[static_cast<std::size_t>(last)].right - kMinimumBandWidth;
    for (int b = first; b <= last; ++b) {
        // Each moved crossover remembers its pressed pixel and opens its gesture, so that
        // dragCrossovers can shift all of them as a rigid block.
        entries[static_cast<std::size_t>(b)].pressRight = entries[static_cast<std::size_t>(b)].right;
        gesture(0, b, CrossoverKind, 0.0f);
    }
}

void TorvexDisplay::dragLevel(float dy, int flags) {
    // Shift scales movement by a tenth, Alt affects every band instead of the selection, and Ctrl
    // changes drive instead of level.
    if ((flags & gui::InputFlags::Shift) != 0) dy *= 0.1f;
    const bool ctrl = (flags & gui::InputFlags::Ctrl) != 0;
    const bool all = (flags & gui::InputFlags::Alt) != 0;
    std::vector<int> affected;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (all || entries[static_cast<std::size_t>(i)].selected) affected.push_back(i);
    float lower = 0.0f;
    float upper = 0.0f;
    if (ctrl) {
        std::vector<int> limitBands;
        // Drive limits come from the pressed band, plus the whole selection when the pressed band
        // is part of it.
        if (pressedBand >= 0 && pressedBand < static_cast<int>(entries.size())) {
            limitBands.push_back(pressedBand);
            if (entries[static_cast<std::size_t>(pressedBand)].selected)
                for (int i = 0; i < static_cast<int>(entries.size()); ++i)
                    if (entries[static_cast<std::size_t>(i)].selected) limitBands.push_back(i);
        }
        driveStepLimits(limitBands, lower, upper);
    }
    for (int b : affected) {
        BandEntry& e = entries[static_cast<std::size_t>(b)];
        // Ctrl switches the drag between Level and Drive, one open gesture per band.
        bool& open = ctrl ? e.driveGestureOpen : e.levelGestureOpen;
        bool& other = ctrl ? e.levelGestureOpen : e.driveGestureOpen;
        if (other) {
            gesture(2, b, ctrl ? LevelKind : DriveKind, 0.0f);
            other = false;
        }
        if (!open) {
            gesture(0, b, ctrl ? DriveKind : LevelKind, 0.0f);
            open = true;
        }
        if (!ctrl) {
            // The float accumulator keeps fractions of a pixel, so slow Shift drags still add up.
            // The pixel is clamped to the level range and sent as a level value.
            e.levelAccumulator += dy;
            e.levelY = truncated(clampBetween(e.levelAccumulator, static_cast<float>(levelTop.get()), static_cast<float>(levelBottom.get())));
            placeBandControls(b);
            gesture(1, b, LevelKind, pixelToLevel(static_cast<float>(e.levelY)));
            if (b == hoveredHandle) {
                // The shown value display follows the hovered handle's Level while it is dragged.
                if (ParameterValueDisplay* shown = ownValueDisplay()) shown->refreshEntry(bandParameter(b, LevelKind)->index);
            }
        } else {
            // Moving up (negative dy) raises drive: dy = -3 adds 3, so 100 becomes 103, within the
            // shared limits.
            const float step = std::clamp(-dy, lower, upper);
            e.driveAccumulator += step;
            e.drive = std::clamp(truncated(e.driveAccumulator), 0, 255);
            invalidate(localRect());
            gesture(1, b, DriveKind, driveValue(e));
        }
    }
    // Only level drags move handles, so only they can move the selection centre.
    if (!ctrl) updateSelectionCenter();
}

// Every moved crossover sits at its pressed pixel plus one shared, clamped shift. With leftRoom
// 30, rightRoom 50 and a total of 70, the shift is 50. Negative room is treated as 0, so the block
// never moves further into a band that is already too narrow.
void TorvexDisplay::dragCrossovers(float dx) {
    if (firstMoved < 0) return;
    dragTotal += dx;
    const float lo = static_cast<float>(std::min(-leftRoom, 0));
    const float hi = static_cast<float>(std::max(rightRoom, 0));
    const float shift = std::clamp(dragTotal, lo, hi);
    for (int b = firstMoved; b <= lastMoved; ++b) {
        BandEntry& e = entries[static_cast<std::size_t>(b)];
        e.right = truncated(static_cast<float>(e.pressRight) + shift);
        gesture(1, b, CrossoverKind, pixelToCrossover(static_cast<float>(e.right)));
    }
    // The bands on both sides of the block also have a moved edge, so their controls are re-placed
    // too.
    const int from = std::max(firstMoved - 1, 0);
    const int to = std::min(lastMoved + 1, static_cast<int>(entries.size()) - 1);
    for (int b = from; b <= to; ++b) placeBandControls(b);
    updateSelectionCenter();
    // The display follows its handle.
    if (ParameterValueDisplay* shown = ownValueDisplay()) shown->updateVisibility(false);
}

void TorvexDisplay::mouseMoved(gui::Point point, int flags) {
    Watch self(this);
    gui::Control::mouseMoved(point, flags);
    if (!self.alive()) return;
    switch (mouseMode) {
    case Idle: {
        setHoveredHandle(handleAt(point));
        const float w = localRect().width();
        const float h = localRect().height();
        // The add button is shown only when the list may grow and controls exist for another band,
        // the pointer is more than 80 px from both sides and not on a handle, and it is not within
        // kMinimumBandWidth of any crossover.
        bool show = bandList != nullptr && static_cast<int>(entries.size()) < static_cast<int>(bandList->countParameter.maximum) &&
                    static_cast<int>(entries.size()) < static_cast<int>(bandControls.size()) && point.x > 80.0f &&
                    point.x < w - 80.0f && hoveredHandle < 0;
        for (std::size_t i = 0; show && i + 1 < entries.size(); ++i)
            if (std::abs(truncated(point.x - static_cast<float>(entries[i].right))) <= kMinimumBandWidth) show = false;
        if (show) {
            addBandButton->setX(point.x - addBandButton->localRect().width() / 2.0f);
            const float half = h / 2.0f;
            // Alpha is 255 at the top and falls to 0 at half the height. With a height of 200, y =
            // 50 gives 255 - 127.5, truncated to 127.
            addBandButton->alpha = half > 0.0f ? std::clamp(truncated(255.0f - std::clamp(point.y, 0.0f, half) * 255.0f / half), 0, 255) : 0;
        } else {
            addBandButton->alpha = 0;
        }
        lastPointer = point;
        updateSoloMuteAlpha();
        break;
    }
    case PressedHandle:
    case Pressed:
    case PressedToggle:
    case PressedRange:
    case PressedEmpty:
        // A move of more than 4 px on either axis turns the press into a drag.
        if (std::fabs(point.x - pressPoint.x) > 4.0f || std::fabs(point.y - pressPoint.y) > 4.0f) {
            beginDrag(point);
            // The movement that started the drag counts.
            mouseMoved(point, flags);
        }
        break;
    case DragLevel:
        // pressPoint moves with every event, so each call gets only the movement since the
        // previous event.
        dragLevel(point.y - pressPoint.y, flags);
        pressPoint = point;
        break;
    case DragCrossovers: {
        float dx = point.x - pressPoint.x;
        if ((flags & gui::InputFlags::Shift) != 0) dx *= 0.1f;
        pressPoint = point;
        dragCrossovers(dx);
        break;
    }
    case RubberBand: {
        // Only the horizontal overlap with a band's span selects it; the vertical extent of the
        // rectangle does not matter.
        rubberBand = gui::Rect(std::min(pressPoint.x, point.x), std::min(pressPoint.y, point.y), std::max(pressPoint.x, point.x),
                               std::max(pressPoint.y, point.y));
        UpdateGuard guard(this);
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            const float left = static_cast<float>(leftOf(i));
            const float right = static_cast<float>(entries[static_cast<std::size_t>(i)].right);
            setBandSelected(i, rubberBand.right > left && rubberBand.left < right);
        }
        invalidate(localRect());
        break;
    }
    }
}

void TorvexDisplay::mouseExited() {
    gui::Control::mouseExited();
    setHoveredHandle(-1);
    addBandButton->alpha = 0;
    // A negative x makes updateSoloMuteAlpha hide the buttons.
    lastPointer = gui::Point(-1.0f, -1.0f);
    updateSoloMuteAlpha();
}

void TorvexDisplay::mouseDown(int button, gui::Point point, int flags) {
    Watch self(this);
    gui::Control::mouseDown(button, point, flags);
    if (!self.alive() || button != gui::LeftButton || entries.empty()) return;
    UpdateGuard guard(this);
    // Hover is refreshed because a press can arrive without a preceding move.
    if (mouseMode == Idle) setHoveredHandle(handleAt(point));
    pressPoint = point;
    pressedBand = bandAt(point.x);
    const bool shift = (flags & gui::InputFlags::Shift) != 0;
    const bool ctrl = (flags & gui::InputFlags::Ctrl) != 0;
    const bool selected = entries[static_cast<std::size_t>(pressedBand)].selected;
    // A press on empty space applies its selection at once: Shift selects a range, Ctrl toggles,
    // and a plain press selects only this band.
    if (hoveredHandle < 0) {
        mouseMode = PressedEmpty;
        if (shift) {
            selectRange();
        } else if (ctrl) {
            toggleSelection();
        } else {
            currentBand = pressedBand;
            selectCurrentOnly();
        }
    } else if (editor_->isMidiLearnActive()) {
        currentBand = pressedBand;
        selectCurrentOnly();
        mouseMode = Idle;
    } else if ((flags & gui::InputFlags::DoubleClick) != 0) {
        // The Level line of the value display opens for typing; the press starts no drag.
        mouseMode = Idle;
        if (ParameterValueDisplay* shown = ownValueDisplay()) shown->beginEditing(1);
    } else {
        // On a selected handle, Shift or Ctrl waits for mouseUp, so dragging keeps the group
        // together. On an unselected handle, the selection change is made at once and the mode
        // becomes Pressed, which mouseUp leaves alone.
        mouseMode = PressedHandle;
        if (shift) {
            if (selected) {
                mouseMode = PressedRange;
            } else {
                selectRange();
                mouseMode = Pressed;
            }
        } else if (ctrl) {
            if (selected) {
                mouseMode = PressedToggle;
            } else {
                setBandSelected(pressedBand, true);
                mouseMode = Pressed;
            }
        } else {
            // Making this band current selects only it if it was unselected (see propertyChanged).
            // A selected band keeps its group for a drag and is narrowed to itself on release
            // without a drag.
            currentBand = pressedBand;
        }
    }
}

// Closes every gesture the drag opened. A level or drive drag also pushes one undo state for the
// whole drag.
void TorvexDisplay::endGestures() {
    if (mouseMode == DragLevel) {
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            BandEntry& e = entries[static_cast<std::size_t>(i)];
            if (e.driveGestureOpen) gesture(2, i, DriveKind, 0.0f);
            if (e.levelGestureOpen) gesture(2, i, LevelKind, 0.0f);
            e.driveGestureOpen = e.levelGestureOpen = false;
        }
        editor_->pushUndoState(-1);
    } else if (mouseMode == DragCrossovers) {
        // The b >= 0 test skips the loop when no crossover was moved.
        for (int b = firstMoved; b >= 0 && b <= lastMoved; ++b) gesture(2, b, CrossoverKind, 0.0f);
        firstMoved = lastMoved = -1;
    }
}

void TorvexDisplay::mouseUp(int button, gui::Point point, int flags) {
    Watch self(this);
    gui::Control::mouseUp(button, point, flags);
    if (!self.alive() || button != gui::LeftButton) return;
    UpdateGuard guard(this);
    endGestures();
    switch (mouseMode) {
    // Deferred press selections apply only when the press never became a drag, because beginDrag
    // replaces those modes.
    case RubberBand:
        invalidate(localRect());
        break;
    case PressedToggle:
        toggleSelection();
        break;
    case PressedRange:
        selectRange();
        break;
    case PressedHandle:
        selectCurrentOnly();
        break;
    default:
        break;
    }
    mouseMode = Idle;
}

bool TorvexDisplay::scroll(int phase, gui::Point point, int flags, gui::Point speed, gui::Point /*distance*/) {
    // During MIDI learn, or with no bands, the wheel is consumed and does nothing.
    if (editor_->isMidiLearnActive() || entries.empty()) return true;
    // The band is chosen when the scroll begins and kept for the rest of the scroll, even if the
    // pointer moves.
    if (phase == 0) wheelBand = bandAt(point.x);
    if (wheelBand < 0 || wheelBand >= static_cast<int>(entries.size())) return true;
    std::vector<int> affected{wheelBand};
    if (entries[static_cast<std::size_t>(wheelBand)].selected) {
        affected.clear();
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (entries[static_cast<std::size_t>(i)].selected) affected.push_back(i);
    }
    float lower = 0.0f;
    float upper = 0.0f;
    driveStepLimits(affected, lower, upper);
    // One unit of vertical wheel speed is 50 drive steps, or 5 with Shift: 0.5 gives 25, clamped
    // to the shared limits.
    const float step = std::clamp(speed.y * ((flags & gui::InputFlags::Shift) != 0 ? 5.0f : 50.0f), lower, upper);
    for (int b : affected) {
        BandEntry& e = entries[static_cast<std::size_t>(b)];
        // Phase 0 seeds the accumulator from the current drive and phase 1 adds the step. The
        // gesture phase is clamped to the 0..2 range the editor takes.
        if (phase == 0) {
            e.driveAccumulator = static_cast<float>(e.drive);
        } else if (phase == 1) {
            e.driveAccumulator += step;
            e.drive = std::clamp(truncated(e.driveAccumulator), 0, 255);
            invalidate(localRect());
        }
        gesture(std::clamp(phase, 0, 2), b, DriveKind, driveValue(e));
    }
    if (phase == 2) editor_->pushUndoState(-1);
    return true;
}

// ---- bands ----

void TorvexDisplay::addBand() {
    if (bandList == nullptr || entries.empty()) return;
    UpdateGuard guard(this);
    const gui::Rect f = addBandButton->frame.get();
    // The new band goes after the band holding the button's centre. With right edges 200, 500 and
    // 800 and a centre at 350, band 1 is split.
    const int c = truncated((f.left + f.right) / 2.0f);
    int i = static_cast<int>(entries.size()) - 1;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].right > c) {
            i = static_cast<int>(k);
            break;
        }
    }
    GenericPlugin* plugin = editor_->getPlugin();
    const int before = bandList->getNumActiveSets();
    if (plugin != nullptr) plugin->beginUpdate();
    // The inserted set starts as a copy of band i, so the new band i + 1 inherits band i's
    // settings and its upper crossover, and band i now ends at the button.
    bandList->insertSet(i + 1);
    // Success is detected by the active count growing by exactly one.
    const bool inserted = bandList->getNumActiveSets() == before + 1;
    if (inserted) {
        if (AbstractPluginParameter* crossover = bandParameter(i, CrossoverKind))
            crossover->setValue(pixelToCrossover(static_cast<float>(c)), 0);
    }
    if (plugin != nullptr) plugin->endUpdate();
    // A full list inserts nothing and so records nothing.
    if (!inserted) return;
    editor_->pushUndoState(-1);
    addBandButton->alpha = 0;
    updateBandGeometry(-1);
    // The new band becomes current, and propertyChanged then selects only it.
    currentBand = i + 1;
}

// ---- value display ----

ParameterValueDisplay* TorvexDisplay::ownValueDisplay() const {
    // The shared value display counts as this display's only while its listener is this display.
    ParameterValueDisplay* shown = editor_->getValueDisplay();
    return shown != nullptr && shown->listener == this ? shown : nullptr;
}

void TorvexDisplay::valueEdited(ParameterValueDisplay* display, int line, float value) {
    // Lines are numbered from 1. The geometry is refreshed for the parameter on the display's
    // first line.
    if (display == nullptr || line < 1 || line > static_cast<int>(display->entries.size())) return;
    AbstractPluginParameter* parameter = display->entries[static_cast<std::size_t>(line - 1)].parameter;
    if (parameter == nullptr) return;
    editor_->applyTypedValue(parameter, value, display->currentManager);
    const AbstractPluginParameter* first = display->entries.front().parameter;
    updateBandGeometry(first != nullptr ? first->index : -1);
}

bool TorvexDisplay::isLineEditable(ParameterValueDisplay* display, int line) { return editor_->isLineEditable(display, line); }

bool TorvexDisplay::parseValueText(ParameterValueDisplay* display, int line, const std::string& text, float& value) {
    return editor_->parseValueText(display, line, text, value);
}

void TorvexDisplay::placeDisplay(ParameterValueDisplay* display) {
    if (display == nullptr) return;
    display->refreshTexts();
    gui::RootControl* r = root();
    // The display is anchored on the handle of the band it shows, converted to root coordinates.
    if (r == nullptr || valueDisplayBand < 0 || valueDisplayBand >= static_cast<int>(entries.size())) return;
    const gui::Point origin = absolutePosition();
    const gui::Rect h = entries[static_cast<std::size_t>(valueDisplayBand)].handle;
    const gui::Rect anchor(h.left + origin.x, h.top + origin.y, h.right + origin.x, h.bottom + origin.y);
    GenericPluginInterfaceBase::placeValueDisplay(display, anchor, 3, 4.0f, r->localRect());
}

// ---- spectrum ----

void TorvexDisplay::step() {
    if (!enabled.get()) return;
    const int width = truncated(localRect().width());
    const int pitch = columnWidth.get();
    presenter.maxLogFrequency = maxLogFrequency.get();
    presenter.minLogFrequency = minLogFrequency.get();
    // The floor is the level at the display's bottom pixel, so columns below it fall off the
    // bottom.
    presenter.floor = pixelToValue(localRect().height());
    if (GenericPlugin* plugin = editor_->getPlugin()) presenter.sampleRate = plugin->sampleRate;
    // Columns are rounded up so that the last partial column is covered: a width of 500 with a
    // pitch of 3 gives 167.
    presenter.columnCount = pitch > 0 && width > 0 ? (width + pitch - 1) / pitch : 0;
    // Capping the elapsed time at 2^30 ms keeps the cast to int from overflowing after a long
    // pause.
    const int elapsed = static_cast<int>(std::min<std::uint32_t>(stopwatch_->elapsed(), 1u << 30));
    stopwatch_->reset();
    // presenter.update must run while the spectrum source is locked, so that the analyser cannot
    // replace its result during the update.
    if (spectrum_ != nullptr) spectrum_->lock();
    presenter.update(elapsed);
    if (spectrum_ != nullptr) spectrum_->unlock();
    updateColumns(elapsed);
    invalidate(localRect());
}

void TorvexDisplay::updateColumns(int ms) {
    const int count = std::max(presenter.columnCount.get(), 0);
    const float h = localRect().height();
    // New columns start at the bottom of the display with no peak.
    columns.resize(static_cast<std::size_t>(count), AnalyzerColumn{h, h, 0, 0});
    const float* levels = presenter.output();
    if (levels == nullptr) return;
    const int step = std::max(columnStep.get(), 1);
    const int offset = truncated(pixelOffset.get());
    for (int k = 0; k < count; ++k) {
        AnalyzerColumn& column = columns[static_cast<std::size_t>(k)];
        int y = truncated(valueToPixel(levels[k]));
        // Pixels snap to a grid of step starting at offset. With step 4 and offset 1, both y = 37
        // and y = 39 give 37.
        y = (y - offset) / step * step + offset;
        const float fy = static_cast<float>(y);
        // A higher level (smaller y) moves the peak there and restarts a 1000 ms hold. Otherwise
        // the hold counts down, and when it runs out the peak drops to the level.
        if (fy < column.peakY) {
            column.holdTime = 1000;
            column.peakY = fy;
        } else if (ms >= column.holdTime) {
            column.holdTime = 0;
            column.peakY = fy;
        } else {
            column.holdTime -= ms;
        }
        column.holdTime = std::clamp(column.holdTime, 0, 1000);
        // Peak alpha falls linearly from 160 with the remaining hold: 500 ms gives 80.
        column.peakAlpha = column.holdTime * 160 / 1000;
        column.levelY = fy;
    }
}

void TorvexDisplay::paint(gui::Canvas& canvas) {
    if (presenter.columnCount.get() <= 0) return;
    const float h = localRect().height();
    const int n = static_cast<int>(entries.size());
    // During MIDI learn, the drive backgrounds, the bars and the rubber band are not drawn; only
    // the bands remain.
    if (!editor_->isMidiLearnActive()) {
        if (gui::Bitmap* back = image(BandDrivenBackground); back != nullptr && back->pixels() != nullptr) {
            for (int i = 0; i < n; ++i) {
                const BandEntry& e = entries[static_cast<std::size_t>(i)];
                canvas.drawStretchedBitmap(back, back->bounds(), gui::Rect(static_cast<float>(leftOf(i)), 0.0f, static_cast<float>(e.right), h),
                                           std::clamp(e.drive, 0, 255), 0.0f);
            }
        }
        if (gui::Bitmap* bar = image(AnalyzerBar); bar != nullptr && bar->pixels() != nullptr) {
            const float barWidth = bar->width.get();
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const AnalyzerColumn& c = columns[k];
                const float x = static_cast<float>(k) * static_cast<float>(columnWidth.get());
                // A held peak is drawn from the peak down to the level at peak alpha, and the bar
                // from the level down to the bottom at full alpha.
                if (c.peakAlpha > 0 && c.peakY < c.levelY)
                    canvas.drawBitmap(bar, gui::Rect(x, c.peakY, x + barWidth, c.levelY), gui::Point(0.0f, c.peakY), c.peakAlpha);
                if (c.levelY < h)
                    canvas.drawBitmap(bar, gui::Rect(x, c.levelY, x + barWidth, h), gui::Point(0.0f, c.levelY), 255);
            }
        }
        if (mouseMode == RubberBand) {
            canvas.fillRect(rubberBand, gui::Color(255, 255, 255, 64));
            canvas.drawFrame(rubberBand, gui::Color(255, 255, 255, 128), 1.0f);
        }
    }
    if (n < 2) return;
    gui::Bitmap* line = image(BandLevelLine);
    const bool hasLine = line != nullptr && line->pixels() != nullptr;
    for (int i = 0; i < n; ++i) {
        const BandEntry& e = entries[static_cast<std::size_t>(i)];
        if (hasLine) {
            const float lh = line->height.get();
            const float top = static_cast<float>(truncated(static_cast<float>(e.levelY) - lh / 2.0f));
            canvas.drawStretchedBitmap(line, line->bounds(), gui::Rect(static_cast<float>(leftOf(i)), top, static_cast<float>(e.right), top + lh),
                                       std::clamp(e.selectionAlpha, 0, 255) * 127 / 255 + 128, 0.0f);
        }
        // The three handle layers stack: normal always, then selected and hovered at their fading
        // alphas.
        const int alphas[3] = {255, e.selectionAlpha, e.hoverAlpha};
        const int which[3] = {ButtonBandLevelNormal, ButtonBandLevelSelected, ButtonBandLevelActive};
        for (int k = 0; k < 3; ++k) {
            gui::Bitmap* b = image(which[k]);
            if (b != nullptr && b->pixels() != nullptr && alphas[k] > 0)
                canvas.drawBitmap(b, e.handle, gui::Point(), std::clamp(alphas[k], 0, 255));
        }
    }
}

void TorvexDisplay::layout() {
    LevelDisplay::layout();
    // The band geometry and the split pixel ranges both depend on the new width, so both are
    // recomputed after the base layout.
    updateBandGeometry(-1);
    updateSplitRanges();
}
