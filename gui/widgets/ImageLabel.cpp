/*
 * Keeps a label sized to its owned bitmap and text. Changes to either arrive through the handlers
 * set in the constructor and refit the frame: the width is the bitmap's, and the height is the
 * larger of the bitmap's height and the text's height plus margins. The text's wrap width follows
 * the frame width less the horizontal margins, both in fit and again in layout.
 */
#include "gui/widgets/ImageLabel.h"

#include <cmath>

#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

ImageLabel::ImageLabel(UserInterface* ui)
    : Control(ui), bitmap_(new Bitmap(&ui->deviceBacking())), text_(ui->platformDelegate()->createText()) {
    text_->lineStyle = Text::WordWrap;
    bitmap_->changed.setHandler(this, &ImageLabel::bitmapChanged);
    text_->changedEvent.setHandler(this, &ImageLabel::textChanged);
}

ImageLabel::~ImageLabel() {
    delete bitmap_;
    delete text_;
}

void ImageLabel::fit() {
    const Rect& m = margins.get();
    const float textWidth = frame.get().width() - m.left - m.right;
    // The width is assigned only when it really differs, so an unchanged width is not written back
    // to the text.
    if (property_detail::differs(text_->maxWidth.get(), textWidth)) text_->maxWidth = textWidth;
    float h = bitmap_->bounds().height();
    // Example: a bitmap 30 high, a text 40 high and margins of 5 give 50; an empty text or
    // sizeToContent off leaves 30.
    if (!text_->text.get().empty() && sizeToContent.get()) h = std::max(h, text_->height() + m.top + m.bottom);
    const Rect& f = frame.get();
    frame = Rect(f.left, f.top, f.left + bitmap_->bounds().width(), f.top + h);
}

void ImageLabel::bitmapChanged(void* /*sender*/) {
    Watch self(this);
    UpdateGuard guard(this);
    fit();
    // If the refit destroyed the label, the guard is dismissed so that it does not act on the dead
    // label.
    if (!self.alive()) {
        guard.dismiss();
        return;
    }
    invalidate(localRect());
}

void ImageLabel::textChanged(void* /*sender*/) {
    Watch self(this);
    UpdateGuard guard(this);
    if (sizeToContent.get()) fit();
    if (!self.alive()) {
        guard.dismiss();
        return;
    }
    invalidate(localRect());
}

void ImageLabel::propertyChanged(AbstractProperty* property) {
    if (property == &alignment || property == &capSize) {
        invalidate(localRect());
    } else if (property == &sizeToContent || property == &margins) {
        if (sizeToContent.get()) fit();
    } else {
        Control::propertyChanged(property);
    }
}

void ImageLabel::layout() {
    Control::layout();
    const Rect& m = margins.get();
    const float textWidth = localRect().width() - m.left - m.right;
    if (property_detail::differs(text_->maxWidth.get(), textWidth)) text_->maxWidth = textWidth;
}

void ImageLabel::paint(Canvas& canvas) {
    canvas.drawStretchedBitmap(bitmap_, bitmap_->bounds(), localRect(), 255, static_cast<float>(capSize.get()));
    if (text_->text.get().empty()) return;
    const Rect& m = margins.get();
    const float w = localRect().width();
    float x = m.left;
    if (text_->lineStyle.get() != Text::WordWrap) {
        if (alignment.get() == AlignCenter) {
            // Example: width 200, margins 5 and a text 60 wide give x = (190 - 60) / 2 + 5 = 70;
            // right alignment gives 200 - 65 = 135.
            x = (std::trunc(w - m.left - m.right) - text_->width()) * 0.5f + m.left;
        } else if (alignment.get() == AlignRight) {
            x = w - (text_->width() + m.right);
        }
    }
    // The canvas adds the text's vertical offset.
    canvas.drawText(*text_, Point(x, m.top), 255);
}

} // namespace gui
