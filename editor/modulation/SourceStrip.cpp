/*
 * Three parts of the modulation section. The scroll strip scrolls when a dragged source hovers
 * over one of its buttons and shows a centred hint text. The container holds one source panel
 * below its slot area, which has one slot band per output with an Add Slot button and a line from
 * the output's drag button. The selection bar shows every container as a button on a scaled map of
 * the strip, with a draggable selector over the part in view. placeSlotPanels must be called for
 * the outputs in order from 0: output 0 resets the content width and display state, and the call
 * for the last output sets the container's width.
 */
#include "editor/modulation/SourceStrip.h"

#include <algorithm>
#include <cmath>

#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SlotControllers.h"
#include "editor/modulation/SlotInterface.h"
#include "editor/modulation/SourceController.h"
#include "editor/modulation/SourceInterface.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/MultiLabel.h"
#include "gui/widgets/ScrollArea.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ValueControl.h"
#include "modulation/ModulationMatrixPlugin.h"

// ---- Scroll strip ----

ModulationScrollStrip::ModulationScrollStrip(ModulationMatrixPluginInterface* editor, gui::Button::Style* startStyle,
                                             gui::Button::Style* endStyle)
    : ScrollStrip(editor->getUserInterface(), startStyle, endStyle), editor(editor) {
    // A dragged source hovering over a scroll button scrolls the strip; the buttons take the
    // drop by their rectangle and stay after every control target.
    registered[0] = backButton();
    // These two buttons are kept so they can be unregistered exactly once, by the destructor or by
    // componentDeleted.
    registered[1] = forwardButton();
    for (gui::Control* b : registered) {
        editor->getDragManager()->addTarget(b, 1, gui::Overlay::HitRectangle);
        // Watching them makes componentDeleted run if either button is deleted first.
        watch(b);
    }
    // Without a platform delegate there is no hint text: showHint then only changes visibility,
    // and paint draws nothing.
    if (gui::UserInterface::PlatformDelegate* d = userInterface()->platformDelegate()) hintText.reset(d->createText());
}

ModulationScrollStrip::~ModulationScrollStrip() {
    hintText.reset();
    // Slots nulled by componentDeleted are skipped.
    for (gui::Control* b : registered)
        if (b != nullptr) editor->getDragManager()->removeTarget(b);
}

void ModulationScrollStrip::componentDeleted(gui::Component* component) {
    gui::ScrollStrip::componentDeleted(component);
    // The deleted button leaves the drag registry and its slot is nulled, so the destructor does
    // not touch it again.
    for (gui::Control*& b : registered) {
        if (b != nullptr && static_cast<gui::Component*>(b) == component) {
            editor->getDragManager()->removeTarget(b);
            b = nullptr;
        }
    }
}

void ModulationScrollStrip::showHint(const std::string& text, gui::Point offset) {
    // A repaint is needed if the hint was hidden, its text changed or its offset moved; a show
    // that changes none of these draws nothing new.
    bool changed = !hintVisible;
    if (hintText != nullptr && hintText->text.get() != text) {
        hintText->text = text;
        changed = true;
    }
    const gui::Point old = hintOffset.get();
    if (old.x != offset.x || old.y != offset.y) {
        hintOffset = offset;
        changed = true;
    }
    hintVisible = true;
    // The old text's place and the new one's: the whole strip.
    if (changed) invalidate(localRect());
}

void ModulationScrollStrip::hideHint() {
    if (!hintVisible) return;
    hintVisible = false;
    invalidate(localRect());
}

const std::string& ModulationScrollStrip::hint() const {
    // The static empty string gives a reference that stays valid even without a text object.
    static const std::string none;
    return hintText != nullptr ? hintText->text.get() : none;
}

void ModulationScrollStrip::paint(gui::Canvas& canvas) {
    gui::ScrollStrip::paint(canvas);
    if (!hintVisible || hintText == nullptr || hintText->text.get().empty()) return;
    const gui::Point offset = hintOffset.get();
    // The hint is centred and then shifted by the offset, rounded to whole pixels. Example: strip
    // width 400 and text width 100 give x = 150 + offset.x.
    const float x = std::round((width.get() - hintText->width()) / 2.0f + offset.x);
    const float y = std::round((height.get() - hintText->height()) / 2.0f + offset.y);
    canvas.drawText(*hintText, gui::Point(x, y), 255);
}

