/*
 * Attaches small indicator buttons to controls whose targets are modulated, and keeps them in step
 * with bindings and the slot list. The manager hears three kinds of change. Assignment changes
 * from the editor create, join, move or delete indicators. Slot list changes from the slot
 * controller rebuild per-source slot counts and per-target kind bitmasks, then refresh every
 * indicator's state. Backing-scale changes re-place the indicators. An indicator follows its last
 * control's frame and its primary control's visibility and alpha. It deletes itself through a
 * posted message when that primary control goes, and it tells the manager in its destructor so the
 * manager's tables drop it. The modulation button briefly shows its hover look when an indicator
 * is clicked while the section is hidden.
 */
#include "editor/modulation/ModulationIndicators.h"

#include <algorithm>
#include <cmath>

#include "editor/modulation/ModulationDrag.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceInterface.h"
#include "editor/modulation/SourceStrip.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "modulation/ModulationMatrixPlugin.h"
#include "modulation/ModulationSlots.h"

// ---- Modulation button ----

ModulationButton::ModulationButton(gui::UserInterface* ui, Style* style) : ToggleButton(ui, style) {
    // The timer is owned by the button and deleted in its destructor; endFlash stops it, so each
    // flash fires once.
    timer = ui->createTimer();
    timer->interval = 250;
    timer->firedEvent.setHandler(this, &ModulationButton::endFlash);
}

ModulationButton::~ModulationButton() {
    delete timer;
    timer = nullptr;
}

void ModulationButton::flash() {
    // Stopping before starting restarts the interval, so repeated flashes keep the hover look
    // until 250 ms after the last call.
    timer->stop();
    timer->start();
    hovered = true;
    rollover.setHighlighted(true);
}

void ModulationButton::endFlash(void* /*sender*/) {
    timer->stop();
    hovered = false;
    // Returns the rollover to the button's real highlight instead of forcing it off.
    rollover.setHighlighted(highlighted.get());
}

// ---- Indicator ----

const char* const ModulationIndicator::kHelp =
    "The modulation indicator lets you know that a knob, a band or an envelope generator is being modulated. Click "
    "the button to highlight the sources and slots responsible for this modulation.";

ModulationIndicator::ModulationIndicator(ModulationIndicatorManager* manager, gui::Control* control, Style* style)
    : Button(control->userInterface(), style), horizontalAlignment(this, manager->horizontalAlignment.get()),
      verticalAlignment(this, manager->verticalAlignment.get()), offset(this, manager->offset.get()), manager(manager) {
    hitThreshold = 32;
    helpText = std::string(kHelp);
    // It stays hidden until refresh gives it a nonzero state; the place call below runs with state
    // 0, so it keeps it hidden.
    visible = false;
    controls.push_back(control);
    observe(control);
    place();
    excluded = true;
}

ModulationIndicator::~ModulationIndicator() {
    // While the interface is tearing down, the manager is not told. Companions belong to the
    // indicator and are deleted either way.
    if (!interfaceDestroying()) manager->forget(this);
    for (gui::Control* c : companions) delete c;
    companions.clear();
}

void ModulationIndicator::observe(gui::Control* control) {
    control->addObserver(this);
    watch(control);
}

gui::Control* ModulationIndicator::primary() const {
    // An out-of-range primaryControl falls back to the first control; for example, 3 with two
    // controls gives controls[0]. The result is null only when no control is left.
    const int p = primaryControl.get();
    if (p >= 0 && p < static_cast<int>(controls.size())) return controls[static_cast<std::size_t>(p)];
    return controls.empty() ? nullptr : controls.front();
}

void ModulationIndicator::addControl(gui::Control* control) {
    controls.push_back(control);
    observe(control);
    place();
}

void ModulationIndicator::insertControlFront(gui::Control* control) {
    controls.insert(controls.begin(), control);
    observe(control);
    place();
}

void ModulationIndicator::cutControls(int n) {
    // Values outside 1..size-1 do nothing, so this never empties the list and never adds controls.
    if (n < 1 || n >= static_cast<int>(controls.size())) return;
    controls.resize(static_cast<std::size_t>(n));
    place();
}

