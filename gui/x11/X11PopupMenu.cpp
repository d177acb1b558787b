/*
 * Lays out, drives and paints the toolkit's own popup menus. A MenuSession keeps a stack of
 * panels: the root first, then each open submenu. Each panel's rows are laid out in logical units
 * and point back into the session's entry tree. Pointer and key input change highlights and open
 * or close deeper panels, and finally finish the session with a command, where 0 means dismissed.
 * Each visible change bumps revision_, so the owner knows to repaint with paintPanel. X11PopupMenu
 * turns a Menu into the entry tree, numbering visible items from 1, hands the session to its
 * tracker, and on completion maps the command back to the item to choose it.
 */
#include "gui/x11/X11PopupMenu.h"

#include <algorithm>
#include <cmath>

#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/x11/X11Text.h"

namespace gui {

namespace {

const Color kBackground(242, 242, 242);
const Color kBorder(150, 150, 150);
const Color kSeparatorLine(200, 200, 200);
const Color kText(0, 0, 0);
const Color kGreyText(150, 150, 150);
const Color kHighlight(0, 120, 215);
const Color kHighlightText(255, 255, 255);
const Color kGreyHighlight(222, 222, 222);

} // namespace

// ---- MenuSession ----

MenuSession::MenuSession(std::vector<MenuEntry> entries, Point topLeft, DeviceBacking* backing, Rect screen,
                         float anchorTop)
    : entries_(std::move(entries)), backing_(backing), screen_(screen) {
    // The root uses its own left edge as the anchor. A root too wide for the right side is placed
    // to end at topLeft.x, or at the screen's left edge if that lies further right.
    openPanel(&entries_, topLeft, topLeft.x);
    // Not enough room below the anchor: the menu opens above it (openPanel has already moved
    // it up to the screen's bottom, so the room is measured from where it was asked for).
    Panel& root = *panels_.front();
    const float height = root.frame.height();
    // Example: asked for at y 700 with a height of 200, on a screen ending at 768 with an anchor
    // top of 680. 900 exceeds 768 and 480 still fits, so the panel moves to top 480, just above
    // the anchor.
    if (!screen_.isEmpty() && topLeft.y + height > screen_.bottom && anchorTop - height >= screen_.top) {
        root.frame.offset(0, anchorTop - height - root.frame.top);
    }
}

MenuSession::~MenuSession() = default;

void MenuSession::openPanel(const std::vector<MenuEntry>* entries, Point topLeft, float anchorLeft) {
    auto panel = std::make_unique<Panel>();
    // Points into the tree held in entries_. openSubmenu also compares this pointer to recognise a
    // submenu that is already open.
    panel->entries = entries;
    // Rows stack downward from kPadding. Separators take kSeparatorHeight; other rows take their
    // label's height (at least 8) plus kRowHeightExtra.
    float y = kPadding;
    float textWidth = 0.0f;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const MenuEntry& e = (*entries)[i];
        // Every row gets a label, an empty one for separators, so labels and rows share indices in
        // paintPanel.
        auto label = std::make_unique<X11Text>(backing_);
        float height = kSeparatorHeight;
        if (!e.separator) {
            label->text = e.title;
            textWidth = std::max(textWidth, label->width());
            height = std::max(label->height(), 8.0f) + kRowHeightExtra;
        }
        panel->rows.push_back({Rect(kPadding, y, 0, y + height), static_cast<int>(i)});
        panel->labels.push_back(std::move(label));
        y += height;
    }
    // The width is known only after every label is measured, so the rows get their right edge
    // afterwards.
    const float width = std::max(kMinimumWidth, std::ceil(textWidth) + kLeftGutter + kRightGutter);
    for (Row& row : panel->rows) row.rect.right = width - kPadding;
    Rect frame(topLeft.x, topLeft.y, topLeft.x + width, topLeft.y + y + kPadding);
    if (!screen_.isEmpty()) {
        // A panel that would leave the screen on the right opens to the left of its anchor;
        // one that would leave it at the bottom moves up.
        if (frame.right > screen_.right) frame.offset(std::max(screen_.left, anchorLeft - width) - frame.left, 0);
        if (frame.bottom > screen_.bottom) frame.offset(0, std::max(screen_.top, screen_.bottom - frame.height()) - frame.top);
    }
    panel->frame = frame;
    panels_.push_back(std::move(panel));
    ++revision_;
}

