#pragma once

#include <string>

#include "foundation/GuiTypes.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"

namespace gui {

// Asks for a file to open or save. The result is told by succeeded, path and the finished
// event, which fires in every case once the dialog has closed. Deleted by its user.
class OpenSaveDialog {
public:
    OpenSaveDialog() = default;
    OpenSaveDialog(const OpenSaveDialog&) = delete;
    OpenSaveDialog& operator=(const OpenSaveDialog&) = delete;
    virtual ~OpenSaveDialog() = default;

    // Added to a typed name without an extension.
    Property<std::string> defaultExtension;
    // The chosen file, full path; unchanged when the dialog is cancelled.
    Property<std::string> path;
    // Pairs of a description and a pattern, all separated by "|":
    // "Quorvanta Presets (*.qvp)|*.qvp|All Files (*.*)|*.*".
    Property<std::string> filter;
    Property<std::string> initialFolder;
    // The name proposed in a save dialog (no folder); empty proposes none.
    Property<std::string> fileName;
    Property<bool> succeeded;
    NotifyEvent finishedEvent;
    // The dialog's title and the area it relates to, for forms that show them.
    Property<std::string> title;
    Property<Rect> placement;

    virtual void show(bool save) = 0;
    // True while a showing is still open (forms whose show returns at once); its settings and
    // finished handler belong to that showing until the finished event has fired.
    virtual bool showing() const { return false; }
};

// Asks for a folder. show returns at once; the finished event fires in every case once the
// dialog has closed, and succeeded tells whether a folder was chosen (folder then holds it,
// ending with the path separator). Deleted by its user.
class SelectFolderDialog {
public:
    SelectFolderDialog() = default;
    SelectFolderDialog(const SelectFolderDialog&) = delete;
    SelectFolderDialog& operator=(const SelectFolderDialog&) = delete;
    virtual ~SelectFolderDialog() = default;

    // Preselected folder; after a successful showing the chosen one.
    Property<std::string> folder;
    // Shown above the folders, with ":" appended unless empty or already there.
    Property<std::string> prompt;

    Property<bool> succeeded;
    NotifyEvent finishedEvent;

    virtual void show() = 0;
};

} // namespace gui
