#pragma once

#include <memory>
#include <vector>

#include "foundation/IntervalTimer.h"
#include "gui/Component.h"
#include "gui/ImageReference.h"
#include "gui/widgets/RolloverValueControl.h"

namespace gui {

class Canvas;
class PopupMenu;
class Text;

// The push and toggle button. A press begins a value gesture and the release ends it, so the
// binding layer sees every click; the toggle state is the separate `on` property. Its look
// comes from a shared style: a background in a normal, hover and pressed version, an icon in
// an off and an on version and a text image. UI thread only.
class Button : public RolloverValueControl {
public:
    // 0 three-slice stretch to the bounds, 1 centred at natural size, 2 stretched in two halves.
    enum BackgroundStyle : int { BackgroundStretched = 0, BackgroundCentred = 1, BackgroundHalves = 2 };
    // 0 the icon at its natural size placed by its alignment; other values draw it as the
    // background is drawn.
    enum OverlayStyle : int { OverlayNatural = 0, OverlayAsBackground = 1 };
    // 0 icon and text shift by one unit while pressed; 1 no shift, and the pressed look stays
    // while the press is held outside.
    enum ButtonStyle : int { PressShifts = 0, PressHeldOutside = 1 };

    // A shared look. The numbers are copied into a button when it is made with the style;
    // the images are read whenever the button paints.
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);

        enum Image : int { NormalBackground = 0, HoverBackground, PressedBackground, IconOff, IconOn, ImageCount };

        Property<BackgroundStyle> backgroundStyle{nullptr, BackgroundStretched};
        Property<float> capSize{nullptr, 0.0f};
        Property<float> height{nullptr, 0.0f};
        Property<float> width{nullptr, 0.0f};
        Property<int> alpha{nullptr, 255};
        Property<int> iconAlignment{nullptr, 0};
        Property<float> iconMargin{nullptr, 0.0f};
        Property<int> iconAlpha{nullptr, 255};
        Property<int> iconOnAlpha{nullptr, -1};
        Property<OverlayStyle> overlayStyle{nullptr, OverlayNatural};
        Property<int> textAlignment{this, 1};
        Property<Color> textColor{nullptr, Color(0, 0, 0, 255)};
        Property<int> textAlpha{nullptr, 255};
        Property<float> textOffset{nullptr, 0.0f};
        Property<int> textOnAlpha{nullptr, -1};
        Property<float> textVerticalOffset{nullptr, 0.0f};
        Property<float> hitInset{nullptr, 0.0f};
        Property<Rect> margins{nullptr, Rect()};

        ImageReference images[ImageCount];

        // Width and height from the first non-empty image among normal and hover.
        void fitToImages();
        // Null outside the five slots: callers that ask for an image a style may not have
        // (a sixth look, a negative index) get nothing to draw instead of a stray read.
        Bitmap* image(int index) const { return index >= 0 && index < ImageCount ? images[index].bitmap() : nullptr; }
    };

    // Without a style the button makes a default one, registered with the interface.
    Button(UserInterface* ui, Style* style);
    ~Button() override;

    Property<BackgroundStyle> backgroundStyle{this, BackgroundStretched};
    Property<float> capSize{this, 0.0f};
    Property<ButtonStyle> buttonStyle{nullptr, PressShifts};
    Property<bool> on{this, false};
    Property<bool> hitRectangle{nullptr, true};
    Property<bool> toggle{nullptr, false};
    // Shown at the button on a left press; not owned.
    PopupMenu* menu = nullptr;
    // Text lines drawn side by side; growing the count creates lines.
    LimitedProperty<int> lineCount{this, 1, 16, 1};
    Property<int> iconAlignment{this, 0}; // 0 left, 2 right, others centred
    Property<float> iconMargin{this, 0.0f};
    Property<int> iconAlpha{nullptr, 255};
    Property<int> iconOnAlpha{nullptr, -1};
    Property<OverlayStyle> overlayStyle{this, OverlayNatural};
    Property<int> textAlignment{this, 1}; // 0 left, 1 centre, 2 right
    Property<float> textMargin{this, 6.0f};
    Property<int> textAlpha{nullptr, 255};
    Property<float> textOffset{this, 0.0f};
    Property<int> textOnAlpha{nullptr, -1};
    Property<float> lineSpacing{this, 0.0f};
    Property<float> textVerticalOffset{this, 0.0f};
    Property<bool> momentary{nullptr, false};
    Property<float> hitInset{nullptr, 0.0f};
    Property<Rect> margins{nullptr, Rect()};

    ImageReference textImage;
    ImageReference onTextImage;
    // Non-empty ones replace the style's icons (off, on).
    ImageReference icons[2];

    bool pressed = false;
    bool momentaryEngaged = false;
    int imageIndex = 0;
    // 0 normal, 1 hover, 2 pressed.
    int drawState = 0;
    std::unique_ptr<IntervalTimer> stopwatch;

    Style* style() const { return style_; }
    // Line 0 to lineCount - 1 (null outside the lines made so far).
    Text* textLine(int index) const;

    void propertyChanged(AbstractProperty* property) override;
    void dragNotification(int phase) override;
    Rect localBounds() const override;
    void paintInOverlay(Canvas& canvas, int state) override;
    int opacityAt(Point local) const override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    void paint(Canvas& canvas) override;

    // Replaces the style reference and repaints; copies no values.
    virtual void setStyle(Style* style);
    // Draws a bitmap over the bounds by the background style.
    virtual void paintImage(Canvas& canvas, Bitmap* bitmap, int alpha);
    virtual void styleChanged();
    // Draws the text lines side by side from `origin`.
    virtual void paintTextLines(Canvas& canvas, Point origin);

    // The icon shown now (own icon, else the style's), or null.
    Bitmap* currentIcon() const;

protected:
    void repaint() { invalidate(localRect()); }
    void showPressedLook();
    void showHoverLook();
    void showNormalLook();
    // A base alpha blended towards 255 with the highlight.
    int highlightBlend(int base) const;
    void paintText(Canvas& canvas);
    // The steps of paintInOverlay, for buttons that paint their own way: the background for
    // the draw state (or for the overlay state when non-zero), then an icon placed by the
    // icon alignment at the icon alpha.
    void paintBackground(Canvas& canvas, int state);
    void paintIcon(Canvas& canvas, Bitmap* icon);
    void updateTextLines();

private:
    Style* style_;
    std::vector<std::unique_ptr<Text>> textLines_;
};

} // namespace gui