// ---- Container ----

const char* const SourceContainer::kAddSlotHelp =
    "The Add Slot button creates a new and empty modulation slot. However, the easiest way to create and fill "
    "modulation slots, is to drag the Source Drag button in a modulation source interface to a modulation target "
    "in the interface.";

SourceContainer::SourceContainer(SourceController* section, SourceInterface* panel)
    : gui::Control(section->userInterface()), section(section), panel(panel) {
    // The panel sits at the bottom of the container and the slot area fills the space above it.
    // Example: strip height 300.7 truncates to 300; a 120-pixel panel goes to y 180, leaving a
    // slot area 180 high.
    const float h = std::trunc(section->getScrollStrip()->height.get());
    const float panelHeight = panel->height.get();
    panel->setParent(this);
    panel->setPosition(gui::Point(0.0f, h - panelHeight));
    slotAreaHeight = h - panelHeight;
    // At least one output, so the rows computation below never divides by zero outputs.
    const int outputs = std::max(1, panel->sourceCount);
    SourceController::Listener* listener = section->getListener();
    for (int i = 0; i < panel->sourceCount; ++i) {
        const auto& drags = panel->getDragButtons();
        float cx = 0.0f;
        // Each output's line runs from the horizontal centre of its drag button; an output without
        // a drag button uses x 0.
        if (i < static_cast<int>(drags.size())) cx = drags[static_cast<std::size_t>(i)]->x.get() + drags[static_cast<std::size_t>(i)]->width.get() / 2.0f;
        addSlotX.push_back(cx);
        slotCounts.push_back(0);
        blockTop.push_back(0.0f);
        // Kind 2 asks for an Add Slot button. A null one is still pushed, so that index i always
        // stays output i in every per-output vector.
        gui::Button* add = listener != nullptr ? listener->createSourceButton(section, 2) : nullptr;
        if (add != nullptr) {
            add->setParent(this);
            add->animator = section->getEditor()->getAnimator();
            add->helpText = std::string(kAddSlotHelp);
            add->clickedEvent.setHandler(this, &SourceContainer::addSlotClicked);
        }
        addSlotButtons.push_back(add);
        // The kind 3 extra button, if given, also adds a slot for the same output.
        gui::Button* extra = listener != nullptr ? listener->createSourceButton(section, 3) : nullptr;
        if (extra != nullptr) {
            extra->setParent(this);
            extra->animator = section->getEditor()->getAnimator();
            extra->clickedEvent.setHandler(this, &SourceContainer::addSlotClicked);
        }
        extraButtons.push_back(extra);
    }
    // A short row image with a negative gap gives no usable pitch, and a short area no whole
    // row: one pixel and one row at least, so that placement never divides by zero or stacks
    // every slot on one spot.
    rowPitch = std::max(1.0f, section->rowHeight.get() + section->rowGap.get());
    // The slot area is split into equal bands, one per output. Example: area 180, top margin 10,
    // row height 18, gap 2 give a pitch of 20; with 2 outputs rows = 168 / 40 = 4.2, so 4 rows per
    // column. A value below 1 or not finite gives 1, and the count is capped at 4096.
    const float rows = (slotAreaHeight - section->slotTopMargin.get() - section->rowGap.get()) / (outputs * rowPitch);
    rowsPerColumn = std::isfinite(rows) && rows >= 1.0f ? static_cast<std::int32_t>(std::min(rows, 4096.0f)) : 1;
    setSize(panel->width.get(), h);
    // The Add Slot buttons take their places now, so that the width the strip animates to is
    // already the final one.
    for (int i = 0; i < panel->sourceCount; ++i) placeSlotPanels(i, {});
}

// The panel and the slot panels go with the children; the slot controller watches its panels.
SourceContainer::~SourceContainer() { deleteChildren(); }

