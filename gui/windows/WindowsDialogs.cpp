/*
 * Runs the system's open, save and folder dialogs modally for the editor. Each show builds the
 * Win32 record from the dialog's properties and makes the blocking call inside a ModalScope, which
 * releases the tree lock and disables the thread's other windows for the call's duration. A
 * DeletionWatch on the stack lets the destructor report that the host deleted the dialog from
 * inside that nested loop. Only when no deletion happened does show write succeeded and path or
 * folder, and notify finishedEvent.
 */
#include "gui/windows/WindowsDialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "foundation/Files.h"
#include "gui/RootControl.h"
#include "gui/windows/WindowsPlatformDelegate.h"

namespace gui {

namespace {

constexpr DWORD kPathChars = MAX_PATH;

// Releases the tree lock and disables the thread's other windows for a modal system dialog;
// gives both back on destruction.
class ModalScope {
public:
    // Members are declared in this order, so the lock is released before the windows are disabled.
    // With no root the depth is 0, and it is never handed back.
    ModalScope(RootControl* root, HWND owner)
        : root_(root), rootAlive_(root), depth_(root != nullptr ? root->releaseLock() : 0),
          disabled_(disableOtherThreadWindows(owner)) {}
    ~ModalScope() {
        reenableWindows(disabled_);
        // The host may have deleted the editor from a callback that the dialog's loop served.
        if (rootAlive_.alive()) root_->reacquireLock(depth_);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    RootControl* root_;
    Control::Watch rootAlive_;
    int depth_;
    std::vector<HWND> disabled_;
};

// An empty text gives null, so the dialog uses its own default rather than an empty folder or
// extension.
LPCWSTR wideOrNull(const std::u16string& text) {
    return text.empty() ? nullptr : reinterpret_cast<LPCWSTR>(text.c_str());
}

// Points a dialog's `deleted_` at a flag of show's own for as long as show runs.
class DeletionWatch {
public:
    // `slot` is the dialog's own deleted_ member, so the dialog's destructor can reach the local
    // flag.
    explicit DeletionWatch(bool*& slot) : slot_(slot) { slot_ = &deleted_; }
    ~DeletionWatch() {
        // After a deletion the slot lies in freed memory, so it is reset only when the dialog
        // still exists.
        if (!deleted_) slot_ = nullptr;
    }
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;
    bool deleted() const { return deleted_; }

private:
    bool*& slot_;
    bool deleted_ = false;
};

} // namespace

WindowsOpenSaveDialog::~WindowsOpenSaveDialog() {
    if (deleted_ != nullptr) *deleted_ = true;
}

WindowsSelectFolderDialog::~WindowsSelectFolderDialog() {
    if (deleted_ != nullptr) *deleted_ = true;
}

// For example, "Text|*.txt" becomes "Text\0*.txt\0\0"; the last two zeros end the list of pairs.
std::u16string WindowsOpenSaveDialog::nativeFilter(const std::string& filter) {
    std::u16string wide = utf8ToWide(filter);
    for (char16_t& c : wide) {
        if (c == u'|') c = u'\0';
    }
    wide += u'\0';
    wide += u'\0';
    return wide;
}

void WindowsOpenSaveDialog::show(bool save) {
    const DeletionWatch watch(deleted_);
    BOOL chosen = FALSE;
    std::u16string buffer(kPathChars, u'\0');
    {
        ModalScope modal(root_, owner_);
        const std::u16string nativeFilterText = nativeFilter(filter.get());
        const std::u16string folder = utf8ToWide(initialFolder.get());
        const std::u16string extension = utf8ToWide(defaultExtension.get());
        // A proposed name, for saving; it must leave room for the terminating zero.
        const std::u16string proposed = utf8ToWide(fileName.get());
        // Writing fewer than kPathChars characters leaves a zero at the end of the buffer; a
        // longer name is dropped and the buffer stays empty.
        if (save && proposed.size() < kPathChars) buffer.replace(0, proposed.size(), proposed);
        OPENFILENAMEW record{};
        record.lStructSize = sizeof record;
        record.hwndOwner = owner_;
        record.lpstrFilter = reinterpret_cast<LPCWSTR>(nativeFilterText.c_str());
        record.nFilterIndex = 0;
        record.lpstrFile = reinterpret_cast<LPWSTR>(buffer.data());
        record.nMaxFile = kPathChars;
        record.lpstrInitialDir = wideOrNull(folder);
        record.Flags = OFN_OVERWRITEPROMPT;
        record.lpstrDefExt = wideOrNull(extension);
        chosen = save ? GetSaveFileNameW(&record) : GetOpenFileNameW(&record);
    }
    // The dialog's members are gone when it was deleted, so nothing more is touched.
    if (watch.deleted()) return;
    succeeded = chosen != FALSE;
    if (chosen) {
        // This trims at the first zero, or keeps the whole buffer when there is none.
        buffer.resize(buffer.find(u'\0') == std::u16string::npos ? buffer.size() : buffer.find(u'\0'));
        path = wideToUtf8(buffer);
    }
    finishedEvent.notify(this);
}

std::string WindowsSelectFolderDialog::nativePrompt(const std::string& prompt) {
    if (prompt.empty() || prompt.back() == ':') return prompt;
    return prompt + ":";
}

std::string WindowsSelectFolderDialog::preselection(const std::string& folder) {
    // For example, "C:\Music\" becomes "C:\Music", while "C:\" and "\" are kept as they are.
    if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') {
        return folder.substr(0, folder.size() - 1);
    }
    return folder;
}

int CALLBACK WindowsSelectFolderDialog::browseCallback(HWND window, UINT message, LPARAM /*lParam*/, LPARAM data) {
    // `data` is the preselection's characters set on info.lParam; with TRUE the message takes it
    // as a path.
    if (message == BFFM_INITIALIZED && data != 0) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

void WindowsSelectFolderDialog::show() {
    const DeletionWatch watch(deleted_);
    bool chosen = false;
    std::string result;
    {
        ModalScope modal(root_, owner_);
        const std::u16string selection = utf8ToWide(preselection(folder.get()));
        const std::u16string title = utf8ToWide(nativePrompt(prompt.get()));
        std::u16string displayName(kPathChars, u'\0');
        BROWSEINFOW info{};
        info.hwndOwner = owner_;
        info.pidlRoot = nullptr;
        info.pszDisplayName = reinterpret_cast<LPWSTR>(displayName.data());
        info.lpszTitle = reinterpret_cast<LPCWSTR>(title.c_str());
        info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
        info.lpfn = &WindowsSelectFolderDialog::browseCallback;
        info.lParam = selection.empty() ? 0 : reinterpret_cast<LPARAM>(selection.c_str());
        // The new dialog style needs OLE on this thread. When initialization fails no dialog
        // appears and the result is a failure.
        if (SUCCEEDED(OleInitialize(nullptr))) {
            if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info)) {
                std::u16string chosenPath(kPathChars, u'\0');
                if (SHGetPathFromIDListW(list, reinterpret_cast<LPWSTR>(chosenPath.data()))) {
                    chosenPath.resize(chosenPath.find(u'\0'));
                    result = wideToUtf8(chosenPath);
                    // A drive's root such as "C:\" already ends with "\" and gets no second one.
                    if (result.empty() || result.back() != '\\') result += '\\';
                    chosen = true;
                }
                // The item list is freed through the shell's allocator whether or not a path came
                // out of it.
                IMalloc* allocator = nullptr;
                if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
                    allocator->Free(list);
                    allocator->Release();
                }
            }
            OleUninitialize();
        }
    }
    if (watch.deleted()) return;
    if (chosen) folder = result;
    succeeded = chosen;
    finishedEvent.notify(this);
}

} // namespace gui
