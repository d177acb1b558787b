/*
 * Implements a button that paints a background image, an optional icon, and a row of text lines or
 * a text image, and switches between normal, hover and pressed looks kept in drawState as 0, 1 and
 * 2. The mouse handlers move between these looks and, for toggles, flip the on property, whose
 * value sets imageIndex for the icon and text image. The mouse handlers hold a Watch and return as
 * soon as a call may have destroyed the button. Painting takes images from the Style, with the
 * button's own icons taking precedence, and raises icon and text alpha towards 255 as the rollover
 * highlight grows.
 */
#include "gui/widgets/Button.h"

#include <algorithm>
#include <cmath>

#include "gui/Menu.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

namespace {

// A momentary toggle held longer than this is switched off again on release.
constexpr std::uint32_t kMomentaryHoldMs = 500;

} // namespace

// ---- Style ----

Button::Style::Style(UserInterface* ui)
    : Component(ui), images{ImageReference(ui), ImageReference(ui), ImageReference(ui), ImageReference(ui),
                            ImageReference(ui)} {}

// Takes the size of the first of the normal and hover backgrounds that has pixels; with neither,
// the size is left as it is.
void Button::Style::fitToImages() {
    for (int i : {NormalBackground, HoverBackground}) {
        Bitmap* b = image(i);
        if (hasNoPixels(b)) continue;
        width = b->width.get();
        height = b->height.get();
        return;
    }
}

// ---- Button ----

Button::Button(UserInterface* ui, Style* style)
    : RolloverValueControl(ui), textImage(ui), onTextImage(ui), icons{ImageReference(ui), ImageReference(ui)},
      stopwatch(ui->createStopwatch()), style_(style) {
    updateTextLines();
    doubleClickEnabled = false;
    touchFlags = touchFlags.get() | 1;
    // Without a style, the defaults remain: no bounds are set and no style values are copied.
    if (style_ == nullptr) {
        // Registered with the interface, which deletes it with itself.
        style_ = new Style(ui);
        return;
    }
    // Style values are copied once here; setStyle only swaps the pointer, so a later style
    // supplies images but not these properties.
    setBounds(0, 0, style_->width.get(), style_->height.get());
    backgroundStyle = style_->backgroundStyle.get();
    capSize = style_->capSize.get();
    normalAlpha = style_->alpha.get();
    iconAlignment = style_->iconAlignment.get();
    iconMargin = style_->iconMargin.get();
    iconAlpha = style_->iconAlpha.get();
    iconOnAlpha = style_->iconOnAlpha.get();
    overlayStyle = style_->overlayStyle.get();
    textAlignment = style_->textAlignment.get();
    textAlpha = style_->textAlpha.get();
    textOffset = style_->textOffset.get();
    textOnAlpha = style_->textOnAlpha.get();
    textVerticalOffset = style_->textVerticalOffset.get();
    hitInset = style_->hitInset.get();
    margins = style_->margins.get();
    // Only the first line gets the style colour; lines added later copy the colour of the last
    // existing line.
    if (Text* first = textLine(0); first != nullptr) first->color = style_->textColor.get();
}

Button::~Button() = default;

void Button::setStyle(Style* style) {
    style_ = style;
    repaint();
}

void Button::styleChanged() {
    repaint();
}

Text* Button::textLine(int index) const {
    if (index < 0 || index >= static_cast<int>(textLines_.size())) return nullptr;
    return textLines_[static_cast<std::size_t>(index)].get();
}

void Button::updateTextLines() {
    UserInterface::PlatformDelegate* delegate = userInterface()->platformDelegate();
    if (delegate == nullptr) return;
    // Lines are only added, never removed; when the delegate or createText fails there are fewer
    // than lineCount, and painting uses the smaller of the two.
    while (static_cast<int>(textLines_.size()) < lineCount.get()) {
        std::unique_ptr<Text> line(delegate->createText());
        if (!line) return;
        line->lineStyle = Text::EllipsisLine;
        if (!textLines_.empty()) line->color = textLines_.back()->color.get();
        line->changedEvent.setHandlerFunc([this](void*) { styleChanged(); });
        textLines_.push_back(std::move(line));
    }
}