int SourceContainer::slotCount(int output) const {
    // An output out of range counts 0 slots.
    return output >= 0 && output < static_cast<int>(slotCounts.size()) ? slotCounts[static_cast<std::size_t>(output)] : 0;
}

void SourceContainer::addSlotClicked(void* sender) {
    int output = -1;
    for (std::size_t i = 0; i < addSlotButtons.size(); ++i)
        if (sender == addSlotButtons[i] || (i < extraButtons.size() && sender == extraButtons[i])) output = static_cast<int>(i);
    if (output < 0) return;
    AbstractSlotController* c = section->getSlotController();
    if (c == nullptr) return;
    ModulationMatrixPluginInterface* editor = section->getEditor();
    // connectSource answers -1 when no slot was made; only a slot actually made records an undo
    // step.
    if (c->connectSource(panel->firstSource + output, {-1}) != -1) editor->pushUndoState(-1);
}

float SourceContainer::containerWidth() const {
    // The container is as wide as the wider of its panel and its slot content.
    float w = std::max(panel->width.get(), contentWidth);
    if (section->separatorColor.get().alpha != 0) {
        const auto all = section->containers();
        // One pixel is added for the separator drawn at the right edge of every container but the
        // last. A container not yet in the bar, as during its constructor, also counts as not
        // last.
        if (all.empty() || all.back() != this) w += 1.0f;
    }
    return w;
}

void SourceContainer::placeSlotPanels(int output, const std::vector<SlotInterface*>& panels) {
    if (output < 0 || output >= static_cast<int>(slotCounts.size())) return;
    AbstractSlotController* controller = section->getSlotController();
    // Output 0 starts a new pass: the content width restarts, and the display state becomes 2
    // while a filter is active and 0 otherwise.
    if (output == 0) {
        contentWidth = 0.0f;
        displayState = controller != nullptr && controller->hasFilter() ? 2 : 0;
    }
    const int count = static_cast<int>(panels.size());
    slotCounts[static_cast<std::size_t>(output)] = count;
    const int rows = std::max(1, rowsPerColumn);
    // Each output gets a band of rows × pitch. With fewer slots than rows, the slots plus the Add
    // Slot row under them are centred in the band. Example: 4 rows, pitch 20 and 1 slot add (4 − 1
    // − 1) × 20 / 2 = 20 to start the two used rows 20 pixels into the 80-pixel band; 0 slots add
    // 30.
    float startY = static_cast<float>(output) * static_cast<float>(rows) * rowPitch + section->slotTopMargin.get();
    if (count < rows) startY += static_cast<float>(rows - count - 1) * rowPitch / 2.0f;
    blockTop[static_cast<std::size_t>(output)] = startY;
    float x = static_cast<float>(panel->slotColumnX.get());
    float y = startY;
    float lastRight = 0.0f;
    gui::ValueControl* firstLevel = nullptr;
    for (int i = 0; i < count; ++i) {
        SlotInterface* slot = panels[static_cast<std::size_t>(i)];
        if (slot->attachedParent() != this) slot->setParent(this);
        slot->setPosition(gui::Point(x, y));
        // The container's state ends as 1 once any slot so far has state 1; otherwise it takes the
        // last slot's state, and with no slots it keeps the reset value.
        if (displayState != 1) displayState = slot->displayState;
        if (auto* level = dynamic_cast<gui::ValueControl*>(slot->control(SlotInterface::LevelControl))) {
            // Each level control first leaves any old link, then joins the output's first level
            // control, so all level controls of an output end up linked to one another.
            level->unlink();
            if (firstLevel == nullptr) firstLevel = level;
            else gui::ValueControl::link(firstLevel, level);
        }
        lastRight = std::max(lastRight, x + slot->width.get());
        // Slots fill a column top to bottom; after each full column, x moves right by the slot
        // width plus the column gap and y goes back to the band's top.
        if ((i + 1) % rows == 0) {
            x += slot->width.get() + section->columnGap.get();
            y = startY;
        } else {
            y += rowPitch;
        }
    }
    if (gui::Button* add = addSlotButtons[static_cast<std::size_t>(output)]) {
        // The Add Slot button takes the next free place, the row after the last slot or the top of
        // the next column, centred vertically in the row height and rounded to whole pixels.
        const float ax = x + section->addSlotOffset.get();
        const float ay = y + (section->rowHeight.get() - add->height.get()) / 2.0f;
        add->setPosition(gui::Point(std::round(ax), std::round(ay)));
        contentWidth = std::max(contentWidth, ax + add->width.get() + section->addSlotGap.get());
    }
    contentWidth = std::max(contentWidth, lastRight);
    // The call for the last output sets the container's width, so the outputs must be placed in
    // order.
    if (output == static_cast<int>(slotCounts.size()) - 1) {
        const float w = containerWidth();
        if (w != placedWidth) {
            placedWidth = w;
            // A running insertion would end at the old width: it stops, and the width is set at
            // once. (A removal runs only while no slot changes.)
            gui::Animator* a = section->getSourceBar() != nullptr ? section->getSourceBar()->animator : nullptr;
            if (a != nullptr && section->pendingRemoval.first == -1) a->cancel(this);
            setSize(w, height.get());
        }
        // The whole container is repainted, since the lines and the separator depend on every
        // output's block.
        invalidate(localRect());
    }
}

