#pragma once

#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Control.h"

namespace gui {

class Bitmap;
class Text;

// A bitmap stretched over the whole control with a word-wrapped text on top inside margins. The
// label takes the bitmap's width and grows in height to fit its text. UI thread.
class ImageLabel : public Control {
public:
    explicit ImageLabel(UserInterface* ui);
    ~ImageLabel() override;

    // Placement of a text that does not wrap.
    Property<Alignment> alignment{this, AlignLeft};
    // The text's height counts when the label fits itself.
    Property<bool> sizeToContent{this, true};
    // Left, top, right and bottom space around the text.
    Property<Rect> margins{this, Rect(5, 5, 5, 5)};
    Property<int> capSize{this, 0};

    // Owned; the owner loads an image into the bitmap and sets the text's string and style.
    Bitmap* bitmap() const { return bitmap_; }
    Text* text() const { return text_; }

    void propertyChanged(AbstractProperty* property) override;
    void paint(Canvas& canvas) override;
    // A label an owner widens or narrows after it fitted itself (a bar as wide as its window)
    // lays its text out in its new width.
    void layout() override;

private:
    void fit();
    void bitmapChanged(void* sender);
    void textChanged(void* sender);

    Bitmap* bitmap_;
    Text* text_;
};

} // namespace gui