IntRect MenuSession::panelFrame(int index) const {
    // Device pixels for placing the panel's window; scale 1 is used when there is no backing.
    return toDeviceRect(panel(index).frame, backing_ != nullptr ? backing_->scale() : 1.0f);
}

const MenuEntry* MenuSession::entryAt(int panelIndex, int row) const {
    if (panelIndex < 0 || panelIndex >= panelCount()) return nullptr;
    const Panel& p = panel(panelIndex);
    if (row < 0 || row >= static_cast<int>(p.rows.size())) return nullptr;
    // The row's entry index maps back into the panel's entry list. Any index out of range gives
    // null, including panel -1 from panelAt.
    return &(*p.entries)[static_cast<std::size_t>(p.rows[static_cast<std::size_t>(row)].entry)];
}

void MenuSession::closePanelsAfter(int index) {
    // Keeps panels 0 to index. When nothing deeper is open, nothing changes and revision_ stays as
    // it is.
    if (static_cast<int>(panels_.size()) <= index + 1) return;
    panels_.resize(static_cast<std::size_t>(index + 1));
    ++revision_;
}

int MenuSession::panelAt(Point point, int& row) const {
    row = -1;
    // Searches the deepest panel first, since a submenu may overlap its parent. A point inside a
    // panel but on its padding returns that panel with row -1.
    for (int i = panelCount() - 1; i >= 0; --i) {
        const Panel& p = panel(i);
        if (!p.frame.contains(point)) continue;
        const Point local(point.x - p.frame.left, point.y - p.frame.top);
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            if (p.rows[r].rect.contains(local)) row = static_cast<int>(r);
        }
        return i;
    }
    return -1;
}

bool MenuSession::selectable(const Panel& p, int row) const {
    if (row < 0 || row >= static_cast<int>(p.rows.size())) return false;
    return !(*p.entries)[static_cast<std::size_t>(p.rows[static_cast<std::size_t>(row)].entry)].separator;
}

void MenuSession::highlight(int panelIndex, int row) {
    Panel& p = *panels_[static_cast<std::size_t>(panelIndex)];
    // Separators and out-of-range rows clear the highlight. revision_ moves only when the
    // highlight really changes.
    if (!selectable(p, row)) row = -1;
    if (p.highlighted == row) return;
    p.highlighted = row;
    ++revision_;
}

void MenuSession::openSubmenu(int panelIndex, int row, bool selectFirst) {
    const MenuEntry* e = entryAt(panelIndex, row);
    if (e == nullptr || e->submenu.empty() || !e->enabled) return;
    // Already open for this row.
    if (panelCount() > panelIndex + 1 && panel(panelIndex + 1).entries == &e->submenu) {
        if (selectFirst && panel(panelIndex + 1).highlighted < 0) {
            for (int r = 0; r < static_cast<int>(panel(panelIndex + 1).rows.size()); ++r) {
                if (selectable(panel(panelIndex + 1), r)) {
                    highlight(panelIndex + 1, r);
                    break;
                }
            }
        }
        return;
    }
    closePanelsAfter(panelIndex);
    const Panel& parent = panel(panelIndex);
    const Rect rowRect = parent.rows[static_cast<std::size_t>(row)].rect;
    // The child opens at the parent's right edge less padding, shifted up by its own padding so
    // its first row lines up with the parent's row.
    openPanel(&e->submenu, Point(parent.frame.right - kPadding, parent.frame.top + rowRect.top - kPadding),
              parent.frame.left + kPadding);
    if (selectFirst) {
        for (int r = 0; r < static_cast<int>(panels_.back()->rows.size()); ++r) {
            if (selectable(*panels_.back(), r)) {
                highlight(panelCount() - 1, r);
                break;
            }
        }
    }
}

void MenuSession::pointerMoved(Point point) {
    if (finished_) return;
    int row = -1;
    const int index = panelAt(point, row);
    // Outside every panel, the highlight and any open submenus stay as they are.
    if (index < 0) return;
    highlight(index, row);
    const MenuEntry* e = entryAt(index, panel(index).highlighted);
    // Hovering an enabled submenu row opens it without selecting anything inside. Any other row,
    // or the padding, closes the deeper panels.
    if (e != nullptr && !e->submenu.empty() && e->enabled) {
        openSubmenu(index, panel(index).highlighted, false);
    } else {
        closePanelsAfter(index);
    }
}

void MenuSession::pointerPressed(Point point) {
    if (finished_) return;
    int row = -1;
    // A press outside all panels dismisses the menu with command 0. A press inside acts like a
    // move.
    if (panelAt(point, row) < 0) {
        dismiss();
        return;
    }
    pointerMoved(point);
}

