/*
 * Runs the MIDI-learn overlay's interaction. It builds a prompt bar with a close button, a hidden
 * remove button and one ghost per bound control. A click picks a ghost through select(), which
 * tells the editor the learn target and rewrites the prompt. paint() draws a controller badge per
 * mapped ghost, or only the selected one with its frame and, when mapped, a widened badge carrying
 * the remove button. The editor calls the AbstractMidiLearnController hooks when mappings change,
 * and hold/release keep the ghosts' pop-up buttons open while learning.
 */
#include "editor/MidiLearnController.h"

#include <cstdio>
#include <exception>

#include "editor/GenericPluginInterface.h"
#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/ImageLabel.h"
#include "gui/widgets/PopupButton.h"
#include "plugin/ControllerMapping.h"
#include "plugin/GenericPlugin.h"
#include "plugin/parameters/AbstractPluginParameter.h"

namespace {

// Cap size passed to the stretched draw of a widened badge.
constexpr float kBadgeCap = 16.0f;
const gui::Color kSelectionFrame(255, 0, 0, 100);

// Offsets the control's local rectangle by its absolute position, giving the root coordinates the
// overlay paints in.
gui::Rect rectInRoot(const gui::Control* control) {
    const gui::Point origin = control->absolutePosition();
    return gui::rects::offset(control->localRect(), origin.x, origin.y);
}

// Hidden or disabled controls never count as hit; the point is made local to the control before
// hitTest.
bool pointHits(const gui::Control* control, gui::Point point) {
    if (control == nullptr || !control->visible.get() || !control->enabled.get()) return false;
    const gui::Point origin = control->absolutePosition();
    return control->hitTest(gui::Point(point.x - origin.x, point.y - origin.y));
}

// A null bitmap or empty name loads nothing, and a load failure is swallowed.
void loadImage(gui::Bitmap* bitmap, const std::string& name) {
    if (bitmap == nullptr || name.empty()) return;
    try {
        bitmap->loadResource(name);
    } catch (const std::exception&) {
        // Without its image the badge or bar is not drawn; learning still works.
    }
}

} // namespace

MidiLearnController::MidiLearnController(GenericPluginInterface* editor, gui::Button::Style* closeButtonStyle,
                                         gui::Button::Style* removeButtonStyle, const std::string& badgeImageName,
                                         const std::string& promptBarImageName)
    : Overlay(editor->getUserInterface()), editor_(editor) {
    gui::UserInterface* ui = editor->getUserInterface();
    animator = editor->getAnimator();
    // The overlay starts out covering the whole root control, when there is one.
    if (gui::RootControl* root = ui->rootControl()) frame = root->localRect();

    promptBar_ = new gui::ImageLabel(ui);
    loadImage(promptBar_->bitmap(), promptBarImageName);
    promptBar_->setParent(this);
    promptBar_->setPosition(gui::Point(0, 0));
    promptBar_->margins = gui::Rect(8, 8, 35, 10);
    // This is computed after loading, so the cap follows the prompt image's width.
    promptBar_->capSize = static_cast<int>(promptBar_->bitmap()->width.get() / 4.0f);
    promptBar_->sizeToContent = false;
    promptBar_->text()->bold = true;
    promptBar_->text()->lineStyle = gui::Text::SingleLine;
    promptBar_->alignment = gui::AlignCenter;
    // The bar spans the overlay's width and keeps its own height.
    promptBar_->setSize(localRect().width(), promptBar_->localRect().height());
    promptBar_->anchors = 7;

    closeButton_ = new gui::Button(ui, closeButtonStyle);
    closeButton_->setParent(promptBar_);
    if (gui::Text* line = closeButton_->textLine(0)) line->text = "Close";
    closeButton_->anchors = 6;
    closeButton_->animator = animator;
    // Placement reads the bar's width, so it must come after the bar is sized.
    placeCloseButton();
    // Closing only clears the editor's learn flag; the editor ends learn mode from there.
    closeButton_->clickedEvent.setHandlerFunc([this](void*) { editor_->midiLearnActive = false; });

    removeButton_ = new gui::Button(ui, removeButtonStyle);
    removeButton_->setParent(this);
    removeButton_->visible = false;
    removeButton_->animator = animator;
    removeButton_->clickedEvent.setHandlerFunc([this](void*) { removeSelectedMapping(); });
    // The default offset puts the remove button's right edge at the widened badge's right edge,
    // since paintBadge adds this x to r.right.
    removeButtonOffset = gui::Point(-removeButton_->localRect().width(), 0);

    badgeImage_ = new gui::Bitmap(&ui->deviceBacking());
    loadImage(badgeImage_, badgeImageName);
    // Without a platform delegate there is no badge text, and paintBadge draws the badge images
    // without numbers.
    if (ui->platformDelegate() != nullptr) badgeText_ = ui->platformDelegate()->createText();

    // Highest index first, so that the lower-numbered controls of a stack end up in front.
    for (int i = editor->bindingCount() - 1; i >= 0; --i) {
        const ControlChangeManager::Binding* record = editor->binding(i);
        if (record == nullptr || record->control == nullptr) continue;
        addGhost(record->control, HitNormal, 0);
        // Only bindings with a control are counted, so learnableCount_ marks where the
        // pass-through ghosts added later begin.
        ++learnableCount_;
    }
    setPrompts(false);
    setPromptText(selectPrompt.get());
}

