#pragma once

#include <array>
#include <memory>

#include "foundation/GuiTypes.h"
#include "foundation/Property.h"
#include "gui/Curve.h"
#include "gui/widgets/Switch.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

namespace gui {
class Text;
}

// The shape of one envelope generator, edited on the shape itself: horizontal handle sliders
// whose handle position is the length of the Delay, Attack, Decay, Hold and Release stages, and
// a vertical slider for the Sustain level. After every change the shape is rebuilt: the attack
// rises from the bottom to the top, the decay falls to the sustain level, a plateau follows,
// then the hold and the release fall back to the bottom; each sloped stage is a cubic that
// starts steep and flattens into its target. UI thread only.
class EnvelopeController : public gui::Control {
public:
    enum Slot : int { DelaySlot = 0, AttackSlot = 2, DecaySlot = 4, SustainSlot = 5, HoldSlot = 6, ReleaseSlot = 8, SlotCount = 9 };

    // A stage handle; its changes rebuild the shape.
    class EGSlider : public gui::Switch {
    public:
        EGSlider(EnvelopeController* owner, int slot, gui::Switch::Style* style);
        ~EGSlider() override;
        void paint(gui::Canvas& canvas) override;

        EnvelopeController* owner;
        const int slot;
    };

    EnvelopeController(GenericPluginInterfaceBase* editor, gui::Switch::Style* horizontal, gui::Switch::Style* vertical);
    ~EnvelopeController() override;

    Property<int> margin{this, 0};
    Property<gui::Color> lineColour{this, gui::Color(255, 255, 255, 255)};
    Property<float> curveOffsetX{this, 0.0f};
    Property<gui::Color> fillColour2{this, gui::Color(0, 0, 0, 0)};
    Property<gui::Color> fillColour{this, gui::Color(0, 0, 0, 0)};
    Property<gui::Color> gridColour{this, gui::Color(255, 255, 255, 128)};
    Property<bool> showScale{this, true};
    Property<float> spacing{this, 8.0f};
    Property<float> timeScale{this, 100.0f};
    Property<float> sustainWidth{this, 20.0f};

    // Binds a slot's slider (made on first use) to the parameter as the modulation target.
    void createSlider(int slot, AbstractPluginParameter* parameter, int target);
    void relayout();

    void propertyChanged(AbstractProperty* property) override;
    // A handle deleted from outside is unbound and forgotten.
    void componentDeleted(gui::Component* other) override;
    int opacityAt(gui::Point) const override { return 255; }
    void paint(gui::Canvas& canvas) override;
    void layout() override;

    std::array<std::unique_ptr<gui::Text>, 2> labels;
    float halfHandle = 0.0f;
    float handleWidth = 0.0f;
    gui::Switch::Style* horizontalStyle;
    GenericPluginInterfaceBase* editor;
    bool inLayout = false;
    bool complete = false;
    std::array<AbstractPluginParameter*, SlotCount> parameters{};
    float minimumWidth = 0.0f;
    float sustainEndX = 0.0f;
    std::array<float, 3> pieceStartX{};
    float releaseEndX = 0.0f;
    std::array<gui::CubicSegment, 3> pieces;
    std::array<EGSlider*, SlotCount> sliders{};
    gui::Switch::Style* verticalStyle;

private:
    // Places slot k's slider after (x0, y0) and fits piece p from there to its handle at y;
    // answers the piece's end.
    gui::Point placePiece(int piece, int slot, gui::Point start, float y);
    void skipNextDeltas();
};