void SourceContainer::childChanged(gui::Control* child, int code) {
    gui::Control::childChanged(child, code);
    // Only changes of the container's own panel are handled here.
    if (child != panel) return;
    // The width placed for the slots follows too, so that the next placement of the slots
    // does not take the panel's own change for one of theirs (which would cut a running
    // insertion short).
    const float w = containerWidth();
    if (placedWidth >= 0.0f) placedWidth = w;
    if (std::abs(width.get() - w) <= 0.0f) return;
    // A panel that grows while its right end is in view (an XLFO given another step) stays in
    // view, as a new source is brought into view: its Add Step button then stays under the pointer.
    // The growth is animated in steps; the strip follows each at once.
    ModulationScrollStrip* strip = section->getScrollStrip();
    gui::ScrollArea* area = strip != nullptr ? strip->area() : nullptr;
    bool endShown = false;
    if (area != nullptr && w > width.get()) {
        // The container's right end in scroll-area coordinates, checked against the area's view
        // without its margins and insets, with half a pixel of tolerance on the right. This is
        // checked only when the container grows.
        const float end = absolutePosition().x - area->absolutePosition().x + width.get();
        const float viewStart = area->marginX.get() + area->viewInsets.get().left;
        const float viewEnd = area->width.get() - area->marginX.get() - area->viewInsets.get().right;
        endShown = end > viewStart && end <= viewEnd + 0.5f;
    }
    // The resize may end up deleting this container, so the watch is checked before the area is
    // used.
    Watch self(this);
    setSize(w, height.get());
    if (self.alive() && endShown) area->scrollToShow(this, false);
}

void SourceContainer::paint(gui::Canvas& canvas) {
    gui::Control::paint(canvas);
    const gui::Color line = section->lineColor.get();
    const int rows = std::max(1, rowsPerColumn);
    for (std::size_t i = 0; i < addSlotX.size(); ++i) {
        const float cx = addSlotX[i];
        const float columnX = static_cast<float>(panel->slotColumnX.get());
        const float blockBottom = blockTop[i] + static_cast<float>(std::min(rows, std::max(1, slotCounts[i]))) * rowPitch;
        // When the slot column starts at or left of the drag button, the vertical line starts 3
        // pixels above the block's bottom; otherwise it starts at the block's vertical middle.
        // Either way it runs down to 10 pixels below the slot area, into the panel.
        const float start = columnX <= cx ? blockBottom - 3.0f : blockTop[i] + (blockBottom - blockTop[i]) / 2.0f;
        const float end = slotAreaHeight + 10.0f;
        if (start < end) canvas.drawLine(nullptr, gui::Point(cx, start), gui::Point(cx, end), line, 1.0f);
        // A drag button left of the slot column also gets a horizontal branch to 3 pixels inside
        // the column.
        if (cx < columnX) {
            const float my = columnX <= cx ? blockBottom - 3.0f : start;
            canvas.drawLine(nullptr, gui::Point(cx, my), gui::Point(columnX + 3.0f, my), line, 1.0f);
        }
    }
    const gui::Color separator = section->separatorColor.get();
    if (separator.alpha != 0) {
        const auto all = section->containers();
        if (!all.empty() && all.back() != this) {
            const float inset = section->separatorInset.get();
            // The separator lies on the last pixel column, the extra pixel that containerWidth
            // adds.
            const float sx = width.get() - 0.5f;
            canvas.drawLine(nullptr, gui::Point(sx, inset), gui::Point(sx, height.get() - inset), separator, 1.0f);
        }
    }
}