void MenuSession::pointerReleased(Point point) {
    if (finished_) return;
    int row = -1;
    const int index = panelAt(point, row);
    const MenuEntry* e = entryAt(index, row);
    // Releasing on a separator, a disabled item, a submenu row or outside any panel leaves the
    // menu open. Only a release on an enabled leaf chooses it.
    if (e == nullptr || e->separator || !e->enabled || !e->submenu.empty()) return;
    finish(e->command);
}

bool MenuSession::keyDown(int key, int character) {
    if (finished_) return false;
    // Keys act on the deepest open panel.
    const int deepest = panelCount() - 1;
    Panel& p = *panels_.back();
    const int rows = static_cast<int>(p.rows.size());
    switch (key) {
    case 2:   // up
    case 3: { // down
        if (rows == 0) return true;
        // Up steps by rows - 1, which is -1 modulo rows. With nothing lit, down starts from the
        // last row and up from the first, so the first step lands on row 0 or on the last row.
        // Example: 4 rows, up with nothing lit gives (0 + 3) % 4 = 3. At most rows steps are
        // tried, so a panel of only separators changes nothing.
        const int step = key == 3 ? 1 : rows - 1;
        int r = p.highlighted < 0 ? (key == 3 ? rows - 1 : 0) : p.highlighted;
        for (int n = 0; n < rows; ++n) {
            r = (r + step) % rows;
            if (selectable(p, r)) {
                highlight(deepest, r);
                break;
            }
        }
        return true;
    }
    case 5: // right
        // Opens the lit row's submenu and lights its first choosable row. Does nothing when that
        // row has no enabled submenu.
        openSubmenu(deepest, p.highlighted, true);
        return true;
    case 4: // left
        // Left on the root panel does nothing, but the key still counts as handled.
        if (deepest > 0) closePanelsAfter(deepest - 1);
        return true;
    case 9: // escape
        if (deepest > 0) {
            closePanelsAfter(deepest - 1);
        } else {
            dismiss();
        }
        return true;
    case 1:
        // Enter and space choose the lit leaf or open its submenu, and a disabled leaf swallows
        // the key. Any other character is returned to the caller as unhandled.
        if (character == kEnterCharacter || character == ' ') {
            const MenuEntry* e = entryAt(deepest, p.highlighted);
            if (e == nullptr) return true;
            if (!e->submenu.empty()) {
                openSubmenu(deepest, p.highlighted, true);
            } else if (e->enabled) {
                finish(e->command);
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

void MenuSession::dismiss() { finish(0); }

void MenuSession::finish(int command) {
    // Only the first finish counts, so a later dismiss cannot overwrite a chosen command.
    if (finished_) return;
    finished_ = true;
    result_ = command;
    ++revision_;
}

void MenuSession::paintPanel(int index, Bitmap& target) {
    if (index < 0 || index >= panelCount()) return;
    Panel& p = *panels_[static_cast<std::size_t>(index)];
    const float width = p.frame.width();
    const float height = p.frame.height();
    // The bitmap takes the panel's logical size. Filling all of it with the border colour and then
    // the inside inset by one device pixel leaves a one-pixel border at any scale.
    UpdatedObject::UpdateGuard guard(&target);
    target.setSize(width, height);
    Canvas& canvas = target.canvas();
    canvas.clip = Rect(0, 0, width, height);
    canvas.origin = Point(0, 0);
    canvas.opacity = 255;
    canvas.fillRect(Rect(0, 0, width, height), kBorder);
    const float s = backing_ != nullptr ? backing_->scale() : 1.0f;
    const float line = 1.0f / s; // one device pixel
    canvas.fillRect(Rect(line, line, width - line, height - line), kBackground);
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
        const Row& row = p.rows[r];
        const MenuEntry& e = (*p.entries)[static_cast<std::size_t>(row.entry)];
        const Rect& rect = row.rect;
        if (e.separator) {
            // The separator line and the label's top are rounded to whole device pixels so they
            // stay crisp at fractional scales. Example: at scale 1.5, a midpoint of 10.5 becomes
            // floor(15.75) / 1.5 = 10.
            const float mid = std::floor((rect.top + rect.bottom) * 0.5f * s) / s;
            canvas.fillRect(Rect(rect.left + 4, mid, rect.right - 4, mid + line), kSeparatorLine);
            continue;
        }
        const bool lit = static_cast<int>(r) == p.highlighted;
        // Disabled rows can still be lit, and then get the grey highlight.
        if (lit) canvas.fillRect(rect, e.enabled ? kHighlight : kGreyHighlight);
        const Color ink = !e.enabled ? kGreyText : (lit ? kHighlightText : kText);
        X11Text& label = *p.labels[r];
        label.color = ink;
        canvas.drawText(label, Point(rect.left + kLeftGutter - kPadding, std::floor(((rect.top + rect.bottom - label.height()) * 0.5f + 1.0f) * s) / s), 255);
        const float cy = (rect.top + rect.bottom) * 0.5f;
        // The check mark and the submenu arrow are each drawn as two strokes around the row's
        // vertical centre.
        if (e.checked) {
            const float cx = rect.left + 10.0f;
            canvas.drawLine(nullptr, Point(cx - 4, cy), Point(cx - 1.5f, cy + 3), ink, 1.5f);
            canvas.drawLine(nullptr, Point(cx - 1.5f, cy + 3), Point(cx + 4, cy - 4), ink, 1.5f);
        }
        if (!e.submenu.empty()) {
            const float ax = rect.right - 12.0f;
            canvas.drawLine(nullptr, Point(ax, cy - 4), Point(ax + 4, cy), ink, 1.2f);
            canvas.drawLine(nullptr, Point(ax + 4, cy), Point(ax, cy + 4), ink, 1.2f);
        }
    }
}

// ---- X11PopupMenu ----

X11PopupMenu::X11PopupMenu(UserInterface* ui, Tracker* tracker) : ui_(ui), tracker_(tracker) {}

// Adds each visible item's serial to shown_ in depth-first order, so command n names shown_[n - 1]
// across all nesting levels and 0 stays free for dismissal. Hidden items and their submenus are
// left out, and separators never get a submenu.
std::vector<MenuEntry> X11PopupMenu::buildEntries(const Menu& menu) {
    std::vector<MenuEntry> entries;
    for (int i = 0; i < menu.itemCount(); ++i) {
        const MenuItem* item = menu.itemAt(i);
        if (item == nullptr || !item->visible.get()) continue;
        shown_.push_back(item->serial());
        MenuEntry e;
        e.command = static_cast<int>(shown_.size());
        e.serial = item->serial();
        e.title = item->title.get();
        e.separator = item->isSeparator();
        e.checked = item->checkMark.get();
        e.enabled = item->enabled.get();
        if (!e.separator && item->itemCount() > 0) e.submenu = buildEntries(*item);
        entries.push_back(std::move(e));
    }
    return entries;
}

void X11PopupMenu::popup(const Rect& rect) {
    if (ui_ == nullptr || !ui_->onUIThread()) return;
    // Handlers of openingEvent may destroy this menu. The shared flag tells whether that happened,
    // and the completion callback checks it too.
    const std::shared_ptr<bool> alive = aliveFlag();
    openingEvent.notify(this);
    if (!*alive || tracker_ == nullptr) return;
    // Cleared before each showing so that commands restart at 1.
    shown_.clear();
    const Rect screen = tracker_->screenArea();
    // Anchored at the rectangle's bottom left, with rect.top as the edge to open above when the
    // space below is too short.
    auto session = std::make_unique<MenuSession>(buildEntries(*this), Point(rect.left, rect.bottom), &ui_->deviceBacking(),
                                                 screen, rect.top);
    // A menu is up from here (the hover popups wait for it), unless the tracker refuses it:
    // then the state is as it was, and nothing behaves as if a menu had been shown.
    UserInterface* ui = ui_;
    const int before = ui->popupMenuState;
    ui->popupMenuState = 1;
    // The items of this showing: the menu may be shown again before a handler runs.
    const bool shownNow = tracker_->show(std::move(session), [this, alive, shown = shown_](const MenuSession& finished) {
        if (!*alive) return;
        const int command = finished.finished() ? finished.result() : 0;
        // Command 0 (dismissed), or any number outside this showing's list, chooses nothing.
        if (command < 1 || command > static_cast<int>(shown.size())) return;
        // The item is looked up by serial, so when findItem gives no item, such as one removed
        // since the menu opened, nothing is chosen.
        if (MenuItem* item = findItem(shown[static_cast<std::size_t>(command - 1)])) item->choose();
    });
    if (!shownNow) ui->popupMenuState = before;
}

} // namespace gui
