/*
 * Lays out a fixed set of Text lines inside margins and an optional background inset, draws them
 * with a hover-faded alpha, and edits one line at a time through a TextEditor created on first
 * use. Line texts report their changes to lineTextChanged, which refreshes placeholders, resizes
 * the label to its text and pushes wrap widths; changes of the size properties take the same path.
 * Layout queries (lineSize, blockHeight, lineOrigin) are recomputed on every call. Many steps can
 * run handlers that delete the label, so each re-checks a Watch before touching members again.
 */
#include "gui/widgets/MultiLabel.h"

#include <algorithm>
#include <cmath>

#include "gui/RectOps.h"
#include "gui/Text.h"
#include "gui/TextEditor.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

namespace {

// Milliseconds, passed to animateInt for the hover fade in both directions.
constexpr int kHoverFadeDuration = 200;

// Blank means nothing but spaces, tabs and line breaks, so an empty string counts as blank as
// well.
bool isBlank(const std::string& s) {
    return s.find_first_not_of(" \t\n\r") == std::string::npos;
}

} // namespace

// A maximumLines below 1 is raised to 1, so there is always at least one line; lineCount is
// limited to 1..maximumLines and starts at the maximum.
MultiLabel::MultiLabel(UserInterface* ui, int maximumLines)
    : AnimatedControl(ui), lineCount(this, 1, std::max(1, maximumLines), std::max(1, maximumLines)),
      background(ui) {
    // Fully transparent, so the colour alone does not make backgroundShown true.
    backgroundColor = Color(255, 255, 255, 0);
    const int count = std::max(1, maximumLines);
    for (int i = 0; i < count; ++i) {
        Text* t = ui->platformDelegate()->createText();
        // Every line reports its changes to lineTextChanged, which updates placeholders and sizes.
        t->changedEvent.setHandler(this, &MultiLabel::lineTextChanged);
        lines_.push_back(t);
    }
    // Both vectors run parallel to lines_, one slot per line; placeholders start absent and
    // hidden.
    placeholders_.assign(lines_.size(), nullptr);
    shownPlaceholder_.assign(lines_.size(), 0);
}

MultiLabel::~MultiLabel() {
    // editor_ is cleared before anything else, so nothing reached from the editor's deletion sees
    // a half-deleted editor through it.
    if (TextEditor* e = editor_; e != nullptr) {
        editor_ = nullptr;
        // The editor closes as it goes; the label is no longer there to hear of it.
        e->closedEvent.setHandler(nullptr);
        e->textChangedEvent.setHandler(nullptr);
        e->tabEvent.setHandler(nullptr);
        e->editedEvent.setHandler(nullptr);
        delete e;
    }
    delete liveText_;
    liveText_ = nullptr;
    for (Text*& t : lines_) {
        delete t;
        t = nullptr;
    }
    for (Text*& t : placeholders_) {
        delete t;
        t = nullptr;
    }
    // Stops the hover fade, which holds a pointer to currentAlpha_ inside this object.
    if (animator != nullptr) animator->cancel(&currentAlpha_);
}

// An out-of-range index still takes ownership: the text is deleted and nothing else changes.
void MultiLabel::setPlaceholder(int index, Text* text) {
    if (index < 0 || index >= maximumLines()) {
        delete text;
        return;
    }
    const std::size_t i = static_cast<std::size_t>(index);
    // Installing the same pointer again keeps it alive; a different one frees the old placeholder.
    if (placeholders_[i] != text) delete placeholders_[i];
    placeholders_[i] = text;
    // With a non-null text the shown flag keeps its old value until lineTextChanged next
    // recomputes it.
    if (text == nullptr) shownPlaceholder_[i] = 0;
}

Text* MultiLabel::shownText(int index) const {
    const std::size_t i = static_cast<std::size_t>(index);
    // The index must lie in 0..maximumLines()-1; a flag set without a placeholder falls back to
    // the line itself.
    return shownPlaceholder_[i] != 0 && placeholders_[i] != nullptr ? placeholders_[i] : lines_[i];
}

// A non-empty image, a visible fill, or a visible border of positive width counts; the same test
// switches inset() on.
bool MultiLabel::backgroundShown() const {
    return !background.empty() || backgroundColor.get().alpha != 0 ||
           (borderColor.get().alpha != 0 && borderWidth.get() > 0.0f);
}

