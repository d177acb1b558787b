/*
 * Connects GUI value controls to plugin parameters and carries gestures between them. A table with
 * one Binding per parameter records the bound control, whether an edit is open, and a doubly
 * linked chain of follower parameters with a link mode and snapshot for each. firstBound..endBound
 * brackets the bound indexes, so refreshing all of them walks only that range. assignControl and
 * unassignControl bind controls, and linkParameter and unlinkParameter edit chains. A gesture on a
 * head control flows through propagateChange to the head and each follower, and each is turned
 * into begin, edit and end calls on the plugin. Channel-layout delegates show or hide controls by
 * the layout's channel count.
 */
#include "editor/ControlChangeManager.h"

#include <algorithm>
#include <cmath>

#include "editor/ParameterValueDisplay.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/SelectButton.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"

namespace {

// Two values closer than this count as equal (the resolution of a float at 1.0).
constexpr float kValueTolerance = 1.1920929e-7f;

// Channels of the framework's channel layouts, by layout index.
constexpr int kLayoutChannels[] = {1, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 13, 14,
                                   15, 16, 8, 10, 9, 10, 11, 12, 13, 14, 13, 14, 15, 16};

// The step of a control's range (min..min+range) nearest to a linear position 0..1.
int nearestStep(int minimum, int range, double linear) {
    // A range of 0 or less has one step, the minimum. Adding half a step before truncating rounds
    // to the nearest step: with minimum 0, range 36000 and linear 0.5, the scaled value is
    // 18000.5, which gives 18000; linear 1 gives 36000.5, clamped to 36000.
    if (range <= 0) return minimum;
    const double scaled = (0.5 / range + linear) * range;
    // Truncation towards zero, as the int conversion of the scaled position; NaN gives 0.
    const double clamped = std::isnan(scaled) ? 0.0 : std::clamp(scaled, 0.0, static_cast<double>(range));
    return minimum + static_cast<int>(clamped);
}

} // namespace

ControlChangeManager::ControlChangeManager(GenericPlugin* plugin) : plugin(plugin) {
    // One binding per plugin parameter at construction; no plugin or a negative count gives an
    // empty table.
    bindings.resize(static_cast<std::size_t>(std::max(plugin != nullptr ? plugin->getNumParameters() : 0, 0)));
}

ControlChangeManager::~ControlChangeManager() {
    // The display outlives a manager of a panel; it must not write into this one afterwards.
    if (valueDisplay != nullptr) valueDisplay->managerDeleted(this);
}

AbstractPluginParameter* ControlChangeManager::parameterAt(int index) const {
    return validIndex(index) && plugin != nullptr ? plugin->getParameter(index) : nullptr;
}

// Indexes outside the table give 0 channels.
int ControlChangeManager::channelCountOfLayout(int layoutIndex) {
    constexpr int count = static_cast<int>(sizeof(kLayoutChannels) / sizeof(kLayoutChannels[0]));
    return layoutIndex >= 0 && layoutIndex < count ? kLayoutChannels[layoutIndex] : 0;
}

void ControlChangeManager::configureControl(gui::ValueControl* control, const AbstractPluginParameter* parameter) {
    if (control == nullptr || parameter == nullptr) return;
    // Choice parameters get one step per choice. All others use a fixed 0..36000 step range, with
    // the default placed at the step nearest its normalized value, passed first through the
    // control's own mapping when it has one.
    if (parameter->kind == AbstractPluginParameter::Choice) {
        control->minimum = static_cast<int>(parameter->getMinimum());
        control->maximum = static_cast<int>(parameter->getMaximum());
        control->defaultValue = static_cast<int>(parameter->getDefaultValue());
    } else {
        control->minimum = 0;
        control->maximum = 36000;
        float n = parameter->toNormalized(parameter->getDefaultValue());
        if (control->fromNormalized != nullptr) n = control->fromNormalized(n);
        control->defaultValue = nearestStep(control->minimum.get(), control->maximum.get() - control->minimum.get(), n);
    }
    // An empty help text leaves the control's existing text in place.
    if (!parameter->helpText.empty()) control->helpText = parameter->helpText;
}

void ControlChangeManager::fillSelectButton(gui::SelectButtonBase* button, const AbstractPluginParameter* parameter) {
    if (button == nullptr) return;
    button->clearItems();
    if (parameter == nullptr) return;
    const int first = static_cast<int>(parameter->getMinimum());
    const int last = static_cast<int>(parameter->getMaximum());
    // One item per whole value from minimum to maximum inclusive, labelled with the parameter's
    // text for that value; minimum 0 and maximum 3 give four items.
    for (int i = first; i <= last; ++i) button->addItem(parameter->getText(static_cast<float>(i)), std::string(), std::string());
}