void SourceContainer::layout() {
    layoutEvent.notify(this);
    // The panel's containerLayout always runs after the container's own layout notice.
    panel->containerLayout();
}

// ---- Selection bar ----

const char* const SourceSelectionBar::kHelp =
    "The source bar displays a map of modulation sources. Each source is represented by a source button. The bar at "
    "the top of a source button shows the current output level of the related modulation source. Click a source "
    "button to scroll its source interface into view, centered under the button.\n\nThe white source selector shows "
    "which sources are currently visible. Simply drag it around to scroll the source interfaces below.";

SourceSelectionBar::SourceButton::SourceButton(SourceSelectionBar* bar, Style* style, int index)
    : Button(bar->userInterface(), style), bar(bar), index(index) {
    animator = bar->getSection()->getEditor()->getAnimator();
    // The animator drives step, which keeps the level bar live.
    if (animator != nullptr) animator->add(this, this, static_cast<gui::AnimatedObject*>(this));
    // Registered as a drag target with 0, ahead of the strip buttons' 1.
    bar->getSection()->getEditor()->getDragManager()->addTarget(this, 0, gui::Overlay::HitRectangle);
}

SourceSelectionBar::SourceButton::~SourceButton() {
    bar->getSection()->getEditor()->getDragManager()->removeTarget(this);
    if (animator != nullptr) animator->remove(this);
}

void SourceSelectionBar::SourceButton::step() {
    ModulationMatrixPlugin* plugin = bar->getSection()->getEditor()->getModulationPlugin();
    if (plugin == nullptr) return;
    const std::vector<float>& values = plugin->modulationDisplayValues;
    // The display values hold the targets first, so a source's value sits at numTargets plus its
    // number.
    const int base = plugin->layout.numTargets;
    float largest = 0.0f;
    for (int s = firstSource; s < firstSource + sourceCount; ++s) {
        const int k = base + s;
        if (k >= 0 && k < static_cast<int>(values.size())) largest = std::max(largest, values[static_cast<std::size_t>(k)]);
    }
    // The largest output is scaled to an alpha from 0 to 255. Example: 0.5 gives 127; a value that
    // is not finite gives 0. The button repaints only when the level changes.
    const float scaled = largest * 255.0f;
    const int next = std::isfinite(scaled) ? std::clamp(static_cast<int>(scaled), 0, 255) : 0;
    if (next != level) {
        level = next;
        repaint();
    }
}

void SourceSelectionBar::SourceButton::clicked() {
    Button::clicked();
    SourceController* section = bar->getSection();
    const auto all = section->containers();
    // The button's index selects a container in strip order; an index without a container does
    // nothing.
    if (index < 0 || index >= static_cast<int>(all.size())) return;
    SourceContainer* container = all[static_cast<std::size_t>(index)];
    gui::ScrollArea* area = section->getScrollStrip()->area();
    // Centred under this button: the target is the area's rectangle of the container's width
    // around the button's centre, mapped from bar to area coordinates.
    const float centre = absolutePosition().x + width.get() / 2.0f - area->absolutePosition().x;
    const float w = container->width.get();
    area->scrollRectVisible(container, gui::Rect(centre - w / 2.0f, 0.0f, centre + w / 2.0f, area->height.get()), true);
    // After scrolling, the slot controller is asked to show only this panel's sources.
    if (SourceInterface* panel = container->getPanel()) panel->showOwnSlots();
}

