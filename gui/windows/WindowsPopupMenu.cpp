/*
 * Shows a Menu tree as a native Win32 popup. buildNativeMenu turns each visible item into a native
 * entry and recurses into submenus. Along the way it records item serials in showing order, so
 * that a command number maps back to an item. popup fires the opening event, builds the menu and
 * releases the tree lock around TrackPopupMenuEx, then retakes the lock. Only after destroying the
 * native menu does it look up the chosen serial with findItem and choose that item. An alive flag
 * is read after each step that can run handlers, and popup returns early once the flag is false.
 */
#include "gui/windows/WindowsPopupMenu.h"

#include <cmath>

#include "foundation/Files.h"
#include "gui/RootControl.h"
#include "gui/windows/WindowsInterface.h"

namespace gui {

std::u16string WindowsPopupMenu::nativeTitle(const std::string& title) {
    const std::u16string wide = utf8ToWide(title);
    std::u16string escaped;
    escaped.reserve(wide.size());
    for (char16_t c : wide) {
        escaped += c;
        // Doubling makes the system show one literal ampersand: "A&B" becomes "A&&B".
        if (c == u'&') escaped += u'&';
    }
    return escaped;
}

HMENU WindowsPopupMenu::buildNativeMenu(const Menu& menu, std::vector<std::uint64_t>& shown,
                                        std::vector<std::unique_ptr<std::u16string>>& titles) {
    HMENU native = CreatePopupMenu();
    if (native == nullptr) return nullptr;
    for (int i = 0; i < menu.itemCount(); ++i) {
        const MenuItem* item = menu.itemAt(i);
        // Skipped items take no serial, so the command numbers stay dense.
        if (item == nullptr || !item->visible.get()) continue;
        shown.push_back(item->serial());
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_DATA;
        info.fType = item->isSeparator() ? MFT_SEPARATOR : MFT_STRING;
        info.fState = (item->checkMark.get() ? MFS_CHECKED : 0u) | (item->enabled.get() ? 0u : MFS_GRAYED);
        // 1-based in the order of showing: a submenu's items are numbered after their parent.
        info.wID = static_cast<UINT>(shown.size());
        // The number is taken before recursing, so for items A (with children B and C) and D the
        // numbers are A 1, B 2, C 3, D 4.
        info.hSubMenu = item->itemCount() > 0 ? buildNativeMenu(*item, shown, titles) : nullptr;
        info.dwItemData = 0;
        // Each title sits in its own heap string, so the pointer given as dwTypeData stays valid
        // when the vector grows.
        titles.push_back(std::make_unique<std::u16string>(nativeTitle(item->title.get())));
        info.dwTypeData = reinterpret_cast<LPWSTR>(titles.back()->data());
        info.cch = static_cast<UINT>(titles.back()->size());
        InsertMenuItemW(native, static_cast<UINT>(i), TRUE, &info);
    }
    return native;
}

void WindowsPopupMenu::popup(const Rect& rect) {
    if (ui_ == nullptr || !ui_->onUIThread()) return;
    const std::shared_ptr<bool> alive = aliveFlag();
    openingEvent.notify(this);
    if (!*alive) return;
    HWND window = static_cast<HWND>(ui_->nativeWindow());
    if (window == nullptr) return;
    // Pending paint is done before the system's menu loop takes over.
    UpdateWindow(window);
    ui_->popupMenuState = 1;

    // Serials, not pointers: a handler run by the menu's loop may delete items.
    std::vector<std::uint64_t> shown;
    std::vector<std::unique_ptr<std::u16string>> titles;
    HMENU native = buildNativeMenu(*this, shown, titles);
    // When CreatePopupMenu fails, there is nothing to show.
    if (native == nullptr) return;

    int command = 0;
    {
        RootControl* root = ui_->rootControl();
        // The host may delete the editor from a callback that the menu's loop serves.
        const Control::Watch rootAlive(root);
        const int depth = root != nullptr ? root->releaseLock() : 0;
        const float s = ui_->deviceBacking().scale();
        RECT w{};
        GetWindowRect(window, &w);
        // Menu coordinates are screen pixels: the rect's bottom-left corner is scaled with
        // floor(s*v+0.7) and offset by the window's screen origin. At scale 1.5, a left of 10
        // gives 15, so the menu opens just below the rect.
        const int x = w.left + static_cast<int>(std::floor(s * rect.left + 0.7f));
        const int y = w.top + static_cast<int>(std::floor(s * rect.bottom + 0.7f));
        // TPM_RETURNCMD makes the call return the chosen wID, or 0 when the menu is dismissed,
        // instead of sending a command; TPM_NONOTIFY keeps notifications from the window.
        command = static_cast<int>(TrackPopupMenuEx(native, TPM_RETURNCMD | TPM_NONOTIFY, x, y, window, nullptr));
        if (rootAlive.alive()) root->reacquireLock(depth);
    }
    DestroyMenu(native);
    titles.clear();
    // Commands outside 1..shown.size() are ignored; command 3 looks up shown[2].
    if (!*alive || command < 1 || command > static_cast<int>(shown.size())) return;
    // The serial is looked up afresh, so an item deleted while the menu was open is simply not
    // found.
    if (MenuItem* item = findItem(shown[static_cast<std::size_t>(command - 1)])) item->choose();
}

} // namespace gui