void Button::propertyChanged(AbstractProperty* property) {
    RolloverValueControl::propertyChanged(property);
    if (property == &lineCount) {
        updateTextLines();
        repaint();
    } else if (property == &on) {
        const int index = on.get() ? 1 : 0;
        if (index != imageIndex) {
            imageIndex = index;
            repaint();
        }
    } else if (property == &backgroundStyle || property == &capSize || property == &iconAlignment ||
               property == &iconMargin || property == &overlayStyle || property == &textAlignment ||
               property == &textMargin || property == &textOffset || property == &lineSpacing ||
               property == &textVerticalOffset) {
        repaint();
    }
}

// ---- Looks ----

void Button::showPressedLook() {
    if (drawState == 2) return;
    rollover.finishFade();
    repaint();
    drawState = 2;
}

void Button::showHoverLook() {
    if (drawState == 1) return;
    hovered = true;
    rollover.setHighlighted(true);
    // Hover and normal paint the same way apart from the rollover, so only leaving the pressed
    // look asks for a repaint here.
    if (drawState == 2) repaint();
    drawState = 1;
}

void Button::showNormalLook() {
    if (drawState == 0) return;
    hovered = false;
    rollover.setHighlighted(highlighted.get());
    if (drawState == 2) repaint();
    drawState = 0;
}

// ---- Input ----

void Button::mouseDown(int button, Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseDown(button, point, flags);
    if (!self.alive() || button != LeftButton) return;
    gesture(0, 0);
    if (!self.alive()) return;
    // With double clicks enabled, the second press of a double click does not press the button.
    if ((flags & InputFlags::DoubleClick) != 0 && doubleClickEnabled.get()) return;
    pressed = true;
    showPressedLook();
    // A momentary toggle that is off turns on at the press, starts timing the hold, and skips any
    // menu.
    if (toggle.get() && momentary.get() && !on.get()) {
        momentaryEngaged = true;
        on = true;
        stopwatch->reset();
        return;
    }
    momentaryEngaged = false;
    if (menu == nullptr) return;
    releaseCaptureKeepingGesture();
    if (!self.alive()) return;
    const Rect b = localBounds();
    const Point origin = absolutePosition();
    menu->popup(Rect(b.left + origin.x, b.top + origin.y, b.right + origin.x, b.bottom + origin.y));
    if (!self.alive()) return;
    // The menu took the press: the button lets go of it at once.
    mouseUp(LeftButton, point, flags);
    if (!self.alive()) return;
    // If the parent no longer reports the button as its hover child after the menu, the normal
    // look returns.
    const Control* up = attachedParent();
    const bool stillHovered = up != nullptr && up->hoverChild() == this;
    if (!stillHovered) showNormalLook();
}

void Button::mouseMoved(Point point, int flags) {
    Watch self(this);
    AnimatedControl::mouseMoved(point, flags);
    if (!self.alive() || !pressed) return;
    const bool inside = visible.get() && enabled.get() && hitTest(point);
    // Outside the button, the pressed look is kept only for PressHeldOutside.
    if (inside || buttonStyle.get() == PressHeldOutside) {
        showPressedLook();
    } else {
        showNormalLook();
    }
}

void Button::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    if (pressed) {
        pressed = false;
        // Example: a momentary press released after 300 ms leaves the button on, while one
        // released after 800 ms turns it off.
        if (momentaryEngaged && stopwatch->elapsed() > kMomentaryHoldMs && on.get()) {
            // A long press of a momentary button is undone on release.
            on = false;
            if (!self.alive()) return;
        }
        if (visible.get() && enabled.get() && hitTest(point)) {
            // A toggle flips only when the press did not engage the momentary switch, so a
            // momentary toggle that is already on is turned off by a release inside it.
            if (toggle.get() && !momentaryEngaged) {
                on = !on.get();
                if (!self.alive()) return;
            }
            showHoverLook();
        } else {
            showNormalLook();
        }
    }
    AnimatedControl::mouseUp(button, point, flags);
    if (!self.alive()) return;
    if (gestureActive) gesture(2, 0);
}

void Button::mouseEntered() {
    Watch self(this);
    AnimatedControl::mouseEntered();
    if (!self.alive() || pressed) return;
    showHoverLook();
}

void Button::mouseExited() {
    Watch self(this);
    AnimatedControl::mouseExited();
    if (!self.alive() || pressed) return;
    showNormalLook();
}

void Button::dragNotification(int phase) {
    if (phase == 2) clicked();
}

// ---- Hit test ----