void SourceSelectionBar::SourceButton::paint(gui::Canvas& canvas) {
    Style* s = style();
    const gui::Rect r = localRect();
    // The button's own look (normal, hover, pressed) over its whole map extent, the overlay of
    // a container shown by the slot filter, the panel's name placed as a button places its
    // text, then the live level.
    if (s != nullptr) paintBackground(canvas, 0);
    // A button's own first icon overrides the style's off icon; paint shows it over the whole
    // button only for state 1.
    gui::Bitmap* off = icons[0].empty() ? (s != nullptr ? s->image(Style::IconOff) : nullptr) : icons[0].bitmap();
    if (containerState == 1 && off != nullptr && !off->bounds().isEmpty())
        canvas.drawStretchedBitmap(off, off->bounds(), r, 255, 0.0f);
    // As any button's text: centred, a name longer than the button ends in an ellipsis.
    paintText(canvas);
    gui::Bitmap* on = icons[1].empty() ? (s != nullptr ? s->image(Style::IconOn) : nullptr) : icons[1].bitmap();
    // The live level is the alpha of the on icon, so a silent source shows none of it.
    if (level > 0 && on != nullptr && !on->bounds().isEmpty()) canvas.drawStretchedBitmap(on, on->bounds(), r, level, 0.0f);
}

SourceSelectionBar::SourceSelector::SourceSelector(SourceSelectionBar* bar, Style* style)
    : Button(bar->userInterface(), style), bar(bar) {}

void SourceSelectionBar::SourceSelector::mouseDown(int button, gui::Point point, int flags) {
    Button::mouseDown(button, point, flags);
    pressed = true;
    moving = false;
    // Press point and scroll are kept in bar coordinates, so the drag can be measured from where
    // it began.
    pressPoint = point + position.get();
    pressScroll = bar->getSection()->getScrollStrip()->area()->scrollX.get();
}

void SourceSelectionBar::SourceSelector::mouseMoved(gui::Point point, int flags) {
    Button::mouseMoved(point, flags);
    if (!pressed) return;
    // In bar coordinates, since the selector itself moves while it is dragged.
    const gui::Point p = point + position.get();
    // Movement within 4 pixels of the press is not yet a drag, so a slightly shaky click stays a
    // click.
    if (!moving && std::abs(p.x - pressPoint.x) <= 4.0f && std::abs(p.y - pressPoint.y) <= 4.0f) return;
    moving = true;
    gui::ScrollArea* area = bar->getSection()->getScrollStrip()->area();
    const float content = area->contentWidth.get();
    if (mapWidth <= 0) return;
    // Map pixels are turned into content pixels. Example: content 2000 and map width 200 scroll
    // 100 pixels for each 10 pixels the selector is dragged. With a map width of 0 nothing
    // scrolls.
    area->setScrollXLimited(pressScroll + (p.x - pressPoint.x) * content / static_cast<float>(mapWidth));
}

void SourceSelectionBar::SourceSelector::mouseUp(int button, gui::Point point, int flags) {
    Button::mouseUp(button, point, flags);
    const bool click = pressed && !moving;
    pressed = false;
    moving = false;
    // A press without a drag passes on as a click to the source button under the press point,
    // which the selector covers.
    if (!click) return;
    for (SourceButton* b : bar->getButtons()) {
        const gui::Rect r = b->frame.get();
        if (r.contains(pressPoint)) {
            b->clicked();
            return;
        }
    }
}

SourceSelectionBar::SourceSelectionBar(SourceController* section)
    : gui::Control(section->userInterface()), section(section),
      buttonStyle(new gui::Button::Style(section->userInterface())),
      selectorStyle(new gui::Button::Style(section->userInterface())) {
    helpText = std::string(kHelp);
    leftShape = new gui::Shape(userInterface(), frameColor.get());
    leftShape->setParent(this);
    leftShape->visible = false;
    rightShape = new gui::Shape(userInterface(), frameColor.get());
    rightShape->setParent(this);
    rightShape->visible = false;
    addSourceLabel = new gui::MultiLabel(userInterface(), 1);
    addSourceLabel->setParent(this);
    addSourceLabel->line(0)->text = std::string("Add Source");
    addSourceLabel->visible = false;
}

