#pragma once

#include <string>

#include "foundation/GuiTypes.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"

namespace gui {

class Bitmap;

// A run of text with its font, size, colour and line style, rendered into a bitmap at the
// display scale of its interface. Labels, value displays and the text field hold one; the
// canvas draws its bitmap (Canvas::drawText). Every property change marks the object
// changed, so the update (and changedEvent) runs at once or once at the end of an update
// guard. The platform delegate makes the platform form. UI thread, or the render thread
// under the tree lock.
class Text : public UpdatedObject, public PropertyOwner {
public:
    // Styles apply only while maxWidth is above 0.
    enum LineStyle : int { SingleLine = 0, EllipsisLine = 1, WordWrap = 2 };

    Text() = default;
    ~Text() override = default;

    Property<bool> bold{this, false};
    Property<Color> color{this, Color(0, 0, 0, 255)};
    // Empty: the platform's default face.
    Property<std::string> fontFace{this, std::string()};
    Property<bool> italic{this, false};
    Property<LineStyle> lineStyle{this, SingleLine};
    // Logical units; 0 or less: no limit.
    Property<float> maxWidth{this, 0.0f};
    // Points.
    Property<float> size{this, 8.0f};
    // UTF-8.
    Property<std::string> text{this, std::string()};
    Property<bool> underline{this, false};

    // Fired after every update, with the text as sender.
    NotifyEvent changedEvent;

    // Takes every style property of `other` and the string under one guard, so one update
    // follows.
    void setStyledText(const Text& other, const std::string& string);

    // The rendered bitmap, owned by the text.
    virtual Bitmap* bitmap() = 0;
    // Logical size; measure first when needed.
    virtual float height() = 0;
    // Logical offset added to the drawing position.
    virtual float verticalOffset() { return 0.0f; }
    virtual float width() = 0;

    void propertyChanged(AbstractProperty* /*property*/) override { changed(); }

protected:
    void update() override;
};

} // namespace gui
