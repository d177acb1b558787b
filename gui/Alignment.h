#pragma once

namespace gui {

// Horizontal placement. Widgets treat values outside the list as their documented fallback
// (most put such content at the right), so the enumerations hold any int.
enum Alignment : int { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };

// Vertical placement.
enum Layout : int { LayoutTop = 0, LayoutCenter = 1, LayoutBottom = 2 };

enum Orientation : int { Horizontal = 0, Vertical = 1 };

// The side a fill or fade runs towards, numbered as the gradient directions of the canvas:
// 0 and 1 along x, 2 and 3 along y.
enum Direction : int { DirectionLeft = 0, DirectionRight = 1, DirectionTop = 2, DirectionBottom = 3 };

} // namespace gui