SourceSelectionBar::~SourceSelectionBar() {
    // Buttons and selector are children; they leave the drag registry as they go.
    deleteChildren();
}

void SourceSelectionBar::setAddSourceButton(gui::Button* button) {
    addSourceButton = button;
    if (button != nullptr && button->attachedParent() != this) button->setParent(this);
}

void SourceSelectionBar::setSelectorImages(const std::string& normal, const std::string& active,
                                           const std::string& backgroundName) {
    auto load = [](gui::ImageReference& ref, const std::string& name) {
        // An empty name leaves that image as it was.
        if (name.empty()) return;
        try {
            ref.load(name);
        } catch (...) {
            // A missing image draws nothing.
        }
    };
    load(selectorStyle->images[gui::Button::Style::NormalBackground], normal);
    load(selectorStyle->images[gui::Button::Style::PressedBackground], active);
    selectorStyle->fitToImages();
    // The bar's height comes from the selector's images, or from the background image when one is
    // named.
    float h = selectorStyle->height.get();
    if (!backgroundName.empty()) {
        if (background == nullptr) {
            background = new gui::Image(userInterface(), nullptr);
            background->setParent(this);
            // The background goes to child index 0 so that every other child draws over it.
            moveChild(background, 0);
            background->stretchMode = gui::Image::Stretched;
        }
        try {
            background->bitmap()->loadResource(backgroundName);
        } catch (...) {
        }
        h = background->bitmap()->bounds().height();
    }
    setSize(width.get(), h);
    if (background != nullptr) background->setBounds(0, 0, width.get(), h);
    // A new bar height moves the strip, so the whole section is laid out again.
    section->layout();
}

void SourceSelectionBar::componentDeleted(gui::Component* component) {
    gui::Control::componentDeleted(component);
    // A deleted button leaves the list, so refresh never touches it.
    buttons.erase(std::remove(buttons.begin(), buttons.end(), static_cast<gui::Component*>(component)), buttons.end());
}

void SourceSelectionBar::clicked() {
    gui::Control::clicked();
    // A click on the bar outside its buttons clears the slot filter.
    if (AbstractSlotController* c = section->getSlotController()) c->clearFilter();
}

