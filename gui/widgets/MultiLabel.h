#pragma once

#include <vector>

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Animation.h"
#include "gui/ImageReference.h"
#include "gui/widgets/AnimateInt.h"

namespace gui {

class Text;
class TextEditor;

// A fixed number of text lines inside margins, aligned on both axes, optionally on a background
// (an image, or a colour with a frame), sized to its text by default. A line may have a
// placeholder shown dimmed while its own text is blank. The text alpha rises to full while the
// pointer hovers. UI thread.
class MultiLabel : public AnimatedControl {
public:
    MultiLabel(UserInterface* ui, int maximumLines);
    ~MultiLabel() override;

    // The background colour is the control's own `backgroundColor`, (255, 255, 255, 0) here.
    Property<Alignment> alignment{this, AlignLeft}; // 0 left, 1 centred, 2 right, others at x = 0
    Property<bool> sizeToText{this, true};
    // The edited line is measured with the editor's current text.
    Property<bool> liveEditing{nullptr, false};
    Property<Color> borderColor{this, Color(0, 0, 0, 0)};
    Property<float> borderWidth{this, 1};
    Property<float> bottomMargin{this, 0};
    Property<bool> editOnDoubleClick{nullptr, false};
    Property<Layout> verticalAlignment{this, LayoutTop};
    Property<float> leftMargin{this, 0};
    Property<float> lineSpacing{this, 0};
    // Added on every side only while a background is shown.
    Property<float> backgroundInset{this, 3};
    Property<float> minimumHeight{this, 0};
    Property<float> minimumWidth{this, 0};
    Property<float> maximumHeight{this, 0}; // 0: no limit
    Property<float> maximumWidth{this, 0};  // 0: no limit
    LimitedProperty<int> lineCount;
    LimitedProperty<int> placeholderAlpha{this, 0, 255, 128};
    Property<float> rightMargin{this, 0};
    // Removed on every side for the local bounds.
    Property<float> hitInset{nullptr, 0};
    // Alpha of the lines while the pointer is away.
    Property<float> textAlpha{this, 255};
    Property<float> topMargin{this, 0};

    NotifyEvent editingBeganEvent;
    NotifyEvent textCommittedEvent;
    NotifyEvent editTextChangedEvent;
    NotifyEvent editingEndedEvent;

    // Starts as the interface's empty bitmap.
    ImageReference background;

    int maximumLines() const { return static_cast<int>(lines_.size()); }
    Text* line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
    // Installs (and takes) the placeholder of a line, replacing an earlier one; it shows from
    // the next change of a line text. Null removes it.
    void setPlaceholder(int index, Text* placeholder);
    Text* placeholder(int index) const { return placeholders_[static_cast<std::size_t>(index)]; }
    bool placeholderShown(int index) const { return shownPlaceholder_[static_cast<std::size_t>(index)] != 0; }
    // The text a line shows: its placeholder while shown, else its own.
    Text* shownText(int index) const;
    // The line whose box holds the point, -1 for none.
    int lineAt(Point local);
    bool backgroundShown() const;
    int currentTextAlpha() const { return currentAlpha_; }
    // Opens the text editor on a line, ending any editing in progress.
    void beginEditingLine(int index);
    int editedLine() const { return editedLine_; }
    // Created on the first edit, owned.
    TextEditor* editor() const { return editor_; }
    // Where the editor lies over a line, in label coordinates.
    Rect editRect(int index);
    // Back to the away look at `textAlpha` (after a change of the animator, for instance).
    void resetHoverFade();

    void sizeToTextNow();
    void applyWrapWidths();

    void propertyChanged(AbstractProperty* property) override;
    void componentDeleted(Component* other) override;
    Rect localBounds() const override;
    void doubleClicked() override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void backingScaleChanged() override;
    void childChanged(Control* child, int code) override;
    void paint(Canvas& canvas) override;
    void layout() override;

    virtual Point lineOrigin(int index);
    virtual void editingBegan();
    virtual float preferredHeight();
    virtual float preferredWidth();
    virtual void textCommitted();
    virtual void editingEnded();
    virtual bool handlesPresses() { return false; }
    virtual bool isLineEditable(int /*index*/) { return true; }
    virtual void paintContent(Canvas& canvas);

protected:
    float inset() const { return backgroundShown() ? backgroundInset.get() : 0.0f; }
    // Width and height of a line as shown.
    Point lineSize(int index);
    float blockHeight();
    int shownLines() const { return lineCount.get(); }

private:
    void lineTextChanged(void* sender);
    void placeEditor();
    void editorClosed(void* sender);
    void editorCommitted(void* sender);
    void editorTab(void* sender);
    void editorEdited(void* sender);

    std::vector<Text*> lines_;
    std::vector<Text*> placeholders_;
    std::vector<int> shownPlaceholder_;
    int editedLine_ = -1;
    Text* liveText_ = nullptr;
    TextEditor* editor_ = nullptr;
    Point pressPoint_;
    int currentAlpha_ = 255;
    int awayAlpha_ = 255;
    int hoveredAlpha_ = 255;
    bool hovered_ = false;
};

// The one-line label.
class Label : public MultiLabel {
public:
    explicit Label(UserInterface* ui) : MultiLabel(ui, 1) {}
};

} // namespace gui
