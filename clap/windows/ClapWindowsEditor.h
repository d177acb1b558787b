#pragma once

#include "clap/ClapPluginEditor.h"

namespace gui {
class WindowsInterface;
}

// The Windows form: the editor is a child window of the host's HWND. The host's own message
// loop on its main thread drives it (window messages, the window's SetTimer timers and its
// painting), so the editor asks the host for no descriptor and no timer.
class ClapWindowsEditor : public ClapPluginEditor {
public:
    ClapWindowsEditor(ClapPluginAdapter& adapter, bool floating);
    ~ClapWindowsEditor() override;

    bool hide() override;
    bool setParent(const clap_window& window) override;
    bool show() override;

    gui::WindowsInterface* window() const { return window_; }

protected:
    float smallestMonitorScale() const override;
    void applyHostScale() override;

private:
    bool setShown(bool shown);

    // Owned through the product editor.
    gui::WindowsInterface* window_ = nullptr;
};
