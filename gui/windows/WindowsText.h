#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "gui/Text.h"
#include "gui/draw/DeviceBacking.h"

namespace gui {

class WindowsBitmap;

// The text of this platform: measured and rendered with GDI into a Windows bitmap (a DIB
// section) at the backing's scale. GDI draws black on white; the grey ink then becomes the
// text colour with coverage as alpha (Bitmap::colorizeGlyphs). The sizes follow the rules the
// editor's layout depends on: the character height is the point size (truncated) at
// floor(96 * scale + 0.7) dots per inch; the default face is "Tahoma" up to scale 1.2 and
// "Segoe UI" above. Measuring and rendering are lazy and cached until the next property or
// scale change. UI thread, or the render thread under the tree lock; every call makes its own
// device context, so texts share no GDI state.
class WindowsText : public Text, public DeviceBacking::BackingScaleListener {
public:
    enum RenderState : int { Current = 0, Measured = 1, NeedsMeasuring = 2 };

    // `backing` must outlive the text; may be null (scale 1).
    explicit WindowsText(DeviceBacking* backing);
    ~WindowsText() override;

    Bitmap* bitmap() override;
    float height() override;
    float verticalOffset() override;
    float width() override;

    void backingScaleChanged() override;

    // A new font as the current properties and scale ask for it; the caller deletes it
    // (DeleteObject). Null when GDI refuses it.
    HFONT createFont() const;
    // The DrawTextW format of measuring and rendering (without DT_CALCRECT).
    UINT formatFlags() const;

    RenderState renderState() const { return renderState_; }
    int pixelWidth();
    int pixelHeight();
    float scale() const { return backing_ != nullptr ? backing_->scale() : 1.0f; }

protected:
    void update() override;

private:
    void measure();

    DeviceBacking* backing_;
    std::unique_ptr<WindowsBitmap> bitmap_;
    RenderState renderState_ = Current;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
};

} // namespace gui