Rect Button::localBounds() const {
    // Example: a 40 by 20 control with inset 2 gives (2, 2, 38, 18) before margins; an inset that
    // empties the rectangle gives an empty rectangle, and the margins are skipped.
    const float inset = hitInset.get();
    Rect r(inset, inset, localRect().right - inset, localRect().bottom - inset);
    if (r.isEmpty()) return Rect();
    const Rect& m = margins.get();
    return Rect(r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom);
}

int Button::opacityAt(Point local) const {
    // The rectangle test is half-open, so a point on the right or bottom edge is outside;
    // otherwise a point is as opaque as the normal background pixel it maps to.
    if (hitRectangle.get()) {
        const Rect b = localBounds();
        return local.x >= b.left && local.y >= b.top && local.x < b.right && local.y < b.bottom ? 255 : 0;
    }
    Bitmap* image = style_->image(Style::NormalBackground);
    if (hasNoPixels(image)) return 0;
    Point p;
    if (backgroundStyle.get() == BackgroundStretched) {
        p = stretchedBitmapSourcePoint(local, image, localRect(), capSize.get());
    } else {
        // For a centred image, a 40-wide control with a 30-wide image maps local x 5 to image x 0.
        p = Point(local.x - (localRect().width() - image->width) / 2, local.y - (localRect().height() - image->height) / 2);
    }
    return image->colorAt(p).alpha;
}

// ---- Painting ----

int Button::highlightBlend(int base) const {
    // Moves base towards 255 by the highlight: base 128 stays 128 with highlightAlpha 0, becomes
    // 191 with 128, and becomes 255 with 255.
    const float h = static_cast<float>(rollover.highlightAlpha);
    return static_cast<int>(h * (1.0f / 255.0f) * static_cast<float>(255 - base) + static_cast<float>(base));
}

Bitmap* Button::currentIcon() const {
    Bitmap* own = icons[imageIndex].bitmap();
    if (!hasNoPixels(own)) return own;
    Bitmap* fromStyle = style_->image(imageIndex == 1 ? Style::IconOn : Style::IconOff);
    return hasNoPixels(fromStyle) ? nullptr : fromStyle;
}

void Button::paintImage(Canvas& canvas, Bitmap* bitmap, int alpha) {
    if (hasNoPixels(bitmap)) return;
    const Rect& r = localRect();
    switch (backgroundStyle.get()) {
    case BackgroundStretched:
        canvas.drawStretchedBitmap(bitmap, Rect(0, 0, bitmap->width, bitmap->height), r, alpha, capSize.get());
        break;
    case BackgroundHalves:
        canvas.drawStretchedBitmapHalves(bitmap, r, alpha, capSize.get(), 0);
        break;
    default:
        canvas.drawBitmapAt(bitmap, Point((r.width() - bitmap->width) / 2, (r.height() - bitmap->height) / 2), alpha);
        break;
    }
}

void Button::paint(Canvas& canvas) {
    paintInOverlay(canvas, 0);
}

void Button::paintInOverlay(Canvas& canvas, int state) {
    paintBackground(canvas, state);
    paintIcon(canvas, currentIcon());
    paintText(canvas);
}

void Button::paintBackground(Canvas& canvas, int state) {
    // State 0 is the button's own paint: the pressed image when pressed, otherwise normal and
    // hover blended by the rollover with the alpha it reports. State 2 paints the hover image, and
    // other states paint the normal image at normalAlpha.
    if (state == 0) {
        if (drawState == 2) {
            paintImage(canvas, style_->image(Style::PressedBackground), 255);
        } else {
            int alpha = 255;
            Bitmap* b = rollover.blend(style_->image(Style::NormalBackground), style_->image(Style::HoverBackground), &alpha);
            paintImage(canvas, b, alpha);
        }
    } else if (state == 2) {
        paintImage(canvas, style_->image(Style::HoverBackground), 255);
    } else {
        paintImage(canvas, style_->image(Style::NormalBackground), normalAlpha.get());
    }
}

