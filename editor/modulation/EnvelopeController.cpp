/*
 * Implements the envelope editor. createSlider binds each stage parameter to an EGSlider child,
 * and every slider change calls relayout. relayout places the sliders left to right (delay,
 * attack, decay, sustain, hold, release) and fits three cubic pieces (attack, decay, release)
 * between their handles. `complete` holds when attack and release are bound and decay and sustain
 * are both bound or both unbound. relayout and the curve drawing do nothing until it holds. paint
 * draws the grid gradients, the 1 and 0 scale labels and the pieces from the positions relayout
 * stored.
 */
#include "editor/modulation/EnvelopeController.h"

#include <algorithm>
#include <cmath>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Gradient.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "plugin/parameters/AbstractPluginParameter.h"

// ---- EGSlider ----

EnvelopeController::EGSlider::EGSlider(EnvelopeController* owner, int slot, gui::Switch::Style* style)
    : gui::Switch(owner->userInterface(), style), owner(owner), slot(slot) {}

EnvelopeController::EGSlider::~EGSlider() = default;

void EnvelopeController::EGSlider::paint(gui::Canvas& canvas) { gui::Switch::paint(canvas); }

// ---- EnvelopeController ----

EnvelopeController::EnvelopeController(GenericPluginInterfaceBase* editor, gui::Switch::Style* horizontal,
                                       gui::Switch::Style* vertical)
    : gui::Control(editor->getUserInterface()), horizontalStyle(horizontal), editor(editor), verticalStyle(vertical) {
    // The handle width is zero without a style or handle. It serves as every slider's thickness,
    // and half of it moves curve points onto handle centres.
    handleWidth = horizontal != nullptr && horizontal->handle != nullptr ? horizontal->handle->width.get() : 0.0f;
    halfHandle = handleWidth / 2.0f;
    gui::UserInterface* ui = editor->getUserInterface();
    // A label stays null when there is no platform delegate. Its colour is refreshed by
    // propertyChanged whenever the grid colour changes.
    for (auto& label : labels) {
        if (ui != nullptr && ui->platformDelegate() != nullptr) label.reset(ui->platformDelegate()->createText());
        if (label != nullptr) {
            label->size = 7.0f;
            label->color = gridColour.get();
        }
    }
}

EnvelopeController::~EnvelopeController() {
    // Each bound slider is unlinked from its parameter before it is deleted. Empty slots are
    // skipped.
    for (int k = 0; k < SlotCount; ++k) {
        EGSlider* s = sliders[static_cast<std::size_t>(k)];
        if (s == nullptr) continue;
        if (parameters[static_cast<std::size_t>(k)] != nullptr) editor->unlinkParameter(parameters[static_cast<std::size_t>(k)], s);
        sliders[static_cast<std::size_t>(k)] = nullptr;
        delete s;
    }
}

void EnvelopeController::componentDeleted(gui::Component* other) {
    gui::Control::componentDeleted(other);
    // Unlike the destructor, this only forgets the slider. It also clears the parameter and
    // `complete`, so layout and curve drawing stop until createSlider recomputes it.
    for (int k = 0; k < SlotCount; ++k) {
        if (sliders[static_cast<std::size_t>(k)] != other) continue;
        if (parameters[static_cast<std::size_t>(k)] != nullptr)
            editor->unlinkParameter(parameters[static_cast<std::size_t>(k)], sliders[static_cast<std::size_t>(k)]);
        sliders[static_cast<std::size_t>(k)] = nullptr;
        parameters[static_cast<std::size_t>(k)] = nullptr;
        complete = false;
    }
}

void EnvelopeController::createSlider(int slot, AbstractPluginParameter* parameter, int target) {
    // Slots outside 0 to SlotCount - 1 are ignored.
    if (slot < 0 || slot >= SlotCount) return;
    // A null parameter is stored too: layout then treats the slot as absent, although its slider
    // remains.
    parameters[static_cast<std::size_t>(slot)] = parameter;
    EGSlider*& slider = sliders[static_cast<std::size_t>(slot)];
    if (slider == nullptr) {
        // Only the sustain slot gets the vertical style.
        slider = new EGSlider(this, slot, slot == SustainSlot ? verticalStyle : horizontalStyle);
        slider->setParent(this);
        moveChild(slider, 0);
        slider->animator = editor->getAnimator();
        slider->fitLengthToSteps = false;
        slider->touchFlags = 1;
        // Every value change rebuilds the shape.
        slider->changedEvent.addHandlerFunc([this](void*) { relayout(); });
        editor->attachControlHandlers(slider);
        // A parent deleting its children takes the grandchildren first: the handles can go
        // before this controller's destructor runs.
        watch(slider);
    }
    if (parameter != nullptr) editor->assignControl(parameter, slider, target);
    const auto has = [this](int k) { return parameters[static_cast<std::size_t>(k)] != nullptr; };
    // Since == binds tighter than &&, this reads attack && release && (decay == sustain). For
    // example, with attack, release and decay bound but sustain not, the result is false.
    complete = has(AttackSlot) && has(ReleaseSlot) && has(DecaySlot) == has(SustainSlot);
}

