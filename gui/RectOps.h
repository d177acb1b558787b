#pragma once

#include "foundation/GuiTypes.h"

// Rectangle and point arithmetic of the control tree.
namespace gui::rects {

inline bool isEmpty(const Rect& r) {
    return !(r.width() > 0.0f && r.height() > 0.0f);
}

// `a` cut to `b`; may come out inverted (empty). An empty `b` collapses `a` to its corner.
inline Rect intersect(Rect a, const Rect& b) {
    if (isEmpty(b)) return Rect(a.left, a.top, a.left, a.top);
    if (b.left > a.left) a.left = b.left;
    if (b.top > a.top) a.top = b.top;
    if (b.right < a.right) a.right = b.right;
    if (b.bottom < a.bottom) a.bottom = b.bottom;
    return a;
}

// Bounding rectangle; an empty side is ignored.
inline Rect unite(const Rect& a, const Rect& b) {
    if (isEmpty(b)) return a;
    if (isEmpty(a)) return b;
    return Rect(a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom);
}

inline Rect offset(const Rect& r, float dx, float dy) {
    return Rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

// Half-open: left and top edges inside, right and bottom outside.
inline bool contains(const Rect& r, Point p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

} // namespace gui::rects