void ModulationIndicator::place() {
    if (!placementOn.get() || controls.empty()) return;
    gui::Control* last = controls.back();
    // Reparenting to the last control's parent keeps that control's frame in the same coordinates
    // as the indicator's position.
    if (gui::Control* parent = last->attachedParent(); parent != nullptr && attachedParent() != parent) setParent(parent);
    gui::Control::Watch self(this);
    updateVisibility();
    // updateVisibility deletes companions and fires shown, which may delete this indicator, so
    // placement stops if it went.
    if (!self.alive()) return;
    const gui::Rect f = last->frame.get();
    const float dw = f.width() - width.get();
    const float dh = f.height() - height.get();
    const int h = horizontalAlignment.get();
    const int v = verticalAlignment.get();
    // Example: a frame with left 100 and width 40, and an indicator 10 wide, gives dw 30.
    // AlignRight puts x at 130 and AlignCenter at 115, before the offset is added.
    const float x = f.left + (h == gui::AlignLeft ? 0.0f : h == gui::AlignCenter ? dw / 2.0f : dw) + offset.get().x;
    const float y = f.top + (v == gui::LayoutTop ? 0.0f : v == gui::LayoutCenter ? dh / 2.0f : dh) + offset.get().y;
    setPosition(gui::Point(x, y));
}

void ModulationIndicator::updateVisibility() {
    gui::Control* p = primary();
    const bool wasVisible = visible.get();
    const bool show = p != nullptr && p->visible.get() && state != 0;
    if (visible.get() != show) visible = show;
    // In state 2 (its targets are the filter) the indicator is fully opaque; otherwise it fades
    // with its primary control.
    const int opacity = state == 2 || p == nullptr ? 255 : p->alpha.get();
    if (alpha.get() != opacity) alpha = opacity;
    if (!show) {
        // The list is emptied before deleting, so componentDeleted calls made during these
        // deletions find nothing to erase.
        const std::vector<gui::Control*> gone = std::move(companions);
        companions.clear();
        for (gui::Control* c : gone) delete c;
        return;
    }
    // One companion per control, made after those already present, from the first factory that
    // returns one. The loop stops at the first control no factory serves, so companions[i] always
    // belongs to controls[i].
    for (std::size_t i = companions.size(); i < controls.size(); ++i) {
        gui::Control* made = nullptr;
        for (CompanionFactory* f : manager->companionFactories) {
            if (f != nullptr && (made = f->createCompanion(this, controls[i])) != nullptr) break;
        }
        if (made == nullptr) break;
        watch(made);
        companions.push_back(made);
    }
    // shown fires only on the hidden-to-visible step, not on every update.
    if (!wasVisible) shown.notify(this);
}

void ModulationIndicator::propertyChanged(AbstractProperty* property) {
    Button::propertyChanged(property);
    if (property == &horizontalAlignment || property == &verticalAlignment || property == &offset ||
        property == &placementOn)
        place();
}

void ModulationIndicator::handleMessage(int /*message*/, int /*parameter*/) { delete this; }

