#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/Menu.h"

namespace gui {

class WindowsInterface;

// A native popup menu: built with InsertMenuItemW for each showing and tracked modally by
// TrackPopupMenuEx with the tree lock released (the system's loop runs inside, the render
// thread keeps painting). Titles are shown as written: every "&" is doubled, so none marks
// a shortcut letter. Separators, check marks, grey items and submenus are the system's own.
// Invisible items are left out and take no command number. UI thread only.
class WindowsPopupMenu : public PopupMenu {
public:
    explicit WindowsPopupMenu(WindowsInterface* ui) : ui_(ui) {}

    // Blocks until the user chooses or dismisses; the chosen item is then chosen.
    void popup(const Rect& rect) override;

    // The native text of a title.
    static std::u16string nativeTitle(const std::string& title);
    // Builds the native menu of `menu` (items of this showing appended to `shown`, their
    // titles kept in `titles`). The caller destroys it.
    static HMENU buildNativeMenu(const Menu& menu, std::vector<std::uint64_t>& shown,
                                 std::vector<std::unique_ptr<std::u16string>>& titles);

private:
    WindowsInterface* ui_;
};

} // namespace gui
