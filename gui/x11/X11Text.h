#pragma once

#include <memory>

#include "gui/Text.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/x11/FontEngine.h"

namespace gui {

class Bitmap;

// The text of this platform: measured and rendered with FreeType at the backing's scale.
// The sizes follow the desktop's rules that the editor's layout depends on: the em height is
// the point size (truncated) at floor(96 * scale + 0.7) dots per inch, rounded; the default
// face is "Tahoma" up to scale 1.2 and "Segoe UI" above (each mapped to an installed font);
// rendering is dark on white, then coloured with coverage as alpha (Bitmap::colorizeGlyphs).
// Measuring and rendering are lazy and cached until the next property or scale change.
class X11Text : public Text, public DeviceBacking::BackingScaleListener {
public:
    enum RenderState : int { Current = 0, Measured = 1, NeedsMeasuring = 2 };

    // `backing` must outlive the text; may be null (scale 1).
    explicit X11Text(DeviceBacking* backing);
    ~X11Text() override;

    Bitmap* bitmap() override;
    float height() override;
    float verticalOffset() override;
    float width() override;

    void backingScaleChanged() override;

    RenderState renderState() const { return renderState_; }
    int pixelWidth();
    int pixelHeight();
    // The font as the current properties and scale ask for it.
    FontRequest font() const;
    // The laid-out lines (device pixels) after measuring.
    const TextLayout& layout();
    float scale() const { return backing_ != nullptr ? backing_->scale() : 1.0f; }

protected:
    void update() override;

private:
    void measure();

    DeviceBacking* backing_;
    std::unique_ptr<Bitmap> bitmap_;
    RenderState renderState_ = Current;
    TextLayout layout_;
};

} // namespace gui