MidiLearnController::~MidiLearnController() {
    delete badgeText_;
    badgeText_ = nullptr;
    for (gui::Bitmap*& copy : mirrored_) {
        delete copy;
        copy = nullptr;
    }
    delete badgeImage_;
    badgeImage_ = nullptr;
}

void MidiLearnController::setPrompts(bool compact) {
    // This also resets selectPrompt to the default, replacing any custom prompt; propertyChanged
    // then refreshes the bar when nothing is selected.
    selectPrompt = std::string(kSelectPrompt);
    learnPromptPrefix = std::string(compact ? kCompactLearnPrefix : kLearnPrefix);
}

std::string MidiLearnController::promptText() const {
    return promptBar_ != nullptr && promptBar_->text() != nullptr ? promptBar_->text()->text.get() : std::string();
}

void MidiLearnController::setPromptText(const std::string& text) {
    if (promptBar_ != nullptr && promptBar_->text() != nullptr) promptBar_->text()->text = text;
}

void MidiLearnController::placeCloseButton() {
    if (closeButton_ == nullptr || promptBar_ == nullptr) return;
    const gui::Point margin = closeButtonMargin.get();
    closeButton_->setPosition(gui::Point(promptBar_->localRect().width() - closeButton_->localRect().width() - margin.x, margin.y));
}

bool MidiLearnController::ghostShowing(int index) const {
    // Real ghosts are tried first; an index beyond them is looked up among the virtual ghosts.
    if (const gui::Control* control = realGhost(index)) return control->isShowing();
    if (VirtualGhostControl* ghost = virtualGhost(index)) return ghost->isVisible();
    return false;
}

int MidiLearnController::parameterOfGhost(int index) const {
    if (index >= 0 && index < realGhostCount()) {
        const auto* control = dynamic_cast<const gui::ValueControl*>(realGhost(index));
        return control != nullptr ? control->parameterIndex.get() : -1;
    }
    VirtualGhostControl* ghost = virtualGhost(index);
    return ghost != nullptr ? ghost->id() : -1;
}

int MidiLearnController::controllerOfGhost(int index) const {
    if (!ghostShowing(index)) return -1;
    const int parameter = parameterOfGhost(index);
    if (parameter < 0) return -1;
    const ControllerMapping* map = GenericPlugin::processState().controllerMap;
    // A missing controller map reads as unmapped.
    return map != nullptr ? map->controllerFor(parameter) : -1;
}

void MidiLearnController::clearSelection() {
    selected_ = -1;
    // The caller must invalidate; this does not repaint.
    editor_->setLearnTarget(-1);
    setPromptText(selectPrompt.get());
}