Point MultiLabel::lineSize(int index) {
    Text* t = shownText(index);
    // Only the line under the editor, and only while liveEditing is set, is measured from the
    // editor's text.
    if (liveEditing.get() && index == editedLine_ && editor_ != nullptr) {
        // Measured with what is being typed; an empty or broken-off last line keeps its height.
        std::string typed = editor_->textObject()->text.get();
        // A trailing space gives the measured text a last line: "ab\n" is measured as "ab\n ".
        if (typed.empty() || typed.back() == '\n' || typed.back() == '\r') typed += ' ';
        // liveText_ is created once and reused, taking the shown line's style on each call.
        if (liveText_ == nullptr) liveText_ = userInterface()->platformDelegate()->createText();
        liveText_->setStyledText(*t, typed);
        t = liveText_;
    }
    return Point(t->width(), t->height());
}

float MultiLabel::blockHeight() {
    // Only the first lineCount lines count, even when more exist.
    const int n = shownLines();
    float h = 0.0f;
    for (int i = 0; i < n; ++i) h += lineSize(i).y;
    // The first shown text's vertical offset is added once for the whole block.
    h += shownText(0)->verticalOffset();
    // Spacing sits between lines only: three lines at spacing 4 add 8.
    h += lineSpacing.get() * static_cast<float>(n - 1);
    return h;
}

float MultiLabel::preferredHeight() {
    // The block is clamped to the minimum and, when positive, the maximum height before the inset
    // on both sides and both margins are added; block 30, minimum 40, no maximum, inset 3, margins
    // 2 and 2 give 40 + 6 + 4 = 50.
    float h = std::max(minimumHeight.get(), blockHeight());
    if (maximumHeight.get() > 0.0f) h = std::min(h, maximumHeight.get());
    return h + 2.0f * inset() + topMargin.get() + bottomMargin.get();
}

float MultiLabel::preferredWidth() {
    float widest = 0.0f;
    // Width comes from the widest shown line, clamped the same way as the height.
    for (int i = 0; i < shownLines(); ++i) widest = std::max(widest, lineSize(i).x);
    float w = std::max(minimumWidth.get(), widest);
    if (maximumWidth.get() > 0.0f) w = std::min(w, maximumWidth.get());
    return w + 2.0f * inset() + leftMargin.get() + rightMargin.get();
}

void MultiLabel::sizeToTextNow() {
    if (!sizeToText.get()) return;
    float h = preferredHeight();
    // Unless top-aligned, the label never shrinks in height here, so centred or bottom text keeps
    // its frame.
    if (verticalAlignment.get() != LayoutTop) h = std::max(h, localRect().height());
    setSize(preferredWidth(), h);
}

void MultiLabel::applyWrapWidths() {
    // When sizing to text, lines wrap at the label's maximumWidth; otherwise at the width left
    // inside both margins and the inset.
    const float w = sizeToText.get() ? maximumWidth.get()
                                     : localRect().width() - leftMargin.get() - rightMargin.get() - 2.0f * inset();
    Watch self(this);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // Only lines and placeholders in the ellipsis style get a width; the others keep their
        // own.
        for (Text* t : {lines_[i], placeholders_[i]}) {
            if (t == nullptr || t->lineStyle.get() != Text::EllipsisLine) continue;
            // maxWidth is set only when it differs, since a set can run handlers that may delete
            // the label; that is why liveness is checked after each one.
            if (property_detail::differs(t->maxWidth.get(), w)) t->maxWidth = w;
            if (!self.alive()) return;
        }
    }
}

Point MultiLabel::lineOrigin(int index) {
    float y = 0.0f;
    // y sums the heights of all earlier lines plus one spacing after each.
    for (int j = 0; j < index; ++j) y += lineSize(j).y + lineSpacing.get();
    const float w = localRect().width();
    const float h = localRect().height();
    const float lineWidth = lineSize(index).x;
    float x = 0.0f;
    // An alignment other than these three leaves x at 0.
    switch (alignment.get()) {
    case AlignLeft:
        x = inset() + leftMargin.get();
        break;
    case AlignCenter:
        x = (w - leftMargin.get() - rightMargin.get() - lineWidth) * 0.5f + leftMargin.get();
        break;
    case AlignRight:
        x = w - lineWidth - inset() - rightMargin.get();
        break;
    default:
        break;
    }
    switch (verticalAlignment.get()) {
    case LayoutTop:
        y += inset() + topMargin.get();
        break;
    case LayoutCenter:
        // The whole block is centred, and each line keeps its offset from the block's top.
        y += (h - topMargin.get() - bottomMargin.get() - blockHeight()) * 0.5f + topMargin.get();
        break;
    case LayoutBottom:
        // The whole block, not each line, is placed against the bottom edge.
        y += h - blockHeight() - inset() - bottomMargin.get();
        break;
    default:
        break;
    }
    return Point(x, y);
}

