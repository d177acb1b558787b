#pragma once

// The whole-text check of the product editor, for any platform's text: every text the top bar,
// the bottom bar, the band section and the source panels paint is drawn whole inside its own
// control, none ends in an ellipsis unless it already does at scale 1, and no label of a source
// or slot panel covers another control. The platform tells whether its layout cut a text.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "editor/StandardControls.h"
#include "editor/modulation/ParameterButton.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SlotInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceStrip.h"
#include "editor/modulation/TorvexSourcePanels.h"
#include "editor/modulation/XLFOController.h"
#include "editor/modulation/XLFOSourceInterface.h"
#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ValueControl.h"

namespace textfit {

// A drawing device that keeps, for every bitmap drawn, where the whole bitmap would stand (the
// clip of the control that draws it hides an overflow; this shows it).
class PlacementRecorder : public gui::ICanvas {
public:
    explicit PlacementRecorder(gui::IDeviceBacking* backing) : backing_(backing) {}
    std::multimap<const gui::IBitmap*, gui::Rect> placed;

    void drawBitmap(gui::IBitmap* bitmap, const gui::Rect& target, gui::Point source, int) override {
        const gui::Rect size = bitmap->bounds();
        const float left = target.left - source.x, top = target.top - source.y;
        placed.emplace(bitmap, gui::Rect(left, top, left + size.width(), top + size.height()));
    }
    void drawMaskedBitmap(gui::IBitmap* bitmap, const gui::Rect& target, gui::Point source, gui::IBitmap*,
                          gui::Point, int alpha) override {
        drawBitmap(bitmap, target, source, alpha);
    }
    void drawCurve(const gui::CurveStyle&, const gui::Rect&, const gui::Rect&, gui::Point, int,
                   int) override {}
    void drawCurveColumns(int, gui::ICurve*, const gui::Rect&, const gui::Rect&, gui::Point, gui::Color,
                          gui::Color, float) override {}
    void fillGradient(const gui::IGradient&, const gui::Rect&, int, float, float, int) override {}
    void drawLine(const gui::Rect*, gui::Point, gui::Point, gui::Color, float) override {}
    void fillRect(const gui::Rect&, gui::Color) override {}
    gui::IDeviceBacking* deviceBacking() override { return backing_; }
    gui::Color colorAt(gui::Point) override { return gui::Color(); }
    void plot(gui::Point, gui::Color) override {}

private:
    gui::IDeviceBacking* backing_;
};

// One painted text: its string, whether the layout cut it, where it stands and its control.
struct ShownText {
    std::string text;
    bool cut = false;
    gui::Rect box;
    gui::Rect owner;
    std::string where;
};

gui::Rect rootRect(const gui::Control* c) {
    const gui::Point o = c->absolutePosition();
    return gui::Rect(o.x, o.y, o.x + c->width.get(), o.y + c->height.get());
}

std::string describe(const gui::Rect& r) {
    std::ostringstream out;
    out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    return out.str();
}

// The texts a control paints with its own text objects.
std::vector<gui::Text*> textsOf(gui::Control* c) {
    std::vector<gui::Text*> out;
    if (auto* ab = dynamic_cast<ABButton*>(c)) {
        for (int i = 0; i < 2; ++i) out.push_back(const_cast<gui::Text*>(ab->run(i)));
    }
    if (auto* b = dynamic_cast<gui::Button*>(c)) {
        for (int i = 0; i < b->lineCount.get(); ++i) out.push_back(b->textLine(i));
    } else if (auto* m = dynamic_cast<gui::MultiLabel*>(c)) {
        for (int i = 0; i < m->lineCount.get(); ++i) out.push_back(m->shownText(i));
    } else if (auto* l = dynamic_cast<gui::ImageLabel*>(c)) {
        out.push_back(l->text());
    }
    out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
    return out;
}

// Whether the platform's layout of a text cut it (an ellipsis in place of its end).
using CutOf = std::function<bool(gui::Text*)>;

void collect(gui::Control* c, const PlacementRecorder& recorder, const CutOf& cutOf, std::vector<ShownText>& out) {
    for (gui::Text* t : textsOf(c)) {
        if (t->text.get().empty()) continue;
        const auto range = recorder.placed.equal_range(static_cast<const gui::IBitmap*>(t->bitmap()));
        for (auto it = range.first; it != range.second; ++it) {
            ShownText s;
            s.text = t->text.get();
            s.cut = cutOf(t);
            s.box = it->second;
            s.owner = rootRect(c);
            s.where = "\"" + s.text + "\" at " + describe(s.box) + " in " + describe(s.owner);
            out.push_back(s);
        }
    }
    for (gui::Control* child : c->children()) collect(child, recorder, cutOf, out);
}

bool hasPixels(const gui::Bitmap* b) { return b != nullptr && !b->pixelBounds().isEmpty(); }

// The ink of a control: the box of the points where it paints, sampled at quarter units (an
// empty box where it paints nothing of its own). A button paints its background (where an image
// of its own size is opaque; a stretched one over its box) and its icon while the icon shows; a
// button's hit area is no guide, as it takes presses where it paints nothing.
gui::Rect inkBox(const gui::Control* c) {
    const gui::Rect local = c->localRect();
    std::function<int(gui::Point)> opacity = [c](gui::Point p) { return c->opacityAt(p); };
    if (const auto* b = dynamic_cast<const gui::Button*>(c)) {
        const gui::Bitmap* back = b->style()->image(gui::Button::Style::NormalBackground);
        const bool icon = b->iconAlpha.get() > 0 && hasPixels(b->style()->image(gui::Button::Style::IconOff));
        if (hasPixels(back) && back->width.get() == local.width() && back->height.get() == local.height())
            opacity = [back](gui::Point p) { return const_cast<gui::Bitmap*>(back)->colorAt(p).alpha; };
        else if (hasPixels(back) || icon)
            opacity = [](gui::Point) { return 255; };
        else
            return gui::Rect();
    }
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (float y = 0.125f; y < local.height(); y += 0.25f)
        for (float x = 0.125f; x < local.width(); x += 0.25f)
            if (opacity(gui::Point(x, y)) > 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 0.25f);
                bottom = std::max(bottom, y + 0.25f);
            }
    if (right < left) return gui::Rect();
    const gui::Point o = c->absolutePosition();
    return gui::Rect(o.x + left - 0.125f, o.y + top - 0.125f, o.x + right - 0.125f, o.y + bottom - 0.125f);
}