void MidiLearnController::select(int index) {
    // Re-selecting the same index does nothing, which is why refreshSelection resets selected_
    // first.
    if (index == selected_) return;
    selected_ = index;
    // Pass-through controls and deselection both clear the learn target.
    const int parameter = index < 0 ? -1 : parameterOfGhost(index);
    if (parameter < 0) {
        editor_->setLearnTarget(-1);
        setPromptText(selectPrompt.get());
    } else {
        std::string name;
        GenericPlugin* plugin = editor_->getPlugin();
        // Indices below the parameter count take the parameter's key. Indices from
        // AdditionalTargetBase name the extra MIDI items, so AdditionalTargetBase + 2 reads
        // extras[2]. Anything else leaves the name empty.
        if (plugin != nullptr && parameter < plugin->getNumParameters()) {
            if (const AbstractPluginParameter* p = plugin->getParameter(parameter)) name = p->key;
        } else if (plugin != nullptr && parameter >= ControllerMapping::AdditionalTargetBase) {
            const std::vector<std::string> extras = plugin->getExtraMidiItemNames();
            const auto item = static_cast<std::size_t>(parameter - ControllerMapping::AdditionalTargetBase);
            if (item < extras.size()) name = extras[item];
        }
        // The controller is cached before the learn target changes, so controllerLearned can tell
        // whether learning altered it.
        selectedController_ = controllerOfGhost(selected_);
        editor_->setLearnTarget(parameter);
        setPromptText(learnPromptPrefix.get() + name);
    }
    invalidate(localRect());
}

int MidiLearnController::badgeAt(gui::Point point) const {
    if (badgeImage_ == nullptr) return -1;
    const float bw = badgeImage_->width.get();
    const float bh = badgeImage_->height.get();
    const float scale = badgeImage_->scale();
    // The badge occupies bw × bh points to the right of and below the ghost's centre. The point is
    // scaled to bitmap pixels, and it hits only where the pixel's alpha byte exceeds hitThreshold;
    // unmapped ghosts never hit.
    auto hits = [&](int index) {
        if (controllerOfGhost(index) < 0) return false;
        const gui::Point centre = ghostCenter(index);
        const float x = point.x - centre.x;
        const float y = point.y - centre.y;
        if (x < 0 || y < 0 || x >= bw || y >= bh) return false;
        const int px = static_cast<int>(x * scale);
        const int py = static_cast<int>(y * scale);
        if (px >= badgeImage_->pixelWidth() || py >= badgeImage_->pixelHeight()) return false;
        const int alpha = static_cast<int>(badgeImage_->pixelAt(px, py) >> 24);
        return alpha > hitThreshold.get();
    };
    // With a selection, only the selected ghost's badge is tested.
    if (selected_ >= 0) return hits(selected_) ? selected_ : -1;
    const int total = realGhostCount() + virtualGhostCount();
    for (int i = 0; i < total; ++i) {
        // Pass-through controls carry no badge.
        if (i >= learnableCount_ && i < realGhostCount()) continue;
        if (hits(i)) return i;
    }
    return -1;
}

int MidiLearnController::opacityAt(gui::Point local) const {
    // 255 means the overlay takes the press at this point; 0 lets it through.
    if (pointHits(promptBar_, local) || pointHits(removeButton_, local)) return 255;
    const int ghost = ghostAt(local);
    // A pass-through control takes its own presses (the button that ends learn mode).
    if (ghost >= learnableCount_ && ghost < realGhostCount()) return 0;
    return 255;
}

void MidiLearnController::mouseDown(int button, gui::Point point, int flags) {
    Control::mouseDown(button, point, flags);
    int index = badgeAt(point);
    // A badge wins over the control beneath it, so a badge overlapping a neighbouring control
    // selects its own ghost.
    if (index == -1) index = ghostAt(point);
    // Pass-through ghosts deselect. Virtual ghosts with a negative id are actions: they are
    // activated, not selected.
    if (index >= learnableCount_) {
        if (index < realGhostCount()) {
            index = -1;
        } else if (VirtualGhostControl* ghost = virtualGhost(index); ghost != nullptr && ghost->id() < 0) {
            ghost->activate();
            index = -1;
        }
    }
    select(index);
}

