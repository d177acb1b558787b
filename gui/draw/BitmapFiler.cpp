/*
 * Builds the decoder list once, on first call, from function-local statics; the PNG factory is its
 * only entry.
 */
#include "gui/draw/BitmapFiler.h"

#include "gui/draw/PNGFiler.h"

namespace gui {

const std::vector<const BitmapFilerFactory*>& BitmapFilerFactory::registry() {
    static const PNGFilerFactory png;
    static const std::vector<const BitmapFilerFactory*> factories{&png};
    return factories;
}

} // namespace gui