int MultiLabel::lineAt(Point p) {
    for (int i = 0; i < shownLines(); ++i) {
        const Point o = lineOrigin(i);
        const Point s = lineSize(i);
        // Boxes are tested in order, so the first match wins; points in the spacing between lines
        // return -1.
        if (rects::contains(Rect(o.x, o.y, o.x + s.x, o.y + s.y), p)) return i;
    }
    return -1;
}

void MultiLabel::lineTextChanged(void* /*sender*/) {
    // The placeholder pass and the resize pass run under separate guards; when the label dies
    // during a pass its guard is dismissed so it does not act on the freed label.
    Watch self(this);
    {
        UpdateGuard guard(this);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Text* p = placeholders_[i];
            if (p == nullptr) continue;
            // Visibility follows the owning line's text, so a placeholder shows exactly while its
            // line is blank.
            shownPlaceholder_[i] = isBlank(lines_[i]->text.get()) ? 1 : 0;
            // Copies the line's current style onto the placeholder while keeping the placeholder's
            // own words.
            p->setStyledText(*lines_[i], p->text.get());
        }
        if (!self.alive()) {
            guard.dismiss();
            return;
        }
    }
    UpdateGuard guard(this);
    sizeToTextNow();
    if (self.alive()) applyWrapWidths();
    if (!self.alive()) {
        guard.dismiss();
        return;
    }
    invalidate(localRect());
}

void MultiLabel::resetHoverFade() {
    if (animator != nullptr) animator->cancel(&currentAlpha_);
    hovered_ = false;
    // textAlpha is a float; the fraction is dropped for the integer fade value.
    awayAlpha_ = static_cast<int>(textAlpha.get());
    hoveredAlpha_ = 255;
    currentAlpha_ = awayAlpha_;
    invalidate(localRect());
}

void MultiLabel::propertyChanged(AbstractProperty* property) {
    Watch self(this);
    Control::propertyChanged(property);
    if (!self.alive()) return;
    // Every property that changes the measured size triggers a resize, a rewrap and a repaint.
    if (property == &sizeToText || property == &minimumWidth || property == &lineSpacing ||
        property == &backgroundInset || property == &leftMargin || property == &rightMargin ||
        property == &bottomMargin || property == &topMargin || property == &lineCount || property == &maximumWidth ||
        property == &maximumHeight || property == &minimumHeight) {
        UpdateGuard guard(this);
        sizeToTextNow();
        if (self.alive()) applyWrapWidths();
        if (!self.alive()) {
            guard.dismiss();
            return;
        }
        invalidate(localRect());
    } else if (property == &textAlpha) {
        // A new away alpha cancels any running fade and jumps straight to it, dropping the hovered
        // state.
        resetHoverFade();
    } else if (property == &alignment || property == &borderColor || property == &borderWidth ||
               property == &verticalAlignment || property == &placeholderAlpha) {
        invalidate(localRect());
    } else if (property == &parent) {
        // A new parent chain is observed again so an open editor keeps following moves.
        if (editor_ != nullptr) observeAncestors();
    } else if (property == &frame) {
        // The editor is placed in absolute coordinates, so a frame change of the label must move
        // it.
        if (liveEditing.get() && editedLine_ >= 0) placeEditor();
    }
}

Rect MultiLabel::localBounds() const {
    const float i = hitInset.get();
    const Rect& l = localRect();
    const Rect r(l.left + i, l.top + i, l.right - i, l.bottom - i);
    // An inset larger than half the size gives an empty rect rather than an inverted one.
    return rects::isEmpty(r) ? Rect() : r;
}

void MultiLabel::mouseDown(int button, Point point, int flags) {
    // Stored before the base handler so that doubleClicked can find the line under the press.
    pressPoint_ = point;
    Watch self(this);
    Control::mouseDown(button, point, flags);
    // The press goes up to a movable ancestor only when this label neither handles presses itself
    // nor is movable.
    if (!self.alive() || button != LeftButton || handlesPresses() || movable.get()) return;
    // Dragging a label drags the panel it sits on.
    for (Control* a = attachedParent(); a != nullptr; a = a->attachedParent()) {
        if (a->movable.get()) {
            handOverMouse(a, point, point, flags);
            return;
        }
    }
}