void Button::paintIcon(Canvas& canvas, Bitmap* icon) {
    if (!hasNoPixels(icon)) {
        // A set iconOnAlpha (not -1) applies unchanged while on; otherwise iconAlpha rises with
        // the highlight.
        const int alpha = on.get() && iconOnAlpha.get() != -1 ? iconOnAlpha.get() : highlightBlend(iconAlpha.get());
        // Other overlay styles lay the icon out like the background; the natural one places it by
        // iconAlignment: 0 to the left after the margin, 2 to the right before it, and centred
        // otherwise.
        if (overlayStyle.get() != OverlayNatural) {
            paintImage(canvas, icon, alpha);
        } else {
            const float w = localRect().width();
            float x;
            if (iconAlignment.get() == 0) {
                x = iconMargin.get();
            } else if (iconAlignment.get() == 2) {
                x = w - iconMargin.get() - icon->width;
            } else {
                x = (w - icon->width) / 2;
            }
            float y = (localRect().height() - icon->height) / 2;
            // The pressed PressShifts style moves the icon and text one pixel right and down.
            if (drawState == 2 && buttonStyle.get() == PressShifts) {
                x += 1;
                y += 1;
            }
            canvas.drawBitmapAt(icon, Point(x, y), alpha);
        }
    }
}

void Button::paintText(Canvas& canvas) {
    const int count = std::min(lineCount.get(), static_cast<int>(textLines_.size()));
    bool anyString = false;
    for (int i = 0; i < count; ++i) anyString = anyString || !textLines_[static_cast<std::size_t>(i)]->text.get().empty();
    if (textImage.empty() && !anyString) return;

    const float w = localRect().width();
    const bool hasImage = !textImage.empty();
    Bitmap* image = textImage.bitmap();
    const float spacing = lineSpacing.get();
    float blockWidth = hasImage ? image->width.get() + spacing : 0.0f;
    float margin = 0.0f;
    float halfHeight = 0.0f;
    if (anyString) {
        margin = textMargin.get();
        for (int i = 0; i < count; ++i) {
            Text& line = *textLines_[static_cast<std::size_t>(i)];
            if (i > 0) blockWidth += spacing;
            // What is left of the width; a longer line ends in an ellipsis.
            line.maxWidth = w - 2 * margin - blockWidth;
            blockWidth += line.width();
            halfHeight = std::max(halfHeight, (line.height() + line.verticalOffset()) / 2);
        }
    } else if (hasImage) {
        // With only an image, the trailing spacing is not part of the block.
        blockWidth -= spacing;
    }
    const Point centre(w / 2, localRect().height() / 2 + textVerticalOffset.get());
    float x;
    // 0 aligns left, 2 aligns right, and other values centre; textOffset shifts the block, but x
    // never goes below the margin.
    switch (textAlignment.get()) {
    case 0: x = std::max(margin + textOffset.get(), margin); break;
    case 2: x = std::max(w - margin - blockWidth + textOffset.get(), margin); break;
    default: x = std::max(centre.x + textOffset.get() - blockWidth / 2, margin); break;
    }
    float y = 0.0f;
    if (drawState == 2 && buttonStyle.get() == PressShifts) {
        x += 1;
        y += 1;
    }
    // The on text image replaces the plain one while on; its alpha is 255 when textOnAlpha is -1,
    // and highlight-blended otherwise.
    if (hasImage || (imageIndex == 1 && !onTextImage.empty())) {
        const bool onImage = imageIndex == 1 && !onTextImage.empty();
        Bitmap* shown = onImage ? onTextImage.bitmap() : image;
        int alpha;
        if (onImage) {
            alpha = textOnAlpha.get() == -1 ? 255 : highlightBlend(textOnAlpha.get());
        } else {
            alpha = highlightBlend(imageIndex == 1 && textOnAlpha.get() != -1 ? textOnAlpha.get() : textAlpha.get());
        }
        canvas.drawBitmapAt(shown, Point(x, centre.y - shown->height / 2 + y), alpha);
    }
    if (anyString) {
        // Lines start after the plain text image's width and spacing, and their top sits half the
        // largest line height (with its vertical offset) above the centre.
        const float lineX = hasImage ? x + image->width.get() + spacing : x;
        paintTextLines(canvas, Point(lineX, centre.y - halfHeight + y));
    }
}

void Button::paintTextLines(Canvas& canvas, Point origin) {
    const int alpha = highlightBlend(textAlpha.get());
    const int count = std::min(lineCount.get(), static_cast<int>(textLines_.size()));
    float x = origin.x;
    for (int i = 0; i < count; ++i) {
        Text& line = *textLines_[static_cast<std::size_t>(i)];
        canvas.drawText(line, Point(x, origin.y), alpha);
        // Lines are placed side by side at the same y, each followed by lineSpacing.
        x += line.width() + lineSpacing.get();
    }
}

} // namespace gui