gui::Point EnvelopeController::placePiece(int piece, int slot, gui::Point start, float y) {
    const float w = handleWidth;
    const float h = halfHandle;
    gui::Point end(start.x + 6.0f, y);
    EGSlider* slider = sliders[static_cast<std::size_t>(slot)];
    // A bound slider starts `spacing` after start and is timeScale × f long, with attack shortened
    // to 0.75 and release lengthened to 1.25. For example, timeScale 100 makes attack 75 and
    // release 125. The piece then ends at the handle; an unbound stage ends 6 to the right.
    if (parameters[static_cast<std::size_t>(slot)] != nullptr && slider != nullptr) {
        const float f = slot == AttackSlot ? 0.75f : slot == ReleaseSlot ? 1.25f : 1.0f;
        slider->setBounds(start.x + spacing.get(), y, timeScale.get() * f, w);
        end = gui::Point(start.x + spacing.get() + slider->handlePosition.x, y);
    }
    gui::CubicSegment& segment = pieces[static_cast<std::size_t>(piece)];
    // Coordinates are shifted by half a handle so the curve runs through handle centres.
    const double x1 = start.x + h;
    const double x2 = end.x + h;
    const double y1 = start.y + h;
    const double y2 = end.y + h;
    if (x2 - x1 > 1e-6) {
        // A fast start that flattens into the target: twice the chord's slope, then flat.
        // The fit takes screen slopes negated.
        const double chord = (y2 - y1) / (x2 - x1);
        segment.fitPointsAndSlopes(x1, y1, -2.0 * chord, x2, y2, 0.0);
    } else {
        // A stage of no length on screen has no chord to follow: the piece is its target.
        segment.a = y2;
        segment.b = segment.c = segment.d = 0.0;
    }
    segment.x1 = static_cast<float>(x1);
    segment.y1 = static_cast<float>(y1);
    segment.x2 = static_cast<float>(x2);
    segment.y2 = static_cast<float>(y2);
    // paint clips each piece from its own start to the next piece's start.
    pieceStartX[static_cast<std::size_t>(piece)] = static_cast<float>(x1);
    return end;
}

void EnvelopeController::relayout() {
    // The sliders' change handler calls relayout, so inLayout ignores calls made while this one
    // moves them.
    if (!complete || inLayout) return;
    inLayout = true;
    const float m = static_cast<float>(margin.get());
    const float h = halfHandle;
    const float w = handleWidth;
    // The area is inset by the margin, then grown by half a handle. For example, width 100, margin
    // 7 and half handle 5 give L 2 and R 98.
    float L = m - h, T = m - h, R = localRect().width() - m + h, B = localRect().height() - m + h;
    // A control too small for its margins collapses the area to zero.
    if (R <= L || B <= T) L = T = R = B = 0.0f;
    (void)R;
    float x = L + curveOffsetX.get();
    // The optional delay slider sits on the bottom row, and the attack starts after its handle.
    if (EGSlider* delay = sliders[DelaySlot]; delay != nullptr && parameters[DelaySlot] != nullptr) {
        delay->setBounds(x, B - w, timeScale.get(), w);
        x += delay->handlePosition.x;
    }
    // The attack rises from the bottom row to the top edge T.
    const gui::Point attackEnd = placePiece(0, AttackSlot, gui::Point(x, B - w), T);
    float s = T;
    EGSlider* sustain = parameters[SustainSlot] != nullptr ? sliders[SustainSlot] : nullptr;
    // The sustain slider spans T to B, and its handle's y is the level the decay falls to.
    if (sustain != nullptr) {
        sustain->setSize(w, B - T);
        s = T + sustain->handlePosition.y;
    }
    const gui::Point decayEnd = placePiece(1, DecaySlot, attackEnd, s);
    // Without sustain the plateau is 4 wide. With it the plateau is twice sustainWidth and the
    // slider sits in its middle; for example, sustainWidth 20 puts the slider 20 past the decay
    // end and starts the hold 40 past it.
    float plateau = 4.0f;
    if (sustain != nullptr) {
        sustain->setPosition(gui::Point(decayEnd.x + sustainWidth.get(), T));
        plateau = 2.0f * sustainWidth.get();
    }
    x = decayEnd.x + plateau;
    sustainEndX = x + h;
    if (labels[0] != nullptr) labels[0]->text = "1";
    if (labels[1] != nullptr) labels[1]->text = "0";
    if (EGSlider* hold = sliders[HoldSlot]; hold != nullptr && parameters[HoldSlot] != nullptr) {
        hold->setBounds(x, decayEnd.y, timeScale.get(), w);
        x += hold->handlePosition.x;
    }
    // The release falls from the hold's end back to the bottom row.
    const gui::Point releaseEnd = placePiece(2, ReleaseSlot, gui::Point(x, decayEnd.y), B - w);
    releaseEndX = releaseEnd.x + h;
    // EGSourceInterface reads this to size its panel.
    minimumWidth = releaseEnd.x + 30.0f;
    invalidate(localRect());
    inLayout = false;
}