// Turns a normalized parameter value into the head control's nearest step, returned as a float so
// it can be kept as a snapshot.
float ControlChangeManager::stepPosition(const gui::ValueControl* head, float normalized) {
    if (head->fromNormalized != nullptr) normalized = head->fromNormalized(normalized);
    const int minimum = head->minimum.get();
    return static_cast<float>(nearestStep(minimum, head->maximum.get() - minimum, normalized));
}

// ---- binding ----

void ControlChangeManager::assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int /*targetIndex*/) {
    if (parameter == nullptr) return;
    const int i = parameter->index;
    // An index outside the table is refused: nothing is read or written for it.
    if (!validIndex(i)) return;
    Binding& record = bindings[static_cast<std::size_t>(i)];
    if (control != nullptr) {
        // Assigning the control that is already bound keeps the binding and only takes the
        // parameter out of chains. A follower is spliced out, and a head releases its followers.
        if (record.control == control) {
            unlinkParameter(parameter, nullptr);
            return;
        }
        // A control bound to another parameter is first released from it; if that index no longer
        // names a parameter, only the control's index is cleared.
        const int j = control->parameterIndex.get();
        if (j != -1) {
            if (AbstractPluginParameter* old = parameterAt(j))
                unlinkParameter(old, control);
            else
                control->parameterIndex = -1;
        }
        configureControl(control, parameter);
        control->parameterIndex = i;
        control->listener = this;
    }
    // A different control that showed this parameter loses its index only if it still points here.
    // unlinkParameter then drops it, which also dissolves a chain this parameter heads or takes it
    // out of one it follows.
    if (record.control != nullptr && record.control != control) {
        gui::ValueControl* previousControl = record.control;
        if (previousControl->parameterIndex.get() == i) previousControl->parameterIndex = -1;
        unlinkParameter(parameter, previousControl);
    }
    record.control = control;
    if (control != nullptr) {
        // An empty range (first equals end) restarts at [i, i+1). Otherwise it widens: [4, 9) with
        // i 12 becomes [4, 13).
        if (firstBound == endBound) {
            firstBound = i;
            endBound = i + 1;
        } else {
            firstBound = std::min(firstBound, i);
            endBound = std::max(endBound, i + 1);
        }
        refreshControl(i);
    }
    bindingsChanged();
}

void ControlChangeManager::unassignControl(gui::ValueControl* control) {
    if (control == nullptr) return;
    const int j = control->parameterIndex.get();
    if (j == -1) return;
    if (AbstractPluginParameter* parameter = parameterAt(j)) assignControl(parameter, nullptr, -1);
}

void ControlChangeManager::unlinkParameter(AbstractPluginParameter* parameter, gui::ValueControl* control) {
    if (parameter == nullptr || !validIndex(parameter->index)) return;
    const int i = parameter->index;
    Binding& record = bindings[static_cast<std::size_t>(i)];
    // previous -1 means the parameter heads a chain or has none. Then the record drops the control
    // if it matches, and the chain behind it is dissolved; a follower is instead spliced out
    // between its neighbours.
    if (record.previous == -1) {
        if (record.control == control) {
            record.control = nullptr;
            auto unused = [this](int k) {
                const Binding& b = bindings[static_cast<std::size_t>(k)];
                return b.control == nullptr && b.previous == -1;
            };
            // Bounds shrink only when the cleared index sits on an edge, and then skip entries
            // with no control and no chain link; a hole inside the range leaves the bounds as they
            // are.
            if (i == firstBound) {
                firstBound = i + 1;
                while (firstBound < endBound && unused(firstBound)) ++firstBound;
                // Keeps the range empty rather than inverted.
                if (firstBound > endBound) firstBound = endBound;
            } else if (i + 1 == endBound) {
                endBound = i;
                while (endBound > firstBound && unused(endBound - 1)) --endBound;
            }
        }
        // Dissolve the chain; the walk is bounded by the table so that no corrupted chain can
        // keep it going.
        int k = i;
        // Each step cuts one forward link and the next entry's back link, so the chain falls apart
        // into single entries; the guard caps the walk at the table size.
        for (std::size_t guard = 0; validIndex(k) && guard < bindings.size(); ++guard) {
            Binding& b = bindings[static_cast<std::size_t>(k)];
            const int next = b.next;
            b.next = -1;
            if (validIndex(next)) bindings[static_cast<std::size_t>(next)].previous = -1;
            k = next;
        }
        bindingsChanged();
        return;
    }
    // Splicing out: in chain 3 → 7 → 9, removing 7 gives 3 → 9, and 7 is left with no neighbours.
    const int before = record.previous;
    const int after = record.next;
    if (validIndex(before)) bindings[static_cast<std::size_t>(before)].next = after;
    if (validIndex(after)) bindings[static_cast<std::size_t>(after)].previous = before;
    record.next = -1;
    record.previous = -1;
}