// The words of a label image: its opaque points grouped into rows (apart by a clear line) and
// each row into words (apart by 2 clear units or more).
std::vector<gui::Rect> wordsOf(const gui::Image* image) {
    const gui::Rect local = image->localRect();
    constexpr float step = 0.25f;
    const int w = static_cast<int>(local.width() / step), h = static_cast<int>(local.height() / step);
    auto inked = [&](int x, int y) { return image->opacityAt(gui::Point((x + 0.5f) * step, (y + 0.5f) * step)) > 0; };
    std::vector<gui::Rect> words;
    const gui::Point o = image->absolutePosition();
    int y = 0;
    while (y < h) {
        auto rowInked = [&](int row) {
            for (int x = 0; x < w; ++x)
                if (inked(x, row)) return true;
            return false;
        };
        if (!rowInked(y)) {
            ++y;
            continue;
        }
        int end = y;
        while (end < h && rowInked(end)) ++end;
        int x = 0, start = -1, lastInk = -100;
        auto close = [&] {
            if (start >= 0)
                words.emplace_back(o.x + start * step, o.y + y * step, o.x + (lastInk + 1) * step, o.y + end * step);
        };
        for (; x < w; ++x) {
            bool column = false;
            for (int r = y; r < end && !column; ++r) column = inked(x, r);
            if (!column) continue;
            if (x - lastInk > static_cast<int>(2.0f / step)) {
                close();
                start = x;
            }
            lastInk = x;
        }
        close();
        y = end;
    }
    return words;
}

bool contains(const gui::Control* ancestor, const gui::Control* c) {
    for (; c != nullptr; c = c->attachedParent())
        if (c == ancestor) return true;
    return false;
}

template <class Panel>
Panel* firstPanel(TorvexInterface& editor) {
    for (SourceContainer* c : editor.sourceController->containers())
        if (auto* p = dynamic_cast<Panel*>(c->getPanel())) return p;
    return nullptr;
}

