/*
 * Runs one in-place edit session. beginEditing records startText, may cover the root with a
 * full-size catcher control, and opens the platform field. commit copies the field into the text
 * object, sets accepted, and fires textChangedEvent when the text differs. Keys arrive through
 * platformNotice and outside clicks through catcherClicked; closing ends in closeField, catcher
 * removal and closedEvent. colorUnderRect samples the colour under a rectangle by painting the
 * tree into a 1×1 bitmap.
 */
#include "gui/TextEditor.h"

#include <algorithm>
#include <cstdint>

#include "gui/Control.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

TextEditor::TextEditor(UserInterface* ui) : Component(ui) {
    // Without an interface or delegate the text object stays null, and beginEditing then does
    // nothing.
    if (ui != nullptr && ui->platformDelegate() != nullptr) textObject_.reset(ui->platformDelegate()->createText());
}

TextEditor::~TextEditor() {
    // The platform form has ended editing in its own destructor (its field operations are
    // gone by now); only the catchers and the text object remain.
    deleteCatcher();
    // Catchers parked by catcherClicked whose posted deletion has not yet run are deleted here.
    deleteParkedCatchers();
    textObject_.reset();
}

bool TextEditor::onUIThread() const {
    UserInterface* ui = userInterface();
    return ui != nullptr && ui->onUIThread();
}

bool TextEditor::interfaceDestroying() const {
    UserInterface* ui = userInterface();
    return ui == nullptr || ui->destroying();
}

void TextEditor::beginEditing() {
    // A second call while editing returns here, so a second field is never opened.
    if (editing_ || !onUIThread() || textObject_ == nullptr) return;
    if (endsOnCommit.get()) {
        RootControl* root = userInterface()->rootControl();
        if (root != nullptr) {
            catcher_ = new Control(userInterface());
            catcher_->frame = root->localRect();
            catcher_->insertionIndex = -1;
            catcher_->setParent(root);
            catcher_->clickedEvent.addHandler(this, &TextEditor::catcherClicked);
            watch(catcher_);
        }
    }
    editing_ = true;
    // Taken before the field opens; commit compares the committed text against it.
    startText = textObject_->text.get();
    openField();
}

void TextEditor::deleteCatcher() {
    // catcher_ is cleared before the delete, so code run during the delete never reaches the dying
    // control through it.
    Control* c = catcher_;
    catcher_ = nullptr;
    delete c;
}

void TextEditor::endEditing() {
    if (!editing_ || !onUIThread()) return;
    closeField();
    deleteCatcher();
    editing_ = false;
    closing_ = false;
    if (!interfaceDestroying()) closedEvent.notify(this);
}

void TextEditor::commit() {
    fetchFieldText();
    accepted = true;
    // A handler of textChangedEvent may clear accepted; platformNotice reads it right after this
    // call.
    if (textObject_ != nullptr && textObject_->text.get() != startText) textChangedEvent.notify(this);
}

void TextEditor::postClose() {
    // closing_ stays set until the posted CloseMessage runs endEditing; reopenField reads it to
    // close the field before opening it again.
    closing_ = true;
    if (UserInterface* ui = userInterface()) ui->postMessage(this, CloseMessage, UserInterface::UIQueue);
}

void TextEditor::continueOrClose() {
    if (tabAction.get() == ContinueEditing) {
        // Continuing moves the baseline, so the next commit compares against the text just
        // committed.
        startText = textObject_ != nullptr ? textObject_->text.get() : std::string();
        reopenField();
    } else {
        postClose();
    }
}

void TextEditor::platformNotice(int kind) {
    const bool multiLine = textObject_ != nullptr && textObject_->lineStyle.get() == Text::WordWrap;
    if (kind == TabNotice || kind == ShiftTabNotice) {
        // A WordWrap field is multi-line, so Tab and Shift+Tab get no handling here.
        if (multiLine) return;
        commit();
        // Without endsOnCommit a Tab only commits: the field stays open and tabEvent does not
        // fire.
        if (!endsOnCommit.get()) return;
        if (accepted.get()) {
            // Set before tabEvent, so a handler can read the direction or set ContinueEditing,
            // which continueOrClose then follows.
            tabAction = kind == ShiftTabNotice ? TabBackward : TabForward;
            tabEvent.notify(this);
            continueOrClose();
        } else {
            // A rejected text keeps the field open with its content selected.
            selectAll();
        }
    } else if (kind == EscapeNotice) {
        // Escape closes without a commit, so the text object keeps its old text and
        // textChangedEvent does not fire.
        if (!endsOnCommit.get() || !editing_ || !onUIThread()) return;
        closeField();
        deleteCatcher();
        editing_ = false;
        closing_ = false;
        if (!interfaceDestroying()) closedEvent.notify(this);
    }
}