void ModulationIndicator::componentDeleted(gui::Component* component) {
    Button::componentDeleted(component);
    // A companion that went is only dropped from the list, never deleted again.
    for (auto c = companions.begin(); c != companions.end(); ++c) {
        if (static_cast<gui::Component*>(*c) == component) {
            companions.erase(c);
            return;
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (static_cast<gui::Component*>(controls[i]) != component) continue;
        const bool wasPrimary = controls[i] == primary();
        controls.erase(controls.begin() + static_cast<std::ptrdiff_t>(i));
        // Deleted at the next delivery, never inside the deletion that told us.
        if (wasPrimary) userInterface()->postMessage(this, 0, gui::UserInterface::UIQueue);
        return;
    }
}

void ModulationIndicator::clicked() {
    // Button::clicked runs click handlers that may delete the indicator.
    gui::Control::Watch self(this);
    Button::clicked();
    if (!self.alive()) return;
    // With the modulation section hidden, the click only flashes the section's button.
    if (manager->modulationButton != nullptr && !manager->modulationButton->on.get()) {
        manager->modulationButton->flash();
        return;
    }
    AbstractSlotController* c = manager->slotController();
    if (c == nullptr) return;
    // Clicking an indicator that already owns the filter clears the filter, so clicks toggle.
    if (state == 2) {
        if (c->hasFilter()) c->clearFilter();
        return;
    }
    const gui::Point origin = absolutePosition();
    gui::Rect r = localRect();
    r.offset(origin.x, origin.y);
    // The rect goes to the slot controller in root coordinates, together with the indicator's
    // target range.
    c->setTargetRange(r, firstTarget, count);
}

void ModulationIndicator::paint(gui::Canvas& canvas) { paintInOverlay(canvas, 0); }

void ModulationIndicator::paintInOverlay(gui::Canvas& canvas, int /*state*/) {
    Style* s = style();
    if (s == nullptr) return;
    const int look = drawState == 2 ? Style::PressedBackground : drawState == 1 ? Style::HoverBackground : Style::NormalBackground;
    gui::Bitmap* back = s->image(look);
    // Pressed or hover looks fall back to the normal background when their image is missing or
    // empty.
    if ((back == nullptr || back->bounds().isEmpty()) && look != Style::NormalBackground) back = s->image(Style::NormalBackground);
    if (back != nullptr && !back->bounds().isEmpty()) paintImage(canvas, back, 255);
    gui::Bitmap* icon = currentIcon();
    // The icon marks the filtered state and is drawn only in state 2.
    if (state == 2 && icon != nullptr && !icon->bounds().isEmpty()) paintImage(canvas, icon, 255);
}

void ModulationIndicator::childChanged(gui::Control* child, int code) {
    Button::childChanged(child, code);
    // Told as an observer of its controls: they moved, resized, showed or hid.
    if (std::find(controls.begin(), controls.end(), child) != controls.end()) place();
}

// ---- Manager ----

ModulationIndicatorManager::ModulationIndicatorManager(SourceController* section)
    : gui::Component(section->userInterface()), style(new gui::Button::Style(section->userInterface())),
      editor(section->getEditor()), editorAlive(editor->lifeToken()), section(section), sectionWatch(section) {
    userInterface()->deviceBacking().addListener(this);
    // Without a plugin, both per-source and per-target tables stay empty, so slotsOfSource and
    // targetKind return 0 for everything.
    byParameter.assign(static_cast<std::size_t>(std::max(0, editor->bindingCount())), nullptr);
    if (ModulationMatrixPlugin* plugin = editor->getModulationPlugin()) {
        slotsPerSource.assign(static_cast<std::size_t>(std::max(0, plugin->layout.numSources())), 0);
        targetKinds.assign(static_cast<std::size_t>(std::max(0, plugin->layout.numTargets)), 0);
    }
    if (AbstractSlotController* c = section->getSlotController()) c->addListener(this);
    editor->addTargetListener(this);
}

ModulationIndicatorManager::~ModulationIndicatorManager() {
    // Indicators leave the list as they go.
    while (!indicators.empty()) {
        // Popped before deletion; the indicator's own forget also removes it, so the loop ends
        // either way.
        ModulationIndicator* i = indicators.back();
        indicators.pop_back();
        delete i;
    }
    userInterface()->deviceBacking().removeListener(this);
    if (AbstractSlotController* c = slotController()) c->removeListener(this);
    // The life token keeps this from unregistering on an editor that is already gone.
    if (*editorAlive) editor->removeTargetListener(this);
}

// Once the section is deleted, both this and slotController return null.
SourceController* ModulationIndicatorManager::getSection() const { return sectionWatch.alive() ? section : nullptr; }

AbstractSlotController* ModulationIndicatorManager::slotController() const {
    SourceController* s = getSection();
    return s != nullptr ? s->getSlotController() : nullptr;
}

ModulationIndicator* ModulationIndicatorManager::indicatorOf(int parameterIndex) const {
    if (parameterIndex < 0 || parameterIndex >= static_cast<int>(byParameter.size())) return nullptr;
    return byParameter[static_cast<std::size_t>(parameterIndex)];
}

int ModulationIndicatorManager::targetKind(int target) const {
    return target >= 0 && target < static_cast<int>(targetKinds.size()) ? targetKinds[static_cast<std::size_t>(target)] : 0;
}

int ModulationIndicatorManager::slotsOfSource(int source) const {
    return source >= 0 && source < static_cast<int>(slotsPerSource.size()) ? slotsPerSource[static_cast<std::size_t>(source)] : 0;
}

void ModulationIndicatorManager::forget(ModulationIndicator* indicator) {
    // Every table entry pointing at the indicator is cleared, not just the one at its
    // parameterIndex.
    for (ModulationIndicator*& p : byParameter)
        if (p == indicator) p = nullptr;
    if (lastIndicator == indicator) lastIndicator = nullptr;
    indicators.erase(std::remove(indicators.begin(), indicators.end(), indicator), indicators.end());
}

ModulationIndicator* ModulationIndicatorManager::addIndicator(gui::Control* control, int firstTarget, int count) {
    if (control == nullptr) return nullptr;
    auto* indicator = new ModulationIndicator(this, control, style);
    indicator->firstTarget = firstTarget;
    indicator->count = count;
    // Refreshed before it is listed; lastIndicator lets the next assignment try to join it.
    refresh(indicator);
    indicators.push_back(indicator);
    lastIndicator = indicator;
    return indicator;
}

bool ModulationIndicatorManager::tryJoin(gui::Control* control, int target) {
    ModulationIndicator* last = lastIndicator;
    if (last == nullptr) return false;
    // groupNext joins unconditionally, appending the control and widening the range by one target.
    if (groupNext) {
        last->addControl(control);
        ++last->count;
        refresh(last);
        return true;
    }
    // Otherwise it joins only when the last indicator covers at most two targets and starts right
    // after this one. Example: last has firstTarget 5 and count 1; a control for target 4, under
    // the same parent, lying inside that control's frame but not equal to it, makes firstTarget 4
    // and count 2.
    if (last->count > 2 || last->firstTarget != target + 1) return false;
    const auto& cs = last->getControls();
    const int referenceIndex = last->count > 0 ? last->count - 1 : last->primaryControl.get();
    if (referenceIndex < 0 || referenceIndex >= static_cast<int>(cs.size())) return false;
    gui::Control* reference = cs[static_cast<std::size_t>(referenceIndex)];
    if (reference->attachedParent() != control->attachedParent()) return false;
    const gui::Rect outer = reference->frame.get();
    const gui::Rect inner = control->frame.get();
    const bool inside = inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                        inner.bottom <= outer.bottom;
    auto differs = [](float a, float b) { return std::abs(a - b) > 0.001f; };
    const bool same = !differs(inner.left, outer.left) && !differs(inner.top, outer.top) &&
                      !differs(inner.right, outer.right) && !differs(inner.bottom, outer.bottom);
    if (!inside || same) return false;
    last->insertControlFront(control);
    last->firstTarget = target;
    ++last->count;
    refresh(last);
    return true;
}

void ModulationIndicatorManager::assignmentChanged(AbstractPluginParameter* parameter, gui::ValueControl* control,
                                                   int target, int change) {
    if (parameter == nullptr) return;
    const int i = parameter->index;
    switch (change) {
    case ModulationMatrixPluginInterface::Assigned: {
        // While suppressCount is positive, no indicator is made. A joined control gets no table
        // entry of its own.
        if (suppressCount > 0 || control == nullptr || tryJoin(control, target)) return;
        ModulationIndicator* indicator = addIndicator(control, target, 1);
        if (i >= 0 && i < static_cast<int>(byParameter.size())) {
            byParameter[static_cast<std::size_t>(i)] = indicator;
            indicator->parameterIndex = i;
        }
        return;
    }
    case ModulationMatrixPluginInterface::Moved: {
        ModulationIndicator* indicator = indicatorOf(i);
        const int j = control != nullptr ? control->parameterIndex.get() : -1;
        if (indicator == nullptr) {
            if (suppressCount > 0 || control == nullptr || tryJoin(control, target)) return;
            ModulationIndicator* made = addIndicator(control, target, 1);
            if (j >= 0 && j < static_cast<int>(byParameter.size())) {
                byParameter[static_cast<std::size_t>(j)] = made;
                made->parameterIndex = j;
            }
            return;
        }
        // Moved retargets the existing indicator. Unless suppressed, it shrinks back to its first
        // control and one target. Its table entry moves from the old parameter i to the control's
        // parameter j.
        indicator->firstTarget = target;
        if (suppressCount <= 0) {
            indicator->count = 1;
            indicator->cutControls(1);
        }
        refresh(indicator);
        lastIndicator = indicator;
        // i is in range here because indicatorOf returned non-null.
        byParameter[static_cast<std::size_t>(i)] = nullptr;
        indicator->parameterIndex = -1;
        if (j >= 0 && j < static_cast<int>(byParameter.size())) {
            byParameter[static_cast<std::size_t>(j)] = indicator;
            indicator->parameterIndex = j;
        }
        return;
    }
    case ModulationMatrixPluginInterface::Replaced:
    case ModulationMatrixPluginInterface::Unassigned:
        // The destructor's forget clears the table entry and lastIndicator.
        if (ModulationIndicator* indicator = indicatorOf(i)) delete indicator;
        return;
    default:
        return;
    }
}

void ModulationIndicatorManager::slotListChanged(int n) {
    // Both tables are rebuilt from scratch from the first n slots.
    std::fill(slotsPerSource.begin(), slotsPerSource.end(), 0);
    std::fill(targetKinds.begin(), targetKinds.end(), 0);
    ModulationMatrixPlugin* plugin = editor->getModulationPlugin();
    ModMatrixParamController* c = plugin != nullptr ? plugin->getParamController() : nullptr;
    SourceController* s = getSection();
    if (c != nullptr) {
        for (int slot = 0; slot < n; ++slot) {
            const int source = c->getSource(slot);
            if (source < 0 || source >= static_cast<int>(slotsPerSource.size())) continue;
            ++slotsPerSource[static_cast<std::size_t>(source)];
            const int target = c->getTarget(slot);
            // A slot counts for its source even when its target is out of range.
            if (target < 0 || target >= static_cast<int>(targetKinds.size())) continue;
            int kind = 255;
            if (s != nullptr && source < static_cast<int>(s->getSourceKinds().size()))
                kind = s->getSourceKinds()[static_cast<std::size_t>(source)];
            // Each slot sets bit (kind mod 32) on its target. For example, kind 3 sets bit 3. An
            // unknown source kind uses 255, which sets bit 31.
            targetKinds[static_cast<std::size_t>(target)] |= static_cast<std::int32_t>(1u << (static_cast<unsigned>(kind) % 32u));
        }
    }
    // Iterates over a copy because refresh can fire shown handlers that delete indicators, and
    // forget then edits the list.
    const std::vector<ModulationIndicator*> all = indicators;
    for (ModulationIndicator* i : all) refresh(i);
    if (s == nullptr) return;
    for (SourceContainer* container : s->containers()) {
        SourceInterface* panel = container->getPanel();
        if (panel == nullptr) continue;
        // A drag button shows its in-use ring only while at least one slot uses its source.
        for (SourceDragButton* b : panel->getDragButtons()) b->inUse = slotsOfSource(b->sourceIndex()) > 0;
    }
}

void ModulationIndicatorManager::refresh(ModulationIndicator* indicator) {
    if (indicator == nullptr) return;
    int bits = 0;
    // ORs the kinds of every covered target; for example, firstTarget 4 and count 2 read targets 4
    // and 5.
    for (int t = indicator->firstTarget; t < indicator->firstTarget + indicator->count; ++t) bits |= targetKind(t);
    int state = 0;
    if (bits != 0) {
        AbstractSlotController* c = slotController();
        // State 2 needs the slot controller's range to match exactly; an overlapping range still
        // gives 1.
        state = c != nullptr && c->targetCount == indicator->count && c->targetStart == indicator->firstTarget ? 2 : 1;
    }
    // An unchanged state and bitmask skip the visibility update and the repaint.
    if (state == indicator->state && bits == indicator->kindBits) return;
    indicator->state = state;
    indicator->kindBits = bits;
    gui::Control::Watch alive(indicator);
    indicator->updateVisibility();
    if (alive.alive()) indicator->invalidate(indicator->localRect());
}

void ModulationIndicatorManager::backingScaleChanged() {
    for (ModulationIndicator* i : indicators) i->place();
}

void NumChannelsModulationIndicatorDelegate::layoutChanged(int layoutIndex) {
    // This acts only for the layout with this delegate's channel count. cutControls never adds
    // controls, so a count larger than the present controls keeps them all.
    if (!indicatorWatch.alive() || ControlChangeManager::channelCountOfLayout(layoutIndex) != channelCount) return;
    indicator->firstTarget = firstTarget;
    indicator->count = count;
    indicator->cutControls(count);
    indicator->manager->refresh(indicator);
}