void EnvelopeController::skipNextDeltas() {
    for (EGSlider* s : sliders)
        if (s != nullptr) s->skipNextDelta = true;
}

void EnvelopeController::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    // These properties only change how things are drawn, so they repaint without a relayout.
    if (property == &margin || property == &lineColour || property == &fillColour || property == &fillColour2 ||
        property == &gridColour || property == &showScale) {
        for (auto& label : labels)
            if (label != nullptr) label->color = gridColour.get();
        invalidate(localRect());
    } else if (property == &spacing) {
        relayout();
    } else if (property == &timeScale) {
        // Each slider is flagged skipNextDelta before the relayout that changes their lengths.
        skipNextDeltas();
        relayout();
    }
}

void EnvelopeController::layout() {
    relayout();
    skipNextDeltas();
    gui::Control::layout();
}

void EnvelopeController::paint(gui::Canvas& canvas) {
    gui::UserInterface* ui = userInterface();
    const float scale = ui != nullptr ? ui->deviceBacking().scale() : 1.0f;
    // This is one device pixel in local units; for example, a backing scale of 2 gives 0.5.
    const float px = scale > 0.0f ? 1.0f / scale : 1.0f;
    const float m = static_cast<float>(margin.get());
    float l = m, t = m, r = localRect().width() - m, b = localRect().height() - m;
    if (r <= l || b <= t) l = t = r = b = 0.0f;
    const float r2 = r - 6.0f;
    const gui::Color c = gridColour.get();
    gui::Color c0 = c;
    c0.alpha = 0;
    const AbstractPluginParameter* sustain = parameters[SustainSlot];
    // Without a sustain parameter the level counts as full (1).
    const float level = sustain != nullptr ? sustain->toNormalized(sustain->getValue()) : 1.0f;
    {
        gui::Gradient g;
        g.addStop(c0, 0.0f);
        // The colour stop sits at 1 − level; for example, level 0.25 puts it at 0.75.
        g.addStop(c, std::clamp(1.0f - level, 0.0f, 1.0f));
        g.addStop(c, 1.0f);
        canvas.fillGradient(g, gui::Rect(sustainEndX, t, sustainEndX + px, b - px), 3, 0.0f, 1.0f, 255);
    }
    {
        gui::Gradient g;
        g.addStop(c, 0.0f);
        g.addStop(c0, 1.0f);
        canvas.fillGradient(g, gui::Rect(l, t, l + px, b - px), 2, 0.0f, 1.0f, 255);
    }
    // The top line, like the labels below, is drawn only when showScale is on.
    if (showScale.get()) {
        gui::Gradient g;
        g.addStop(c0, 0.0f);
        g.addStop(c0, 0.3f);
        g.addStop(c, 0.9f);
        g.addStop(c0, 1.0f);
        canvas.fillGradient(g, gui::Rect(sustainEndX + px, t, r2, t + px), 1, 0.0f, 1.0f, 255);
    }
    {
        gui::Gradient g;
        g.addStop(c, 0.0f);
        g.addStop(c, 0.8f);
        g.addStop(c0, 1.0f);
        canvas.fillGradient(g, gui::Rect(l, b - px, r2, b), 1, 0.0f, 1.0f, 255);
    }
    if (showScale.get()) {
        const float ys[2] = {t, b - 1.0f};
        for (int i = 0; i < 2; ++i) {
            gui::Text* label = labels[static_cast<std::size_t>(i)].get();
            if (label == nullptr) continue;
            // Each label is centred in a strip m + 6 wide that starts one unit left of r2: "1" at
            // the top edge, "0" at the bottom.
            const float x = (m + 6.0f - label->width()) * 0.5f + (r2 - 1.0f);
            const float y = ys[i] - label->height() * 0.5f + label->verticalOffset();
            canvas.drawText(*label, gui::Point(x, y), 255);
        }
    }
    // Until `complete` holds, the piece positions are stale, so only the grid is drawn.
    if (!complete) return;
    for (int i = 0; i < 3; ++i) {
        gui::CurveStyle style;
        style.topColor = gui::Color(0, 0, 0, 0);
        style.layerCount = 1;
        style.layers[0].curve = &pieces[static_cast<std::size_t>(i)];
        style.layers[0].lineColor = lineColour.get();
        style.layers[0].lineWidth = 2.0f;
        style.layers[0].colorAbove = gui::Color(0, 0, 0, 0);
        style.layers[0].colorBelow = fillColour.get();
        style.bottomColor = fillColour2.get();
        // Each piece is drawn from its start to the next piece's start, so the spans take in the
        // plateau and hold. The attack starts one unit early.
        const float from = pieceStartX[static_cast<std::size_t>(i)] - (i == 0 ? 1.0f : 0.0f);
        const float to = i < 2 ? pieceStartX[static_cast<std::size_t>(i + 1)] : releaseEndX;
        // Pieces with no width, such as those from an empty area, are skipped.
        if (to <= from) continue;
        // The pieces are fitted in this control's coordinates: the origin is the rectangle's corner.
        canvas.drawCurve(style, gui::Rect(from, t - 1.0f, to, b + 2.0f), gui::Point(from, t - 1.0f), 0);
    }
}