void ControlChangeManager::linkParameter(AbstractPluginParameter* follower, gui::ValueControl* headControl, int linkMode) {
    if (follower == nullptr || headControl == nullptr) return;
    const int f = follower->index;
    const int h = headControl->parameterIndex.get();
    // An unbound head control (index -1), an out-of-range index, or a parameter linked to itself
    // does nothing.
    if (!validIndex(f) || !validIndex(h) || f == h) return;
    Binding& rf = bindings[static_cast<std::size_t>(f)];
    // A parameter stands in one chain at a time: linking one that is already a follower moves
    // it (a second insertion would close the chain into a loop).
    if (rf.previous != -1) unlinkParameter(follower, nullptr);
    // The follower must not be the head of a chain that holds the head, for the same reason.
    for (int k = rf.next; validIndex(k); k = bindings[static_cast<std::size_t>(k)].next)
        if (k == h) return;
    Binding& rh = bindings[static_cast<std::size_t>(h)];
    // The follower goes right behind the head, ahead of earlier followers: head 2 with chain 2 →
    // 5, linking 8, gives 2 → 8 → 5.
    rf.next = rh.next;
    if (validIndex(rh.next)) bindings[static_cast<std::size_t>(rh.next)].previous = f;
    rf.previous = h;
    rh.next = f;
    rf.linkMode = linkMode;
    // Marking the snapshot stale makes the next gesture take a fresh one.
    rf.snapshotTaken = false;
    updateLinkIndicator(h);
}

// ---- gestures ----

void ControlChangeManager::valueControlGesture(gui::ValueControl* control, int phase, int delta) {
    if (control == nullptr) return;
    const int index = control->parameterIndex.get();
    if (index == -1) return;
    if (AbstractPluginParameter* parameter = parameterAt(index)) controlGesture(control, parameter, phase, delta);
}

void ControlChangeManager::controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase, int delta) {
    if (control == nullptr || parameter == nullptr) return;
    if (phase == Change) {
        const int range = control->maximum.get() - control->minimum.get();
        // For a change, the control's position becomes a fraction of its range, passed through the
        // control's curve if set, then becomes a parameter value: position 9000 on 0..36000 gives
        // 0.25. Begin and End carry no value.
        float fraction = range != 0 ? static_cast<float>(control->value.get() - control->minimum.get()) / static_cast<float>(range) : 0.0f;
        if (control->toNormalized != nullptr) fraction = control->toNormalized(fraction);
        propagateChange(Change, parameter->index, parameter->fromNormalized(fraction), delta);
    } else {
        propagateChange(phase, parameter->index, 0.0f, 0);
    }
}