void SourceSelectionBar::refresh() {
    if (selector == nullptr) {
        selector = new SourceSelector(this, selectorStyle);
        selector->setParent(this);
        selector->hitThreshold = 0;
        selector->animator = section->getEditor()->getAnimator();
        selector->visible = false;
    }
    const std::vector<SourceContainer*> all = section->containers();
    ModulationScrollStrip* strip = section->getScrollStrip();
    if (strip == nullptr) return;
    gui::ScrollArea* area = strip->area();
    const float content = area->contentWidth.get();
    const bool scrolls = content > area->width.get();
    // The Add Source label shows only while the strip has no more containers than
    // addSourceLabelLimit.
    const bool labelShown = addSourceButton != nullptr && static_cast<int>(all.size()) <= section->addSourceLabelLimit.get();
    addSourceLabel->visible = labelShown;

    float available = width.get() - static_cast<float>(buttonGap.get());
    if (addSourceButton != nullptr) available -= addSourceButton->width.get();
    if (labelShown) available -= addSourceLabel->width.get() + 5.0f;
    // The map width m is at most 4 pixels less than the room left and at most half the content
    // width. Example: content 800 and 600 pixels of room give m 400 and a scale of 0.5.
    const float m = std::max(0.0f, std::min(available - 4.0f, content / 2.0f));
    const float scale = m / std::max(1.0f, content);
    const float marginX = area->marginX.get();
    float e;
    // The map's left edge e: centred in the room when there are no containers or the strip
    // scrolls; otherwise set by alignment 0 (left, at the area's margin), 1 (centred on the
    // content) or any other value (right).
    if (all.empty() || scrolls) {
        e = (available - m) / 2.0f;
    } else if (alignment.get() == 0) {
        e = marginX;
    } else if (alignment.get() == 1) {
        e = (content - m) / 2.0f + marginX;
    } else {
        e = available - marginX - m;
    }
    const float top = topMargin.get();
    const float bottom = height.get() - bottomMargin.get();
    if (addSourceButton != nullptr) {
        // The Add Source button follows the map's right end after the button gap, centred between
        // the top and bottom margins.
        const float bx = e + m + static_cast<float>(buttonGap.get());
        addSourceButton->setPosition(gui::Point(std::round(bx), std::round(top + (bottom - top - addSourceButton->height.get()) / 2.0f)));
        if (labelShown) {
            addSourceLabel->setPosition(gui::Point(std::round(bx + addSourceButton->width.get() + 5.0f),
                                                   std::round(top + (bottom - top - addSourceLabel->height.get()) / 2.0f)));
        }
    }

    // There is one button per container; surplus ones are deleted from the end, and missing ones
    // are appended with their index.
    while (buttons.size() > all.size()) {
        SourceButton* b = buttons.back();
        buttons.pop_back();
        delete b;
    }
    while (buttons.size() < all.size()) {
        auto* b = new SourceButton(this, buttonStyle, static_cast<int>(buttons.size()));
        b->setParent(this);
        watch(b);
        b->hitThreshold = 64;
        buttons.push_back(b);
    }
    // Each button is inset by u pixels on both sides of its container's map extent: six times the
    // scale, clamped to 1 to 3 and rounded. Example: a scale of 0.5 gives u 3.
    const float u = content > 0.0f ? std::round(std::clamp(6.0f * m / content, 1.0f, 3.0f)) : 1.0f;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SourceContainer* c = all[i];
        SourceButton* b = buttons[i];
        const float left = std::round(e + c->x.get() * scale) + u;
        const float right = std::round(e + (c->x.get() + c->width.get()) * scale) - u;
        b->setBounds(left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top));
        b->index = static_cast<int>(i);
        b->containerState = c->displayState;
        // A container filtered out by the slot filter shows a half-transparent button.
        b->alpha = c->displayState == 2 ? 128 : 255;
        if (SourceInterface* panel = c->getPanel()) {
            b->firstSource = panel->firstSource;
            b->sourceCount = panel->sourceCount;
            // Buttons 24 pixels wide or less show no name.
            const std::string label = b->width.get() > 24.0f ? panel->getName() : std::string();
            if (gui::Text* line = b->textLine(0); line != nullptr && line->text.get() != label) line->text = label;
        }
    }

    // The map width is also what the selector's drag uses to turn map pixels into scroll.
    selector->mapWidth = static_cast<int>(m);
    selector->visible = scrolls;
    if (scrolls) {
        const float inset = static_cast<float>(selectorInset.get());
        // The selector spans the section's width minus both margins, scaled to the map and at most
        // the map width, widened by the inset on each side.
        const float visibleWidth = std::min(m, (section->width.get() - 2.0f * marginX) * scale);
        const float sx = (area->scrollX.get() - area->insetX.get()) * scale + e - inset;
        selector->setBounds(sx, top, visibleWidth + 2.0f * inset, std::max(0.0f, bottom - top));
    }
    // The two shapes cover the map to the left and right of the selector, drawn only while the
    // strip scrolls and the frame colour is not fully transparent.
    const bool dim = scrolls && frameColor.get().alpha != 0;
    leftShape->fillColor = frameColor.get();
    rightShape->fillColor = frameColor.get();
    leftShape->visible = dim;
    rightShape->visible = dim;
    if (dim) {
        const gui::Rect s = selector->frame.get();
        leftShape->setBounds(e, top, std::max(0.0f, s.left - e), bottom - top);
        rightShape->setBounds(s.right, top, std::max(0.0f, e + m - s.right), bottom - top);
    }
}