gui::Bitmap* MidiLearnController::mirroredBadge(int flags) {
    // Flags 0 or outside 1..3 give the unmirrored badge; copies are cached under flags - 1.
    if (flags < 1 || flags > 3 || badgeImage_ == nullptr) return badgeImage_;
    gui::Bitmap*& copy = mirrored_[flags - 1];
    if (copy == nullptr) {
        copy = new gui::Bitmap(badgeImage_->backing());
        copy->copyMirrored(*badgeImage_, flags);
    }
    return copy;
}

void MidiLearnController::paintBadge(gui::Canvas& canvas, int index) {
    const int controller = controllerOfGhost(index);
    // An unmapped ghost's badge is drawn only while it is selected, showing "-".
    if ((controller < 0 && index != selected_) || badgeImage_ == nullptr) return;
    const float bw = badgeImage_->width.get();
    const float bh = badgeImage_->height.get();
    const gui::Point centre = ghostCenter(index);
    gui::Rect r(centre.x, centre.y, centre.x + bw, centre.y + bh);
    // A selected, mapped ghost gets a badge widened by the remove button's width plus 2 to hold
    // the button.
    const bool grown = controller >= 0 && index == selected_ && removeButton_ != nullptr;
    if (grown) r.right += removeButton_->localRect().width() + 2;
    gui::RootControl* root = userInterface() != nullptr ? userInterface()->rootControl() : nullptr;
    const float rootWidth = root != nullptr ? root->localRect().width() : localRect().width();
    const float rootHeight = root != nullptr ? root->localRect().height() : localRect().height();
    int mirror = 0;
    // Past the root's right edge the badge flips to end at the centre instead. For example,
    // centre.x 790, width 24 and root width 800 give a right edge of 814, so r becomes 766..790
    // and mirror bit 1 is set; the bottom edge sets bit 2 the same way.
    if (r.right > rootWidth) {
        const float w = r.width();
        r.right = centre.x;
        r.left = centre.x - w;
        mirror |= 1;
    }
    if (r.bottom > rootHeight) {
        r.bottom = centre.y;
        r.top = centre.y - bh;
        mirror |= 2;
    }
    gui::Bitmap* image = mirroredBadge(mirror);
    const gui::Point textOffset = badgeTextOffset.get();
    const gui::Point removeOffset = removeButtonOffset.get();
    // When flipped vertically, v moves the button and number down inside the flipped image. For
    // example, bh 24, offset.y 0 and a 16-high button give v = 9.
    const float v = (mirror & 2) != 0 && removeButton_ != nullptr
                        ? bh - 2.0f * removeOffset.y - removeButton_->localRect().height() + 1.0f
                        : 0.0f;
    if (grown) {
        // When mirrored left-right, the text offset shifts the button instead of the number.
        const float x = r.right + removeOffset.x - ((mirror & 1) != 0 ? textOffset.x : 0.0f);
        removeButton_->setPosition(gui::Point(x, r.top + removeOffset.y + v));
        removeButton_->visible = true;
        canvas.drawStretchedBitmap(image, gui::Rect(0, 0, bw, bh), r, 255, kBadgeCap);
    } else {
        // The remove button disappears once the selected ghost loses its mapping.
        if (index == selected_ && removeButton_ != nullptr) removeButton_->visible = false;
        canvas.drawBitmapAt(image, gui::Point(r.left, r.top), 255);
    }
    if (badgeText_ == nullptr) return;
    badgeText_->text = controller >= 0 ? std::to_string(controller) : std::string("-");
    // The number is centred on the badge width; textOffset.x applies only to an unmirrored badge.
    const float x = r.left + (bw - badgeText_->width()) / 2.0f + ((mirror & 1) != 0 ? 0.0f : textOffset.x);
    // drawText shifts the text by its own vertical offset; adding it here as well put the
    // number one unit too high.
    const float y = r.top + textOffset.y + v + (bh - badgeText_->height()) / 2.0f;
    canvas.drawText(*badgeText_, gui::Point(x, y), 255);
}