void MultiLabel::doubleClicked() {
    Watch self(this);
    Control::doubleClicked();
    if (!self.alive() || !editOnDoubleClick.get()) return;
    const int index = lineAt(pressPoint_);
    if (index >= 0) beginEditingLine(index);
}

Rect MultiLabel::editRect(int index) {
    const float w = localRect().width();
    // The edit box spans the inner width with 2 points of slack on each side, clamped to the
    // label: width 100, margins 0 and no background give 0 to 100.
    const float left = std::max(leftMargin.get() + inset() - 2.0f, 0.0f);
    const float right = std::min(w - rightMargin.get() - inset() + 2.0f, w);
    const float top = lineOrigin(index).y + shownText(index)->verticalOffset();
    float height = lineSize(index).y;
    // The height is capped at maximumHeight when one is set.
    if (maximumHeight.get() > 0.0f) height = std::min(height, maximumHeight.get());
    return Rect(left, top, right, top + height);
}

void MultiLabel::placeEditor() {
    if (editor_ == nullptr || editedLine_ < 0) return;
    const Rect r = editRect(editedLine_);
    const Point at = absolutePosition();
    const DeviceBacking& backing = userInterface()->deviceBacking();
    // The corners are moved into absolute coordinates and snapped to the device grid, because the
    // editor frame is absolute.
    editor_->frame = Rect(backing.snap(r.left + at.x), backing.snap(r.top + at.y), backing.snap(r.right + at.x),
                          backing.snap(r.bottom + at.y));
}

void MultiLabel::beginEditingLine(int index) {
    // Indexes at or beyond maximumLines are ignored; indexes at or above lineCount are still
    // accepted.
    if (index < 0 || index >= maximumLines()) return;
    Watch self(this);
    if (editor_ == nullptr) {
        editor_ = userInterface()->platformDelegate()->createTextEditor();
        watch(editor_);
        editor_->closedEvent.setHandler(this, &MultiLabel::editorClosed);
        editor_->textChangedEvent.setHandler(this, &MultiLabel::editorCommitted);
        editor_->tabEvent.setHandler(this, &MultiLabel::editorTab);
        editor_->editedEvent.setHandler(this, &MultiLabel::editorEdited);
        // Moves of any ancestor move the editor with the label.
        observeAncestors();
    }
    // Ending the current edit may run the editor's handlers, which can delete the label or the
    // editor, so both are checked again.
    editor_->endEditing();
    if (!self.alive() || editor_ == nullptr) return;
    // editedLine_ is set before editingBegan, so listeners already see the new line.
    editedLine_ = index;
    editingBegan();
    if (!self.alive() || editor_ == nullptr) return;
    Text* own = lines_[static_cast<std::size_t>(index)];
    // The editor gets the line's style and text; the line itself changes only on commit.
    editor_->textObject()->setStyledText(*own, own->text.get());
    placeEditor();
    editor_->alignment = alignment.get();
    editor_->beginEditing();
    // A repaint is needed only with a background, where paint frames the edit box.
    if (self.alive() && backgroundShown()) invalidate(localRect());
}

void MultiLabel::editorClosed(void* /*sender*/) {
    Watch self(this);
    // Reset before editingEnded, so listeners already see no edited line.
    editedLine_ = -1;
    editingEnded();
    if (self.alive() && backgroundShown()) invalidate(localRect());
}

void MultiLabel::editorCommitted(void* /*sender*/) {
    Watch self(this);
    textCommitted();
    if (!self.alive() || editor_ == nullptr || editedLine_ < 0) return;
    // The line takes the editor's text only while editOnDoubleClick is set; otherwise the text
    // stays with textCommittedEvent's listeners.
    if (editOnDoubleClick.get()) lines_[static_cast<std::size_t>(editedLine_)]->text = editor_->textObject()->text.get();
}

