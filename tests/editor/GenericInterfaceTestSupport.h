#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/GenericPluginInterface.h"
#include "gui/Menu.h"
#include "gui/Text.h"
#include "gui/widgets/ImageLabel.h"
#include "plugin/PluginSettings.h"
#include "plugin/parameters/FloatPluginParameter.h"
#include "tests/editor/EditorTestInterface.h"
#include "tests/editor/EditorTestPlugin.h"

// The host window as the generic editor sees it: records resize requests (accepting them
// unless told otherwise) and context-menu requests.
class HostWindowDouble : public GenericPluginInterface::InterfaceListener {
public:
    void showParameterContextMenu(int parameterIndex, gui::Point point) override {
        contextMenus.emplace_back(parameterIndex, point);
    }
    bool performCommand(int code) override {
        commands.push_back(code);
        return true;
    }
    bool requestResize(int width, int height) override {
        resizes.emplace_back(width, height);
        return acceptResize;
    }

    bool acceptResize = true;
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::pair<int, gui::Point>> contextMenus;
    std::vector<int> commands;
};

// A plug-in whose editor size follows its interface settings, with three layouts (800 x 500,
// 1200 x 750, 1600 x 1000), starting on the largest at 1600 x 1000. Parameters: four floats
// "Param 0" to "Param 3" in [-10, 10] and, at index 4, "Receive Midi" in [0, 1].
class SizedTestPlugin : public GenericPlugin {
public:
    static constexpr int kReceiveMidi = 4;

    // With `bands`, a component kind "Band" (".band") is registered.
    explicit SizedTestPlugin(bool bands = false) : withBands(bands), adapterDouble(this) {
        addTestParameters(*this, owned, 4, 0);
        receiveMidi = std::make_unique<FloatPluginParameter>(this, "Receive Midi");
        receiveMidi->minimum = 0.0f;
        receiveMidi->maximum = 1.0f;
        receiveMidi->defaultValue = 1.0f;
        receiveMidi->value = 1.0f;
        initialize();
        setAdapter(&adapterDouble);
        settings->interfaceLayout.setRange(0, 2);
        settings->interfaceWidth.setRange(600, 2000);
        settings->interfaceHeight.setRange(400, 1400);
        settings->interfacePanels.setRange(0, 0xFFFF);
        settings->interfaceLayout = 2;
        settings->interfaceWidth = 1600;
        settings->interfaceHeight = 1000;
    }
    ~SizedTestPlugin() override {
        setAdapter(nullptr);
        shutdown();
    }

    int getDefaultEditorWidth() const override { return settings != nullptr ? settings->interfaceWidth.get() : 1600; }
    int getDefaultEditorHeight() const override { return settings != nullptr ? settings->interfaceHeight.get() : 1000; }
    std::vector<std::pair<int, int>> getEditorLayoutSizes() const override { return {{800, 500}, {1200, 750}, {1600, 1000}}; }
    std::string getHelpFilePath() const override { return helpFile; }
    void initSharedObjects() override {
        GenericPlugin::initSharedObjects();
        if (withBands) addComponentPresetManager("Band", ".band");
    }

    bool withBands;
    std::string helpFile;
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    std::unique_ptr<FloatPluginParameter> receiveMidi;
    ApplyingAdapter adapterDouble;
};

// The generic editor with its outside effects recorded: opened addresses, help hints and
// parameter refreshes.
class ProbeInterface : public GenericPluginInterface {
public:
    ProbeInterface(EditorTestInterface* ui, GenericPlugin* plugin, InterfaceListener* host)
        : GenericPluginInterface(ui, plugin, host, std::string()), ui(ui) {
        openExternal = [this](const std::string& target) {
            opened.push_back(target);
            return DesktopOpen::Opened;
        };
    }

    void refreshParameter(int index) override {
        refreshed.push_back(index);
        GenericPluginInterface::refreshParameter(index);
    }
    gui::ImageLabel* helpHintLabel() override {
        if (hintLabel == nullptr) {
            hintLabel = new gui::ImageLabel(ui);
            hintLabel->setParent(ui->root);
            hintLabel->visible = false;
        }
        return hintLabel;
    }

    // Both queues, as the interface's housekeeping drains them.
    void drain() {
        ui->drainMessages(gui::UserInterface::FrameQueue);
        ui->drainMessages(gui::UserInterface::UIQueue);
    }

    EditorTestInterface* ui;
    std::vector<std::string> opened;
    gui::ImageLabel* hintLabel = nullptr;
    std::vector<int> refreshed;
};

// The titles of a menu's items in order.
inline std::vector<std::string> menuTitles(const gui::Menu* menu) {
    std::vector<std::string> titles;
    for (int i = 0; menu != nullptr && i < menu->itemCount(); ++i) titles.push_back(menu->itemAt(i)->title.get());
    return titles;
}

// The first item of the menu with the title; null when there is none.
inline gui::MenuItem* menuItem(const gui::Menu* menu, const std::string& title) {
    for (int i = 0; menu != nullptr && i < menu->itemCount(); ++i) {
        if (menu->itemAt(i)->title.get() == title) return menu->itemAt(i);
    }
    return nullptr;
}