void ControlChangeManager::propagateChange(int phase, int index, float value, int delta) {
    if (!validIndex(index)) return;
    gui::ValueControl* headControl = bindings[static_cast<std::size_t>(index)].control;
    // running starts as the head's value and is handed to each follower. It is replaced whenever a
    // Relative or step follower computes its own value, so a Value follower receives the latest
    // such value.
    float running = value;
    bool headSnapped = false;
    applyGesture(phase, index, value);
    int f = bindings[static_cast<std::size_t>(index)].next;
    // Followers are visited in chain order, with the walk capped at the table size.
    for (std::size_t guard = 0; validIndex(f) && guard < bindings.size(); ++guard) {
        Binding& rf = bindings[static_cast<std::size_t>(f)];
        if (rf.linkMode != Value && headControl != nullptr) {
            AbstractPluginParameter* p = parameterAt(f);
            if (p != nullptr) {
                // Snapshots are taken on Begin or on first use after linking. Relative mode keeps
                // the follower's value and, once per call, the head's value. The other mode keeps
                // the follower's position in the head control's steps.
                if (phase == Begin || !rf.snapshotTaken) {
                    if (rf.linkMode == Relative) {
                        rf.snapshot = p->getValue();
                        if (!headSnapped) {
                            if (AbstractPluginParameter* head = parameterAt(index))
                                bindings[static_cast<std::size_t>(index)].snapshot = head->getValue();
                            headSnapped = true;
                        }
                    } else {
                        rf.snapshot = stepPosition(headControl, p->toNormalized(p->getValue()));
                    }
                    rf.snapshotTaken = true;
                }
                if (phase == Change && delta != 0) {
                    if (rf.linkMode == Relative) {
                        // The parameter works out the follower's move from the two snapshots and
                        // the head's new value; the result is clamped to the follower's range.
                        const float moved = p->moveRelative(rf.snapshot, bindings[static_cast<std::size_t>(index)].snapshot, value);
                        running = std::clamp(moved, p->getMinimum(), p->getMaximum());
                    } else {
                        // Step followers move by the head's step count: snapshot 1000 with delta 5
                        // gives step 1005. That step is mapped through the head control's range
                        // and curve, clamped to 0..1, then turned into the follower's value.
                        rf.snapshot += static_cast<float>(delta);
                        const int minimum = headControl->minimum.get();
                        const int range = headControl->maximum.get() - minimum;
                        float n = range != 0 ? static_cast<float>(static_cast<int>(rf.snapshot) - minimum) / static_cast<float>(range) : 0.0f;
                        if (headControl->toNormalized != nullptr) n = headControl->toNormalized(n);
                        running = p->fromNormalized(std::clamp(n, 0.0f, 1.0f));
                    }
                }
            }
        }
        applyGesture(phase, f, running);
        f = rf.next;
    }
}

void ControlChangeManager::applyGesture(int phase, int index, float value) {
    if (!validIndex(index) || plugin == nullptr) return;
    Binding& record = bindings[static_cast<std::size_t>(index)];
    // editOpen pairs Begin and End per parameter, so repeated Begins or Ends reach the plugin
    // once.
    if (phase == Begin) {
        if (!record.editOpen) {
            plugin->beginParameterEdit(index);
            record.editOpen = true;
        }
    } else if (phase == Change) {
        // A change outside a gesture becomes one complete begin, edit and end.
        const bool wasOpen = record.editOpen;
        if (!wasOpen) plugin->beginParameterEdit(index);
        plugin->editParameter(index, value);
        if (!wasOpen) plugin->endParameterEdit(index);
        // The value display hears only changes, not Begin or End.
        if (valueDisplay != nullptr) valueDisplay->takeValue(index, value);
    } else if (phase == End) {
        if (record.editOpen) {
            plugin->endParameterEdit(index);
            record.editOpen = false;
        }
    }
}

// Returns the largest move, at most |delta|, that any step follower can make from its snapshot
// inside the control's range, or 0 when there are none. With range 0..100, snapshots 95 and 40,
// and delta 10, the moves are 5 and 10, giving 10.
int ControlChangeManager::linkedStepLimit(gui::ValueControl* control, int delta) {
    if (control == nullptr) return 0;
    const int index = control->parameterIndex.get();
    if (!validIndex(index)) return 0;
    const int minimum = control->minimum.get();
    const int maximum = control->maximum.get();
    int result = 0;
    int f = bindings[static_cast<std::size_t>(index)].next;
    for (std::size_t guard = 0; validIndex(f) && guard < bindings.size(); ++guard) {
        const Binding& rf = bindings[static_cast<std::size_t>(f)];
        if (rf.linkMode == Steps) {
            const int s = std::clamp(static_cast<int>(rf.snapshot), minimum, std::max(minimum, maximum));
            // The sum is widened to long long so that a large delta cannot overflow before
            // clamping.
            long long t = static_cast<long long>(s) + delta;
            if (t < minimum)
                t = minimum;
            else if (t > maximum)
                t = maximum;
            result = std::max(result, static_cast<int>(std::llabs(t - s)));
        }
        f = rf.next;
    }
    return result;
}

// ---- refreshing ----

bool ControlChangeManager::refreshControl(int index) {
    if (!validIndex(index)) return false;
    gui::ValueControl* control = bindings[static_cast<std::size_t>(index)].control;
    AbstractPluginParameter* parameter = parameterAt(index);
    if (control == nullptr || parameter == nullptr) return false;
    // The control takes the parameter's current normalized value. The method returns false when
    // nothing is bound or no parameter exists for the index.
    control->setNormalizedValue(parameter->toNormalized(parameter->getValue()));
    updateLinkIndicator(index);
    return true;
}