void TextEditor::catcherClicked(void* /*sender*/) {
    // The catcher is inside its own click handler: hidden and parked now, deleted later.
    if (catcher_ != nullptr) {
        catcher_->visible = false;
        parked_.push_back(catcher_);
        catcher_ = nullptr;
        if (UserInterface* ui = userInterface()) ui->postMessage(this, DeleteCatchersMessage, UserInterface::UIQueue);
    }
    // Unlike Tab, the field closes whatever a handler left in accepted.
    commit();
    if (editing_ && onUIThread()) {
        closeField();
        editing_ = false;
        closing_ = false;
        if (!interfaceDestroying()) closedEvent.notify(this);
    }
}

void TextEditor::componentDeleted(Component* other) {
    if (other == catcher_) catcher_ = nullptr;
    // Parked catchers deleted elsewhere are dropped too, so deleteParkedCatchers does not delete
    // one twice.
    std::erase_if(parked_, [other](Control* c) { return static_cast<Component*>(c) == other; });
}

void TextEditor::deleteParkedCatchers() {
    std::vector<Control*> parked;
    // parked_ is emptied before any delete runs, so erasures triggered by these deletes find
    // nothing left in it.
    parked.swap(parked_);
    for (Control* c : parked) delete c;
}

void TextEditor::propertyChanged(AbstractProperty* property) {
    if (property != &frame || !editing_) return;
    if (onUIThread()) {
        updateFieldBounds();
    } else if (UserInterface* ui = userInterface()) {
        ui->postMessage(this, UpdateBoundsMessage, UserInterface::UIQueue);
    }
}

void TextEditor::handleMessage(int message, int /*parameter*/) {
    switch (message) {
    case CloseMessage:
        endEditing();
        break;
    case DeleteCatchersMessage:
        deleteParkedCatchers();
        break;
    case UpdateBoundsMessage:
        if (editing_) updateFieldBounds();
        break;
    default:
        break;
    }
}

void TextEditor::reopenField() {
    if (closing_) closeField();
    closing_ = false;
    openField();
}

Color colorUnderRect(UserInterface& ui, const Rect& frame) {
    RootControl* root = ui.rootControl();
    Bitmap pixel(&ui.deviceBacking());
    pixel.setPixelSize(1, 1);
    if (pixel.pixels() == nullptr || root == nullptr) return Color(0, 0, 0, 0);
    pixel.clear();
    Canvas& canvas = pixel.canvas();
    // Moving the origin by minus the frame's centre puts that centre on pixel (0,0): a frame
    // 10..30 by 20..40 gives origin (-20, -30).
    canvas.origin = Point(-(frame.left + frame.right) * 0.5f, -(frame.top + frame.bottom) * 0.5f);
    canvas.clip = root->localRect();
    canvas.opacity = 255;
    root->paintTree(canvas);
    const std::uint32_t p = pixel.pixelAt(0, 0);
    // Premultiplied, with 255 - alpha in the top byte.
    const int alpha = 255 - static_cast<int>(p >> 24);
    int red = static_cast<int>(p >> 16 & 0xFF);
    int green = static_cast<int>(p >> 8 & 0xFF);
    int blue = static_cast<int>(p & 0xFF);
    // Un-premultiplies. Alpha 128 with stored red 64 gives 64*255/128 = 127. Alpha 0 or 255 leaves
    // the channels as read, and min caps rounding overshoot at 255.
    if (alpha > 0 && alpha < 255) {
        red = std::min(255, red * 255 / alpha);
        green = std::min(255, green * 255 / alpha);
        blue = std::min(255, blue * 255 / alpha);
    }
    return Color(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue),
                 static_cast<std::uint8_t>(alpha));
}

} // namespace gui
