#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/StandardControls.h"
#include "editor/product/TorvexInterface.h"
#include "engine/TorvexPlugin.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/x11/X11Text.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/GenericInterfaceTestSupport.h"
#include "tests/gui/PngFileWriter.h"
#include "tests/plugin/PluginHomeFixture.h"

// The editor's texts at the scales a host asks for: every text the top bar, the bottom bar, the
// band section and the source panels paint is drawn whole inside its own control, and none ends
// in an ellipsis unless it already does at scale 1.

namespace {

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

void collect(gui::Control* c, const PlacementRecorder& recorder, std::vector<ShownText>& out) {
    for (gui::Text* t : textsOf(c)) {
        if (t->text.get().empty()) continue;
        auto* x11 = dynamic_cast<gui::X11Text*>(t);
        if (x11 == nullptr) continue;
        const auto range = recorder.placed.equal_range(static_cast<const gui::IBitmap*>(x11->bitmap()));
        for (auto it = range.first; it != range.second; ++it) {
            ShownText s;
            s.text = t->text.get();
            for (const gui::LaidOutLine& line : x11->layout().lines) s.cut = s.cut || line.ellipsis;
            s.box = it->second;
            s.owner = rootRect(c);
            s.where = "\"" + s.text + "\" at " + describe(s.box) + " in " + describe(s.owner);
            out.push_back(s);
        }
    }
    for (gui::Control* child : c->children()) collect(child, recorder, out);
}

struct Look {
    const char* name;
    int layout;
    bool modulation;
};

// The editor in one look, with one source of every kind when the modulation section shows; the
// host then moves it through the scales (texts measure again, images reload).
class ProductEditorTextFit : public PluginHomeTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        const Look& look = GetParam();
        plugin = std::make_unique<TorvexPlugin>();
        plugin->productSettings()->layout = look.layout;
        plugin->productSettings()->showModulation = look.modulation;
        plugin->channelLayout = 1;
        ui = new EditorTestInterface(static_cast<float>(plugin->getDefaultEditorWidth()),
                                     static_cast<float>(plugin->getDefaultEditorHeight()));
        editor = std::make_unique<TorvexInterface>(ui, plugin.get(), &host);
        if (look.modulation) {
            for (AbstractParameterSetList* list : std::initializer_list<AbstractParameterSetList*>{
                     &plugin->xyControllers, &plugin->xlfos, &plugin->egs, &plugin->efs,
                     &plugin->midiSources}) {
                list->countParameter.setValue(1, 0);
                editor->refreshParameter(list->countParameter.index);
            }
            ui->clock->advance(1000); // the new panels and the selection bar finish moving in
        }
    }
    void TearDown() override {
        editor.reset();
        plugin.reset();
    }

    // Paints the editor whole at a scale and returns every text of the four areas it painted.
    std::vector<ShownText> shownTexts(float scale) {
        ui->deviceBacking().setSystemScale(scale);
        PlacementRecorder recorder(&ui->deviceBacking());
        gui::Canvas canvas(&recorder);
        canvas.clip = ui->root->localRect();
        ui->root->paintTree(canvas);
        std::vector<ShownText> out;
        for (gui::Control* c : ui->root->children()) {
            // The top bar's controls are the root's own children above the band display.
            if (c->frame.get().bottom <= 39 && c != editor->helpHintLabel()) collect(c, recorder, out);
        }
        collect(editor->bottomBar, recorder, out);
        collect(editor->bandPanel, recorder, out);
        // Hidden, the modulation section lies under the bottom bar, out of the window.
        if (GetParam().modulation) collect(editor->sourceController, recorder, out);
        return out;
    }
    // The look as painted, in the scratch folder, to see what a failure means.
    void keepFrame(float scale) {
        gui::Bitmap frame(&ui->deviceBacking());
        frame.setSize(ui->root->width.get(), ui->root->height.get());
        ui->root->invalidate(ui->root->localRect());
        ui->root->paintPending(frame);
        guitest::writePng(frame, std::string("text-fit-") + GetParam().name + "-" +
                                     std::to_string(scale).substr(0, 3) + ".png");
    }

    HostWindowDouble host;
    std::unique_ptr<TorvexPlugin> plugin;
    EditorTestInterface* ui = nullptr; // owned by the editor
    std::unique_ptr<TorvexInterface> editor;
};

TEST_P(ProductEditorTextFit, EveryTextFitsItsControlAtEveryScale) {
    std::set<std::string> cutAtOne;
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::vector<ShownText> texts = shownTexts(scale);
        // Bar captions and the band style at least; with sources, their names and buttons too.
        ASSERT_GE(texts.size(), GetParam().modulation ? 24u : 12u);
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
        if (HasFailure()) keepFrame(scale);
    }
}

const Look kLooks[] = {{"normal", TorvexPlugin::LayoutNormal, false},
                       {"normal_modulation", TorvexPlugin::LayoutNormal, true},
                       {"wide", TorvexPlugin::LayoutWide, false},
                       {"wide_modulation", TorvexPlugin::LayoutWide, true}};

INSTANTIATE_TEST_SUITE_P(Looks, ProductEditorTextFit, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