void ControlChangeManager::updateLinkIndicator(int index) {
    if (!validIndex(index)) return;
    // Walks back from any chain member to the head, with the walk capped at the table size.
    int h = index;
    for (std::size_t guard = 0; guard < bindings.size(); ++guard) {
        const int previous = bindings[static_cast<std::size_t>(h)].previous;
        if (!validIndex(previous)) break;
        h = previous;
    }
    gui::ValueControl* control = bindings[static_cast<std::size_t>(h)].control;
    AbstractPluginParameter* head = parameterAt(h);
    if (control == nullptr || head == nullptr) return;
    const float headValue = head->getValue();
    bool differs = false;
    int f = bindings[static_cast<std::size_t>(h)].next;
    // The head control's indicator lights when any follower's value differs from the head's by
    // more than the tolerance; the loop stops at the first difference.
    for (std::size_t guard = 0; validIndex(f) && guard < bindings.size() && !differs; ++guard) {
        if (AbstractPluginParameter* p = parameterAt(f)) differs = std::fabs(p->getValue() - headValue) > kValueTolerance;
        f = bindings[static_cast<std::size_t>(f)].next;
    }
    control->linkIndicator = differs;
}

void ControlChangeManager::refreshParameter(int index) {
    if (index == -1) {
        // -1 refreshes every index in the bound range. A single index with no bound control still
        // updates its chain's indicator. The value display gets the same index in both cases.
        for (int i = firstBound; i < endBound; ++i) refreshControl(i);
    } else if (validIndex(index)) {
        if (!refreshControl(index)) updateLinkIndicator(index);
    }
    if (valueDisplay != nullptr) valueDisplay->refreshEntry(index);
}

// ---- channel layouts ----

void ControlChangeManager::channelLayoutChanged() {
    // Every delegate gets the plugin's layout index, or 0 without a plugin.
    const int layout = plugin != nullptr ? plugin->getChannelLayout() : 0;
    for (auto& delegate : channelDelegates) delegate->layoutChanged(layout);
}

void ControlChangeManager::addChannelDelegate(ChannelLayoutDelegate* delegate) {
    if (delegate != nullptr) channelDelegates.emplace_back(delegate);
}

void ControlChangeManager::addMonoOnlyControl(gui::Control* control) {
    addChannelDelegate(new NumChannelsControlDelegate(this, 1, 0, control));
}

void ControlChangeManager::addStereoOnlyControl(gui::Control* control) {
    addChannelDelegate(new NumChannelsControlDelegate(this, 2, 0, control));
}

void ControlChangeManager::deleteChannelDelegates() { channelDelegates.clear(); }

void ControlChangeManager::NumChannelsControlDelegate::layoutChanged(int layoutIndex) {
    channelCountChanged(channelCountOfLayout(layoutIndex));
}

// Comparison 0 means equal, 1 not equal, 2 at least, and anything else at most: count 6 with
// number 2 and comparison 2 matches.
bool ControlChangeManager::channelCountMatches(int count, int number, int comparison) {
    switch (comparison) {
    case 0: return count == number;
    case 1: return count != number;
    case 2: return count >= number;
    default: return count <= number;
    }
}

void ControlChangeManager::NumChannelsControlDelegate::channelCountChanged(int count) {
    if (control != nullptr) control->visible = channelCountMatches(count, number, comparison);
}

void ControlChangeManager::NumChannelsPopupControlDelegate::channelCountChanged(int count) {
    const bool match = channelCountMatches(count, number, comparison);
    if (control != nullptr) control->visible = match;
    // A mismatch only hides the control. A match also binds it to its parameter and enters it as a
    // press target of the popup button.
    if (!match) return;
    if (manager != nullptr && parameter != nullptr) manager->assignControl(parameter, dynamic_cast<gui::ValueControl*>(control), targetIndex);
    if (popupButton == nullptr || itemIndex < 0) return;
    // The button reads its items as press targets: the control and the area it answers for.
    auto& items = popupButton->pressTargets;
    // The list grows with empty entries so the item lands at its own index: itemIndex 3 with two
    // entries adds two.
    if (static_cast<std::size_t>(itemIndex) >= items.size()) items.resize(static_cast<std::size_t>(itemIndex) + 1, {nullptr, gui::Rect()});
    items[static_cast<std::size_t>(itemIndex)] = {control, gui::Rect(itemData[0], itemData[1], itemData[2], itemData[3])};
}
