/*
 * Copies another Text's style along with new text, and reports each update through changedEvent.
 */
#include "gui/Text.h"

namespace gui {

void Text::setStyledText(const Text& other, const std::string& string) {
    // All nine assignments happen under one UpdateGuard.
    UpdateGuard guard(this);
    bold = other.bold.get();
    color = other.color.get();
    fontFace = other.fontFace.get();
    italic = other.italic.get();
    lineStyle = other.lineStyle.get();
    maxWidth = other.maxWidth.get();
    size = other.size.get();
    text = string;
    underline = other.underline.get();
}

void Text::update() {
    UpdatedObject::update();
    // Listeners hear of it only after the base update has run.
    changedEvent.notify(this);
}

} // namespace gui
