// Curve drawing of the software rasteriser. Not implemented yet: both operations draw
// nothing and report nothing, so controls that paint curves stay blank in software mode.
#include "gui/draw/Bitmap.h"

namespace gui {

void Bitmap::drawCurve(const CurveStyle&, const Rect&, const Rect&, Point, int, int) {}

void Bitmap::drawCurveColumns(int, ICurve*, const Rect&, const Rect&, Point, Color, Color, float) {}

} // namespace gui