void MidiLearnController::paint(gui::Canvas& canvas) {
    Overlay::paint(canvas);
    if (selected_ >= 0) {
        // While the selected ghost is hidden, nothing at all is painted over the dimming, not even
        // other badges.
        if (!ghostShowing(selected_)) return;
        gui::Rect r;
        if (const gui::Control* control = realGhost(selected_))
            r = rectInRoot(control);
        else if (VirtualGhostControl* ghost = virtualGhost(selected_))
            r = ghost->bounds();
        if (!gui::rects::isEmpty(r)) {
            // The selection frame is drawn 2 pixels outside the ghost.
            r = gui::Rect(r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
            canvas.drawFrame(r, kSelectionFrame, 2.0f);
        }
        paintBadge(canvas, selected_);
        return;
    }
    // With no selection, every learnable real ghost and every virtual ghost gets a badge;
    // pass-through ghosts get none.
    if (removeButton_ != nullptr) removeButton_->visible = false;
    for (int i = 0; i < learnableCount_; ++i) paintBadge(canvas, i);
    const int virtualCount = virtualGhostCount();
    for (int i = 0; i < virtualCount; ++i) paintBadge(canvas, realGhostCount() + i);
}

void MidiLearnController::removeSelectedMapping() {
    const int parameter = selected_ >= 0 ? parameterOfGhost(selected_) : -1;
    if (parameter >= 0) {
        if (ControllerMapping* map = GenericPlugin::processState().controllerMap) {
            const int controller = map->controllerFor(parameter);
            // Only the one controller found for the parameter is unmapped; the selection stays, so
            // the badge shows "-" on repaint.
            if (controller >= 0) map->assign(controller, -1);
        }
    }
    selectedController_ = -1;
    invalidate(localRect());
}

void MidiLearnController::refreshSelection() {
    if (selected_ < 0) {
        invalidate(localRect());
        return;
    }
    const int index = selected_;
    // A ghost that still has a parameter is re-selected to refresh the name and target; selected_
    // is cleared first to pass select's same-index check.
    if (parameterOfGhost(index) >= 0) {
        selected_ = -1;
        select(index);
        return;
    }
    clearSelection();
    invalidate(localRect());
}

void MidiLearnController::mappingChanged() {
    selectedController_ = selected_ >= 0 ? controllerOfGhost(selected_) : -1;
    invalidate(localRect());
}

void MidiLearnController::controllerLearned() {
    const int before = selectedController_;
    selectedController_ = selected_ >= 0 ? controllerOfGhost(selected_) : -1;
    // Virtual ghosts always repaint, since their badges may change independently of the selected
    // one.
    if (before != selectedController_ || virtualGhostCount() > 0) invalidate(localRect());
}

void MidiLearnController::holdPopups() {
    for (int i = 0; i < realGhostCount(); ++i) {
        auto* popup = dynamic_cast<gui::PopupButton*>(realGhost(i));
        if (popup == nullptr) continue;
        // Only the first hold remembers the pinned state and stops the hover timer; nested holds
        // just count.
        if (popup->holdCount == 0) {
            // Remembered so that the release closes only what the hold alone kept open.
            popup->pinnedBeforeHold = popup->pinned;
            if (gui::Timer* timer = popup->hoverTimer()) timer->stop();
        }
        ++popup->holdCount;
    }
}

void MidiLearnController::releasePopups() {
    for (int i = 0; i < realGhostCount(); ++i) {
        auto* popup = dynamic_cast<gui::PopupButton*>(realGhost(i));
        if (popup == nullptr || popup->holdCount <= 0) continue;
        // Only a hover pop-up whose last hold is released is closed or re-armed.
        if (--popup->holdCount != 0 || popup->popupBehavior.get() != gui::PopupButton::HoverPopup) continue;
        // Setting pinned or on may delete the button, so each step checks the watch.
        Watch alive(popup);
        if (popup->pinned && !popup->pinnedBeforeHold) {
            popup->pinned = false;
            popup->on = false;
            if (!alive.alive()) continue;
            popup->closePopup();
            if (!alive.alive()) continue;
        }
        // Arms the close timer unless the pointer rests on the button.
        if (!popup->pointerInside) popup->hoverExited(popup);
    }
}

void MidiLearnController::propertyChanged(AbstractProperty* property) {
    Overlay::propertyChanged(property);
    if (property == &closeButtonMargin) {
        placeCloseButton();
    } else if (property == &selectPrompt && selected_ < 0) {
        setPromptText(selectPrompt.get());
    }
}