void MultiLabel::editorTab(void* /*sender*/) {
    if (editor_ == nullptr || editedLine_ < 0) return;
    const int step = editor_->tabAction.get() == TextEditor::TabBackward ? -1 : 1;
    const int n = shownLines();
    int next = editedLine_;
    for (;;) {
        next = ((next + step) % n + n) % n;
        if (next == editedLine_) return; // no other editable line: the editor closes as usual
        if (isLineEditable(next)) break;
    }
    editedLine_ = next;
    Text* own = lines_[static_cast<std::size_t>(next)];
    editor_->textObject()->setStyledText(*own, own->text.get());
    placeEditor();
    // Set after moving to the new line, so the tab is not taken as an end of editing.
    editor_->tabAction = TextEditor::ContinueEditing;
    if (backgroundShown()) invalidate(localRect());
}

void MultiLabel::editorEdited(void* /*sender*/) {
    Watch self(this);
    // Typing resizes the label only with both liveEditing and sizeToText set; the event fires
    // either way.
    if (liveEditing.get() && sizeToText.get()) {
        sizeToTextNow();
        if (!self.alive()) return;
    }
    editTextChangedEvent.notify(this);
}

void MultiLabel::componentDeleted(Component* other) {
    // Deletion of the editor drops the editing state without raising editingEnded.
    if (other == editor_) {
        editor_ = nullptr;
        editedLine_ = -1;
    }
    Control::componentDeleted(other);
}

void MultiLabel::mouseEntered() {
    Watch self(this);
    Control::mouseEntered();
    if (!self.alive() || hovered_) return;
    hovered_ = true;
    // hovered_ keeps a second enter from restarting the fade towards hoveredAlpha_.
    animateInt(animator, &currentAlpha_, hoveredAlpha_, this, kHoverFadeDuration, 1);
}

void MultiLabel::mouseExited() {
    if (hovered_) {
        hovered_ = false;
        animateInt(animator, &currentAlpha_, awayAlpha_, this, kHoverFadeDuration, 1);
    }
    Control::mouseExited();
}

void MultiLabel::backingScaleChanged() {
    Watch self(this);
    Control::backingScaleChanged();
    // Text measurements depend on the backing scale, so the size is recomputed.
    if (self.alive()) sizeToTextNow();
}

// Ancestors observed while an editor exists report here, and a frame change moves the editor with
// them.
void MultiLabel::childChanged(Control* child, int code) {
    Control::childChanged(child, code);
    // An ancestor (this label observes them while it has an editor) moved or resized.
    if (code == FrameChanged && editedLine_ >= 0) placeEditor();
}

void MultiLabel::layout() {
    Watch self(this);
    Control::layout();
    if (self.alive()) applyWrapWidths();
}

void MultiLabel::editingBegan() {
    editingBeganEvent.notify(this);
}

void MultiLabel::textCommitted() {
    textCommittedEvent.notify(this);
}

void MultiLabel::editingEnded() {
    editingEndedEvent.notify(this);
}

void MultiLabel::paintContent(Canvas& canvas) {
    if (!background.empty()) {
        Bitmap* image = background.bitmap();
        // An image background replaces fill and frame entirely and is stretched over the whole
        // label.
        canvas.drawStretchedBitmap(image, image->bounds(), localRect(), 255, 0.0f);
        return;
    }
    if (!backgroundShown()) return;
    const float b = borderWidth.get();
    const Rect& l = localRect();
    // Fill and frame sit inside the border width, collapsing to an empty rect when the border
    // covers the whole label.
    Rect r(l.left + b, l.top + b, l.right - b, l.bottom - b);
    if (rects::isEmpty(r)) r = Rect();
    canvas.drawFrame(r, borderColor.get(), b);
    canvas.fillRect(r, backgroundColor.get());
}

void MultiLabel::paint(Canvas& canvas) {
    Watch self(this);
    paintContent(canvas);
    if (!self.alive()) return;
    // With a background, the line under edit gets a 1-point frame in the border colour.
    if (editedLine_ >= 0 && backgroundShown()) canvas.drawFrame(editRect(editedLine_), borderColor.get(), 1.0f);
    for (int i = 0; i < shownLines(); ++i) {
        // The line under edit is not drawn while the editor lies over it.
        if (i == editedLine_) continue;
        const bool placeholder = shownText(i) != lines_[static_cast<std::size_t>(i)];
        // Placeholders use placeholderAlpha; a line's own text uses the hover-faded alpha.
        canvas.drawText(*shownText(i), lineOrigin(i), placeholder ? placeholderAlpha.get() : currentAlpha_);
    }
}

} // namespace gui