// One source of every kind, three slots on the XLFO's output (its first source follows the two
// XY controller sources of each of the four XY sets), and a step added with the XLFO's step
// "+", which opens the step interface beside the steps. `settle` lets the panels and the
// selection bar finish moving in.
inline void addOneSourceOfEachKind(TorvexInterface& editor, TorvexPlugin& plugin, gui::UserInterface& ui,
                                   const std::function<void()>& settle) {
    for (AbstractParameterSetList* list : std::initializer_list<AbstractParameterSetList*>{
             &plugin.xyControllers, &plugin.xlfos, &plugin.egs, &plugin.efs,
             &plugin.midiSources}) {
        list->countParameter.setValue(1, 0);
        editor.refreshParameter(list->countParameter.index);
    }
    settle(); // the new panels and the selection bar finish moving in
    AbstractSlotController* slots = editor.sourceController->getSlotController();
    for (int i = 0; i < 3; ++i) ASSERT_NE(slots->connectSource(8, {-1}), -1);
    ui.drainMessages(gui::UserInterface::UIQueue);
    editor.refreshParameter(plugin.slots.countParameter.index);
    if (XLFOSourceInterface* xlfo = firstPanel<XLFOSourceInterface>(editor))
        if (xlfo->steps != nullptr && xlfo->steps->stepInterface != nullptr)
            xlfo->steps->stepInterface->buttonClicked(xlfo->addStep);
    settle();
}

// Paints the editor whole at a scale and returns every text of the four areas it painted.
inline std::vector<ShownText> shownTexts(gui::UserInterface& ui, gui::RootControl* root, TorvexInterface& editor,
                                         bool modulation, float scale, const CutOf& cutOf) {
    ui.deviceBacking().setSystemScale(scale);
    PlacementRecorder recorder(&ui.deviceBacking());
    gui::Canvas canvas(&recorder);
    canvas.clip = root->localRect();
    root->paintTree(canvas);
    std::vector<ShownText> out;
    for (gui::Control* c : root->children()) {
        // The top bar's controls are the root's own children above the band display.
        if (c->frame.get().bottom <= 39 && c != editor.helpHintLabel()) collect(c, recorder, cutOf, out);
    }
    collect(editor.bottomBar, recorder, cutOf, out);
    collect(editor.bandPanel, recorder, cutOf, out);
    // Hidden, the modulation section lies under the bottom bar, out of the window.
    if (modulation) collect(editor.sourceController, recorder, cutOf, out);
    return out;
}

// Every text whole in its control, none cut unless already at scale 1 (`cutAtOne`, filled at
// scale 1), none overlapping another.
inline void expectEveryTextFits(const std::vector<ShownText>& texts, float scale, bool modulation,
                                std::set<std::string>& cutAtOne) {
    // Bar captions and the band style at least; with sources, their names and buttons too.
    ASSERT_GE(texts.size(), modulation ? 24u : 12u);
    for (const ShownText& s : texts) {
        if (scale == 1.0f && s.cut) cutAtOne.insert(s.text);
        EXPECT_TRUE(!s.cut || cutAtOne.count(s.text) != 0) << s.where << " ends in an ellipsis";
        // Half a unit of rounding: a device pixel at scale 2. (Above and below, a line's box
        // holds the face's spacing and the text's offset, not ink.)
        EXPECT_TRUE(s.box.left >= s.owner.left - 0.5f && s.box.right <= s.owner.right + 0.5f)
            << s.where << " stands out of its control";
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            gui::Rect overlap = texts[i].box;
            overlap.intersect(texts[j].box);
            EXPECT_TRUE(overlap.isEmpty()) << texts[i].where << " overlaps " << texts[j].where;
        }
}

// The only texts the layout leaves no room for at scale 1, whatever the platform's metrics: the
// layout selector's items ("Normal", "Wide") in its 20-wide button beside its icon, and the MIDI
// source's label "Mod Wheel (MS 1)" in its strip. Any other cut text means a layout too tight
// for the platform's text.
inline void expectOnlyTheLayoutsOwnCutsAtOne(const std::set<std::string>& cutAtOne) {
    const std::set<std::string> layoutsOwn = {"Normal", "Wide", "Mod Wheel (MS 1)"};
    for (const std::string& text : cutAtOne)
        EXPECT_TRUE(layoutsOwn.count(text) != 0) << "\"" << text << "\" ends in an ellipsis at scale 1";
}

// No label of a source or slot panel (a text, or a word of a panel's label image) is cut or
// lies over the ink of another control of its panel.
inline void expectNoLabelCoversAnotherControl(TorvexInterface& editor, const std::vector<ShownText>& texts) {
    // Label images of the source panels, where the panels place them.
    struct LabelImage {
        const char* kind;
        float x, y;
    };
    const LabelImage labelImages[] = {{"XLFO", 14, 47}, {"EG", 12, 99}, {"EF", 16, 99}};
    // The panels whose controls are compared: every source panel, every slot panel.
    std::vector<gui::Control*> panels;
    int slotPanels = 0;
    for (SourceContainer* c : editor.sourceController->containers()) {
        panels.push_back(c->getPanel());
        for (gui::Control* child : c->children())
            if (dynamic_cast<SlotInterface*>(child) != nullptr) {
                panels.push_back(child);
                ++slotPanels;
            }
    }
    ASSERT_EQ(slotPanels, 3);
    struct Label {
        gui::Rect box;
        const gui::Control* owner;
        std::string where;
        bool cut = false;
    };
    std::vector<Label> labels;
    for (gui::Control* panel : panels) {
        std::vector<gui::Control*> stack{panel};
        while (!stack.empty()) {
            gui::Control* c = stack.back();
            stack.pop_back();
            for (gui::Control* child : c->children()) stack.push_back(child);
            if (!c->isShowing()) continue;
            auto* image = dynamic_cast<gui::Image*>(c);
            if (image == nullptr || c->attachedParent() != panel) continue;
            for (const LabelImage& l : labelImages)
                if (c->x.get() == l.x && c->y.get() == l.y)
                    for (const gui::Rect& word : wordsOf(image))
                        labels.push_back({word, c, std::string(l.kind) + " label word at " + describe(word)});
        }
    }
    // Texts of the section's controls, each with the control that paints it.
    std::function<void(gui::Control*)> addTexts = [&](gui::Control* c) {
        if (!c->isShowing()) return;
        for (gui::Text* t : textsOf(c)) {
            if (t->text.get().empty()) continue;
            for (const ShownText& s : texts)
                if (s.text == t->text.get() && s.owner.left == rootRect(c).left && s.owner.top == rootRect(c).top)
                    labels.push_back({s.box, c, s.where, s.cut});
        }
        for (gui::Control* child : c->children()) addTexts(child);
    };
    for (gui::Control* panel : panels) addTexts(panel);
    ASSERT_GE(labels.size(), 12u);
    for (const Label& l : labels) {
        gui::Control* panel = nullptr;
        for (gui::Control* p : panels)
            if (contains(p, l.owner)) panel = p;
        ASSERT_NE(panel, nullptr);
        // A panel's names have the room they need.
        EXPECT_FALSE(l.cut) << l.where << " ends in an ellipsis";
        // Whole inside every control that holds it, up to its panel.
        for (const gui::Control* a = l.owner->attachedParent(); a != nullptr && contains(panel, a); a = a->attachedParent()) {
            const gui::Rect box = rootRect(a);
            EXPECT_TRUE(l.box.left >= box.left - 0.5f && l.box.right <= box.right + 0.5f && l.box.bottom <= box.bottom + 0.5f)
                << l.where << " is cut by " << describe(box);
        }
        std::vector<gui::Control*> stack{panel};
        while (!stack.empty()) {
            gui::Control* c = stack.back();
            stack.pop_back();
            for (gui::Control* child : c->children()) stack.push_back(child);
            if (c == panel || !c->isShowing() || dynamic_cast<gui::Image*>(c) != nullptr) continue;
            if (contains(c, l.owner) || contains(l.owner, c)) continue;
            // The XY pad is the XY panel's face, under the panel's name.
            if (dynamic_cast<XYControllerButton*>(c) != nullptr) continue;
            // Containers of controls paint nothing of their own here; their children count.
            if (!c->children().empty() && dynamic_cast<gui::Button*>(c) == nullptr &&
                dynamic_cast<gui::ValueControl*>(c) == nullptr)
                continue;
            const gui::Rect ink = inkBox(c);
            gui::Rect overlap = l.box;
            overlap.intersect(ink);
            EXPECT_TRUE(overlap.isEmpty() || overlap.width() < 0.5f || overlap.height() < 0.5f)
                << l.where << " overlaps a " << typeid(*c).name() << " drawn at " << describe(ink);
        }
    }
}

} // namespace textfit
