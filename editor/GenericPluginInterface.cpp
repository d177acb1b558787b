/*
 * Connects a generic plug-in to its GUI. Plug-in notifications and internal requests arrive as
 * integer messages through postUiMessage and are dispatched in uiMessage on the right queue.
 * Toolbar buttons drive undo/redo, A/B compare, preset stepping and MIDI learn. The Preset, MIDI
 * and Help popup menus are rebuilt each time they open. The editor size is kept in step with the
 * plug-in's default editor size and the host: root layout, scale changes and the one-shot
 * SizeChecker, which shrinks the layout after a monitor change, all funnel into applyInterfaceSize
 * or requestResize. Teardown detaches from the plug-in first and waits for notifications in
 * flight, then unhooks every window handler before deleting menus and helpers.
 */
#include "editor/GenericPluginInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "editor/ComponentPresetHandler.h"
#include "editor/MidiLearnController.h"
#include "editor/StandardControls.h"
#include "foundation/ErrorResult.h"
#include "foundation/Files.h"
#include "foundation/Shell.h"
#include "foundation/TextUtils.h"
#include "gui/Menu.h"
#include "gui/RootControl.h"
#include "gui/Text.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/PNGFiler.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Light.h"
#include "gui/widgets/PopupButton.h"
#include "gui/widgets/ToggleButton.h"
#include "plugin/ControllerMapping.h"
#include "plugin/PluginSettings.h"
#include "plugin/UndoHistory.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/presets/PresetCache.h"
#include "plugin/presets/PresetManager.h"

namespace {

constexpr float kInterfaceValueTolerance = 1.1920929e-7f;
// How long the destructor waits for the plug-in's notifications in progress: 50 ms steps, at
// most 5 s. A notification only posts to a lock-free queue, so this bound is never reached
// unless a notifier is stuck.
constexpr int kDetachWaitStepMs = 50;
constexpr int kDetachWaitSteps = 100;
// The number of low bits of the interfacePanels setting that setInterfaceFlag may change. It
// matches the 0xFFFF masks used there.
constexpr int kPanelBits = 16;
// The interval the activity light's timer is restarted with in midiLearned.
constexpr int kMidiActivityMs = 250;

// Rounds half away from zero, so 799.5 becomes 800. Window sizes are compared with integer
// settings after this rounding.
int nearest(float value) {
    return static_cast<int>(std::lround(value));
}

// The limited property's own clamp, written out so that "assigned only when it differs" is
// judged on the clamped value.
void assignLimited(LimitedProperty<int>& property, int value) {
    // For example, with limits 100..4000, a value of 5000 becomes 4000. If the property already
    // holds 4000, it is not assigned at all.
    if (value < property.minimum())
        value = property.minimum();
    else if (value > property.maximum())
        value = property.maximum();
    if (value != property.get()) property = value;
}

} // namespace

// ---- size checker ----

GenericPluginInterface::SizeChecker::SizeChecker(gui::UserInterface* ui, GenericPluginInterface* editor)
    : Component(ui), editor_(editor), timer_(ui->createTimer()) {
    // One second after the last monitor change. check() stops the timer first, so each start fires
    // it once.
    timer_->interval = 1000;
    timer_->firedEvent.setHandlerFunc([this](void*) { check(); });
}

GenericPluginInterface::SizeChecker::~SizeChecker() {
    delete timer_;
}

void GenericPluginInterface::SizeChecker::check() {
    timer_->stop();
    gui::UserInterface* ui = userInterface();
    gui::RootControl* root = ui != nullptr ? ui->rootControl() : nullptr;
    GenericPlugin* plugin = editor_->getPlugin();
    // Any missing piece (UI, root, plug-in, settings or platform delegate) makes the check do
    // nothing. The timer stays stopped until the next monitor change.
    if (root == nullptr || plugin == nullptr || plugin->settings == nullptr || ui->platformDelegate() == nullptr) return;
    // Full-screen windows are sized by the platform and are left alone.
    if (root->fullScreen.get()) return;
    const gui::Point screen = ui->platformDelegate()->screenSize();
    const float rootWidth = static_cast<float>(nearest(root->localRect().width()));
    const float rootHeight = static_cast<float>(nearest(root->localRect().height()));
    // The check acts only when the root is larger than the screen in at least one dimension. For
    // example, a 1280×800 screen with a 1400×900 root goes on, while a 1400×900 root on a
    // 1920×1080 screen returns here.
    if (screen.x >= rootWidth && screen.y >= rootHeight) return;
    GenericPlugin::Settings& settings = *plugin->settings;
    // The list is indexed by layout number. fits() treats any index outside it as not fitting.
    const std::vector<std::pair<int, int>> sizes = plugin->getEditorLayoutSizes();
    int layout = settings.interfaceLayout.get();
    auto fits = [&](int i) {
        if (i < 0 || i >= static_cast<int>(sizes.size())) return false;
        return screen.x >= static_cast<float>(sizes[static_cast<std::size_t>(i)].first) &&
               screen.y >= static_cast<float>(sizes[static_cast<std::size_t>(i)].second);
    };
    // Never a larger layout than the current one: only downwards from it.
    while (layout > 0 && !fits(layout)) --layout;
    assignLimited(settings.interfaceLayout, layout);
    // Width and height are only ever lowered to the screen size, never raised. A stored width of
    // 1400 on a 1280-wide screen becomes 1280, then the setting's own limits apply.
    assignLimited(settings.interfaceWidth, std::min(settings.interfaceWidth.get(), nearest(screen.x)));
    assignLimited(settings.interfaceHeight, std::min(settings.interfaceHeight.get(), nearest(screen.y)));
    // Applies the result by asking the host for the plug-in's default editor size. That call posts
    // itself to the UI thread when needed.
    editor_->applyInterfaceSize();
}

// ---- construction ----

GenericPluginInterface::GenericPluginInterface(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* editor,
                                               const std::string& backgroundImageName)
    : GenericPluginInterfaceBase(ui, plugin),
      HelpHints(ui, GenericPlugin::processState().sharedSettings, GenericPlugin::processState().versionInfo),
      backgroundImageName(backgroundImageName), editor(editor),
      openExternal([](const std::string& target) { return openWithDesktop(target); }) {
    // Controls made by the factory go into the root control. The panel parent starts as the same
    // control.
    controlFactory.container = ui != nullptr ? ui->rootControl() : nullptr;
    controlFactory.panelParent = controlFactory.container;
    controlFactory.editor = this;
    // Registers as the plug-in's listener, which the destructor detaches again only if it still
    // points here.
    if (plugin != nullptr) plugin->setInterfaceListener(this);
    installWindowHandlers();
    if (ui != nullptr) ui->deviceBacking().addListener(this);
    gui::imageGammaFactor = 1.0f;
    if (ui != nullptr && ui->platformDelegate() != nullptr) {
        gui::UserInterface::PlatformDelegate* platform = ui->platformDelegate();
        // The menus exist only when the platform delegate can create them. Every later use checks
        // them for null.
        presetMenu = platform->createPopupMenu();
        midiMenu = platform->createPopupMenu();
        helpMenu = platform->createPopupMenu();
    }
    if (presetMenu != nullptr) {
        presetMenu->title = "Preset";
        // Each menu is filled in its opening event, so it shows the state at the moment it opens.
        presetMenu->openingEvent.setHandlerFunc([this](void*) { buildPresetMenu(); });
    }
    if (midiMenu != nullptr) midiMenu->openingEvent.setHandlerFunc([this](void*) { buildMidiMenu(); });
    if (helpMenu != nullptr) helpMenu->openingEvent.setHandlerFunc([this](void*) { buildHelpMenu(); });
    createComponentPresetHandlers();
    // The size checker needs the UI's timer, so without a UI there is none, and the monitor
    // handler then does nothing.
    if (ui != nullptr) sizeChecker = new SizeChecker(ui, this);
}

void GenericPluginInterface::installWindowHandlers() {
    gui::RootControl* root = userInterface != nullptr ? userInterface->rootControl() : nullptr;
    if (root != nullptr) {
        root->monitorChangedEvent.setHandlerFunc([this](void*) {
            if (sizeChecker == nullptr) return;
            // A later move within the second starts the second again.
            sizeChecker->timer()->stop();
            sizeChecker->timer()->start();
        });
        // Every layout of the root stores the new size in the plug-in and may trigger a corrective
        // resize; see rootLaidOut.
        root->layoutEvent.setHandlerFunc([this](void*) { rootLaidOut(); });
    }
    // A scale change asks the host to resize to the root's current integer size.
    if (userInterface != nullptr) userInterface->scaleChangedEvent.setHandlerFunc([this](void*) { scaleChanged(); });
}

GenericPluginInterface::~GenericPluginInterface() {
    if (plugin != nullptr) {
        // Only this interface is detached; an editor that replaced it keeps its place.
        GenericPlugin::Listener* self = this;
        // compare_exchange_strong writes nullptr only when the stored listener still equals this
        // interface.
        plugin->listener.compare_exchange_strong(self, nullptr);
        plugin->displayRestart = true;
        // The tree lock is given up while waiting: a notifier may be waiting for it.
        gui::RootControl* root = userInterface != nullptr ? userInterface->rootControl() : nullptr;
        std::unique_ptr<gui::RootControl::ReacquireGuard> released;
        // The guard is made only when the root's lock is currently held. Destroying it at
        // released.reset() takes the lock again before teardown continues.
        if (root != nullptr && root->lockDepth() > 0) released = std::make_unique<gui::RootControl::ReacquireGuard>(root);
        // At most 100 polls of 50 ms. The loop leaves as soon as the guard count reads zero, and
        // otherwise gives up after the last step.
        for (int i = 0; i < kDetachWaitSteps; ++i) {
            int busy = 0;
            // Read with compare-and-exchange (no change), as the notifiers update it.
            plugin->listenerGuard().compare_exchange_strong(busy, 0);
            if (busy == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kDetachWaitStepMs));
        }
        released.reset();
        // The controller map is written when the user asks, and once when the editor closes.
        if (controllerMapChanged) plugin->saveControllerMap();
    }
    // The handlers installed by installWindowHandlers and the constructor capture this, so they
    // are cleared before any member they use goes away.
    if (userInterface != nullptr) {
        userInterface->deviceBacking().removeListener(this);
        if (gui::RootControl* root = userInterface->rootControl()) {
            root->monitorChangedEvent.setHandler(nullptr);
            root->layoutEvent.setHandler(nullptr);
        }
        userInterface->scaleChangedEvent.setHandler(nullptr);
    }
    // Menus are deleted only after the handlers that could rebuild them are gone. Each pointer is
    // nulled, so later checks see no menu.
    delete presetContextMenu;
    presetContextMenu = nullptr;
    delete helpMenu;
    helpMenu = nullptr;
    delete midiMenu;
    midiMenu = nullptr;
    delete presetMenu;
    presetMenu = nullptr;
    componentPresetHandlers.clear();
    deleteChannelDelegates();
    // Deleting the checker also deletes its timer, so no check can fire into a half-destroyed
    // interface.
    delete sizeChecker;
    sizeChecker = nullptr;
    // The learn overlay is a control of the tree and goes with it.
    midiLearnController = nullptr;
}

// ---- gestures, bindings, undo ----

void GenericPluginInterface::beginGroupChange() {
    if (plugin != nullptr) plugin->beginUpdate();
}

void GenericPluginInterface::endGroupChange() {
    if (plugin != nullptr) plugin->endUpdate();
}

void GenericPluginInterface::controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase,
                                           int delta) {
    if (control == nullptr || parameter == nullptr) return;
    GenericPluginInterfaceBase::controlGesture(control, parameter, phase, delta);
    // While learn mode is on, the last parameter changed by a control gesture becomes the learn
    // target. The next NotifyControllerReceived maps the incoming controller to it.
    if (phase == Change && midiLearnActive.get()) learnTarget = parameter->index;
}

void GenericPluginInterface::assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int targetIndex) {
    GenericPluginInterfaceBase::assignControl(parameter, control, targetIndex);
    // Only controls bound to a real parameter (index 0 or above) get the right-click parameter
    // menu.
    if (control != nullptr && parameter != nullptr && parameter->index >= 0) {
        control->rightClickedEvent.setHandlerFunc([this, control](void*) { showParameterContextMenu(control); });
    }
}

void GenericPluginInterface::refreshParameter(int index) {
    GenericPluginInterfaceBase::refreshParameter(index);
    // The preset name is refreshed after each value refresh, so its dimming follows the current
    // preset's modified flag.
    updatePresetName();
}

void GenericPluginInterface::refreshAllControls() {
    if ((interfaceFlags & FlagRefreshAllAtOnce) != 0) {
        // With FlagRefreshAllAtOnce, index -1 is handed to refreshParameter in a single call
        // instead of looping over indices.
        refreshParameter(-1);
        return;
    }
    // The count is read on every pass: a refresh may change the parameter set.
    for (int i = 0; plugin != nullptr && i < plugin->getNumParameters(); ++i) refreshParameter(i);
}

void GenericPluginInterface::bindingsChanged() {
    // Bursts of binding changes post a single MessageRefreshLearn. The flag stays set until that
    // message is handled.
    if (midiLearnController == nullptr || learnUpdatePosted) return;
    learnUpdatePosted = true;
    postUiMessage(MessageRefreshLearn, 0);
}

void GenericPluginInterface::pushUndoState(int parameterIndex) {
    willPushUndoState(parameterIndex);
    GenericPluginInterfaceBase::pushUndoState(parameterIndex);
    // Any pushed undo state marks the A/B slots as differing, which enables CopyToOther in
    // updateToolbarStates.
    if (plugin != nullptr && plugin->compareStates != nullptr) plugin->compareStates->differs = true;
    updateToolbarStates();
    // Index -1 means a whole-state push with no single parameter, so nothing is written to the
    // interface defaults.
    if (plugin == nullptr || parameterIndex == -1) return;
    AbstractPluginParameter* parameter = plugin->getParameter(parameterIndex);
    const std::vector<AbstractPluginParameter*>& kept = plugin->interfaceSettings.parameters;
    // Only parameters listed in interfaceSettings.parameters are stored in the defaults file. Any
    // other index returns here.
    if (parameter == nullptr || std::find(kept.begin(), kept.end(), parameter) == kept.end()) return;
    // Interface settings are kept across instances: the one changed value is merged into the
    // defaults file, or the whole file is written when there is none to merge into.
    const PresetEntryPtr defaults = plugin->getInterfaceDefaultsPreset();
    if (!defaults) return;
    // The version written with the defaults comes from the first entry of the process-wide
    // presetVersion table.
    const std::int32_t version = GenericPlugin::processState().presetVersion[0];
    if (!plugin->interfaceSettings.savePreset(defaults->path, version, parameterIndex, 1))
        plugin->interfaceSettings.savePreset(defaults->path, version, -1, -1);
}

void GenericPluginInterface::showParameterContextMenu(gui::Control* control) {
    if (editor == nullptr || control == nullptr) return;
    auto* valueControl = dynamic_cast<gui::ValueControl*>(control);
    // A control that is not a ValueControl starts with parameter -1. The pop-up button search
    // below may then replace it.
    int parameter = valueControl != nullptr ? valueControl->parameterIndex.get() : -1;
    if (auto* popup = dynamic_cast<gui::PopupButton*>(control); popup != nullptr && parameter == -1) {
        // A pop-up button stands for the control it opens onto.
        for (const gui::PopupButton::PressTarget& target : popup->pressTargets) {
            // The first press target that is a ValueControl with a parameter index other than -1
            // wins.
            if (auto* inner = dynamic_cast<gui::ValueControl*>(target.control); inner != nullptr && inner->parameterIndex.get() != -1) {
                parameter = inner->parameterIndex.get();
                break;
            }
        }
    }
    // The menu is placed at the control's absolute origin plus the last mouse point inside it. For
    // example, origin (100, 40) and mouse (5, 8) give (105, 48).
    const gui::Point origin = control->absolutePosition();
    const gui::Point local = control->lastMousePoint();
    editor->showParameterContextMenu(parameter, gui::Point(origin.x + local.x, origin.y + local.y));
}

gui::Rect GenericPluginInterface::presetNameRect() {
    gui::Button* control = toolbarControl(PresetName);
    // An empty rectangle is returned when no preset name button is bound.
    return control != nullptr ? control->frame.get() : gui::Rect();
}

void GenericPluginInterface::parametersAt(gui::Point point, std::vector<int>& out) {
    gui::Control* control = userInterface != nullptr ? userInterface->rootControl() : nullptr;
    if (control == nullptr) return;
    // Walks down to the deepest child under the point, converting the point into each child's
    // coordinates. Point (120, 50) over a child framed at left 100, top 40 becomes (20, 10).
    for (;;) {
        gui::Control* child = control->childAt(point);
        if (child == nullptr) break;
        const gui::Rect& f = child->frame.get();
        point = gui::Point(point.x - f.left, point.y - f.top);
        control = child;
    }
    // A control that maps positions to parameters may report several indices. A plain ValueControl
    // adds exactly its one index, which may be -1.
    if (auto* info = dynamic_cast<PositionToParameterInfo*>(control)) {
        info->parametersAt(point, out);
    } else if (auto* valueControl = dynamic_cast<gui::ValueControl*>(control)) {
        out.push_back(valueControl->parameterIndex.get());
    }
}

int GenericPluginInterface::parameterAt(gui::Point point) {
    std::vector<int> indices;
    parametersAt(point, indices);
    // Only the first reported index is used, or -1 when nothing under the point names a parameter.
    return indices.empty() ? -1 : indices.front();
}

std::string GenericPluginInterface::linkUrl(int index) {
    // Index 1 selects the support address; every other index gives the home address.
    return index == 1 ? std::string(kSupportUrl) : std::string(kHomeUrl);
}

void GenericPluginInterface::filesDropped(gui::Point /*point*/, const std::string& path) {
    PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
    // The extension comes from the preset manager when there is one, otherwise from the plug-in,
    // and is empty with neither.
    const std::string extension = manager != nullptr ? manager->presetExtension : plugin != nullptr ? plugin->getPresetExtension() : "";
    // Files are matched by a case-insensitive extension comparison. Anything else dropped is
    // ignored, as is every file when no extension is known.
    if (extension.empty() || compareNoCase(fileExtension(path), extension) != 0) return;
    loadPresetFile(PresetEntry(path));
}

void GenericPluginInterface::addMidiLearnGhosts(gui::Overlay* overlay) {
    // Listeners receive the learn overlay so they can add their own controls that stay clickable
    // above it.
    midiLearnGhostsEvent.notify(overlay);
}

// ---- messages ----

ILock* GenericPluginInterface::getInterfaceLock() {
    // The root control serves as the interface lock. The result is null when there is no UI.
    gui::RootControl* root = userInterface != nullptr ? userInterface->rootControl() : nullptr;
    return root;
}

void GenericPluginInterface::postUiMessage(int code, int value) {
    if (userInterface == nullptr) return;
    // An accelerated window drains the frame list on its render thread; opening the help file
    // or a web address may have to show a message box, which only the UI thread can.
    const bool uiThreadOnly =
        code == GenericPlugin::NotifyParameterValues || code == MessageOpenUrl || code == MessageOpenHelp;
    // Every other code goes on the frame queue.
    userInterface->postQueueItem(uiThreadOnly ? gui::UserInterface::UIQueue : gui::UserInterface::FrameQueue, code,
                                 value);
}

void GenericPluginInterface::openWithOpener(const std::string& target) {
    if (!openExternal) return;
    // The help file and the web addresses need the desktop's opener: a missing one is said,
    // not left as a menu item that does nothing.
    if (openExternal(target) == DesktopOpen::ProgramMissing)
        showMessage("The program xdg-open, which opens the help file and web addresses, was not found.\n\nPlease "
                    "install it (it comes with xdg-utils).");
}

void GenericPluginInterface::uiMessage(std::int32_t code, std::int32_t value) {
    switch (code) {
    case MessageOpenUrl:
        // pendingUrl is set by the menu item before it posts this message, since the message
        // itself carries only an integer.
        if (!pendingUrl.empty()) openWithOpener(pendingUrl);
        break;
    case MessageOpenHelp: {
        const std::string path = plugin != nullptr ? plugin->getHelpFilePath() : std::string();
        if (!path.empty()) openWithOpener(path);
        break;
    }
    case MessageCloseDialog:
        // The base handles the close first; only then is the welcome hint shown, if the shared
        // setting asks for it.
        GenericPluginInterfaceBase::uiMessage(code, value);
        if (GenericPlugin::SharedSettings* shared = GenericPlugin::processState().sharedSettings;
            shared != nullptr && shared->showWelcomeHint.get())
            showWelcomeHint();
        break;
    case MessageRefreshLearn:
        if (midiLearnController != nullptr) midiLearnController->refreshSelection();
        // The flag is cleared after the refresh, so the next bindingsChanged posts a new message.
        learnUpdatePosted = false;
        break;
    case MessageApplySize:
        applyInterfaceSize();
        break;
    case MessageSetInterfaceFlag:
        // value >> 1 is the bit; setInterfaceFlag refuses bits outside the panel word.
        setInterfaceFlag(value >> 1, (value & 1) != 0);
        break;
    case MessagePushUndoState:
        pushUndoState(-1);
        break;
    case MessageCustomNotification:
        customNotification(value);
        break;
    case GenericPlugin::NotifyParameterValues:
        // -1 refreshes every control. Indices that validIndex rejects are ignored.
        if (value == -1)
            refreshAllControls();
        else if (validIndex(value))
            refreshParameter(value);
        break;
    case GenericPlugin::NotifyCurrentPreset:
        presetChanged();
        break;
    case GenericPlugin::NotifyControllerReceived: {
        // A controller number outside the map, or a target that names nothing, maps nothing.
        const bool validController = value >= 0 && value < ControllerMapping::ControllerCount;
        const bool validTarget = (learnTarget >= 0 && plugin != nullptr && learnTarget < plugin->getNumParameters()) ||
                                 (learnTarget >= ControllerMapping::AdditionalTargetBase &&
                                  learnTarget <= ControllerMapping::HighestEntry);
        if (validController && validTarget) {
            if (ControllerMapping* map = GenericPlugin::processState().controllerMap) map->assign(value, learnTarget);
        }
        // Called even when nothing was mapped, so the activity light reacts to every controller
        // message received.
        midiLearned();
        break;
    }
    case GenericPlugin::NotifyExtraState:
        snapshotRestored();
        break;
    case GenericPlugin::NotifyControllerMap:
        // Not saved here: "Revert" must still find the user's saved map.
        controllerMapChanged = true;
        if (midiLearnController != nullptr) midiLearnController->mappingChanged();
        controllerMapChangedEvent.notify(this);
        break;
    case GenericPlugin::NotifyChannelLayout:
        channelLayoutChanged();
        break;
    case GenericPlugin::NotifyInstanceName:
        instanceNameChanged();
        break;
    case GenericPlugin::NotifyCustomValues:
        fireLayoutEvent();
        break;
    case GenericPlugin::NotifyTrackInfo:
        trackInfoChanged();
        break;
    default:
        break;
    }
}

void GenericPluginInterface::midiLearned() {
    if (midiLearnController != nullptr) midiLearnController->controllerLearned();
    if (midiActivityLight != nullptr) {
        // Lit until 250 ms after the last controller message.
        if (gui::Timer* timer = midiActivityLight->timer()) {
            // Restarting the timer on each message keeps the light lit through a run of messages.
            timer->stop();
            timer->interval = kMidiActivityMs;
            timer->start();
        }
        midiActivityLight->on = true;
    }
}

// ---- MIDI learn mode ----

void GenericPluginInterface::propertyChanged(AbstractProperty* property) {
    // Flipping midiLearnActive, for example from the toolbar, is what turns learn mode on or off.
    if (property == &midiLearnActive) switchMidiLearn(midiLearnActive.get());
}

void GenericPluginInterface::switchMidiLearn(bool on) {
    if (on) {
        hideHelpHint();
        // The learn controller is created on the first switch-on and reused while it exists.
        if (midiLearnController == nullptr) midiLearnController = createMidiLearnController();
    } else {
        // The learn target is reset when learn mode ends, so the next session starts with no
        // target.
        learnTarget = -1;
    }
    if (midiLearnController != nullptr) {
        if (on) {
            // The buttons that end learn mode stay usable above the overlay.
            if (gui::Button* button = toolbarControl(MidiLearn)) midiLearnController->addGhost(button, gui::Overlay::HitNormal, 0);
            if (gui::Button* button = toolbarControl(MidiMenu)) midiLearnController->addGhost(button, gui::Overlay::HitNormal, 0);
            addMidiLearnGhosts(midiLearnController);
            midiLearnController->holdPopups();
            midiLearnController->show();
        } else {
            midiLearnController->releasePopups();
            if (gui::Button* button = toolbarControl(MidiLearn)) {
                button->on = false;
                // Both the button's on state and a toggle's value are reset, so the button shows
                // off however learn mode was ended.
                if (auto* toggle = dynamic_cast<gui::ToggleButton*>(button)) toggle->value = toggle->minimum.get();
            }
            // The member is nulled before close(), so anything reached from close() that checks
            // midiLearnController finds none.
            MidiLearnController* closing = midiLearnController;
            midiLearnController = nullptr;
            closing->close();
        }
    }
    // Listeners are told of both switches, on and off.
    midiLearnChangedEvent.notify(this);
}

// ---- interface size ----

void GenericPluginInterface::rootLaidOut() {
    gui::RootControl* root = userInterface != nullptr ? userInterface->rootControl() : nullptr;
    if (root == nullptr || plugin == nullptr) return;
    // Sizes seen in full screen, or while switching into or out of it, are not stored as the
    // editor size.
    if (root->fullScreen.get() || root->fullScreenChanging()) return;
    const int width = nearest(root->localRect().width());
    const int height = nearest(root->localRect().height());
    // The root size is stored, then read back. If the plug-in reports a different size, the root
    // is resized to it. For example, root 805×600 with a reported 800×600 gives setSize(800, 600),
    // and the rest runs on the next layout.
    plugin->setEditorSize(width, height);
    const int pluginWidth = plugin->getDefaultEditorWidth();
    const int pluginHeight = plugin->getDefaultEditorHeight();
    if (pluginWidth != width || pluginHeight != height) {
        // The resize lays the root out again.
        root->setSize(static_cast<float>(pluginWidth), static_cast<float>(pluginHeight));
        return;
    }
    gui::Bitmap* background = userInterface->backgroundBitmap();
    // The background bitmap is reloaded only when its rounded size no longer matches the root.
    if (background != nullptr && (nearest(background->width.get()) != width || nearest(background->height.get()) != height))
        loadBackground();
    // With the size settled, the header, preset browser and layout listeners are updated in that
    // order.
    layoutHeader();
    updatePresetBrowser();
    layoutChanged();
}

void GenericPluginInterface::scaleChanged() {
    gui::RootControl* root = userInterface != nullptr ? userInterface->rootControl() : nullptr;
    if (editor == nullptr || root == nullptr) return;
    if (root->fullScreen.get() || root->fullScreenChanging()) return;
    // The host is asked for the root's current size rounded to integers. Full screen is skipped,
    // as in rootLaidOut.
    editor->requestResize(nearest(root->localRect().width()), nearest(root->localRect().height()));
}

void GenericPluginInterface::applyInterfaceSize() {
    if (userInterface == nullptr || plugin == nullptr) return;
    // Off the UI thread, the call is posted as MessageApplySize and repeated on the UI thread.
    if (!userInterface->onUIThread()) {
        postUiMessage(MessageApplySize, 0);
        return;
    }
    gui::RootControl* root = userInterface->rootControl();
    if (root == nullptr) return;
    // The root lock is held from here to the end, covering the size comparison and setSize.
    gui::RootControl::LockGuard guard(root);
    const int width = plugin->getDefaultEditorWidth();
    const int height = plugin->getDefaultEditorHeight();
    // Nothing is done when the root already has the plug-in's default size.
    if (width == nearest(root->localRect().width()) && height == nearest(root->localRect().height())) return;
    // The root is resized only after the host accepts the new size.
    if (editor != nullptr && editor->requestResize(width, height)) {
        root->setSize(static_cast<float>(width), static_cast<float>(height));
    } else {
        // Shown even with help hints off, and kept until clicked.
        showHelpHint(kCannotResizeHint, HelpHints::ShowAlways | HelpHints::KeepOpen);
    }
}

void GenericPluginInterface::setInterfaceFlag(int bit, bool on) {
    // The panel bits are the low 16 bits of the setting; anything else names no panel (and
    // would make the shift undefined).
    if (bit < 0 || bit >= kPanelBits) return;
    if (userInterface == nullptr || plugin == nullptr || plugin->settings == nullptr) return;
    if (!userInterface->onUIThread()) {
        // The bit and state are packed for the message as bit * 2 + state. For example, bit 3 on
        // posts 7.
        postUiMessage(MessageSetInterfaceFlag, bit * 2 + (on ? 1 : 0));
        return;
    }
    LimitedProperty<int>& panels = plugin->settings->interfacePanels;
    const unsigned mask = 1u << static_cast<unsigned>(bit);
    const unsigned current = static_cast<unsigned>(panels.get());
    // Only the chosen bit of the low 16 is changed, and the high bits are kept. For example,
    // 0x10005 with bit 1 on becomes 0x10007.
    const unsigned low = ((current & 0xFFFFu) & ~mask) | (on ? mask : 0u);
    assignLimited(panels, static_cast<int>((current & ~0xFFFFu) | low));
    gui::RootControl* root = userInterface->rootControl();
    // The window is resized for the new panel set only when not in full screen. Header and preset
    // browser are relaid out either way.
    if (root != nullptr && !root->fullScreen.get()) applyInterfaceSize();
    layoutHeader();
    updatePresetBrowser();
}

void GenericPluginInterface::loadBackground() {
    if (backgroundImageName.empty() || userInterface == nullptr) return;
    try {
        userInterface->loadBackground(backgroundImageName);
    } catch (const std::exception&) {
        // A missing image leaves the plain background; the editor stays usable.
    }
}

// ---- toolbar ----

gui::Button* GenericPluginInterface::toolbarControl(int type) const {
    // An out-of-range type gives null. Callers treat null as no such button.
    if (type < 0 || type >= ToolbarTypeCount) return nullptr;
    return toolbarControls[static_cast<std::size_t>(type)];
}

void GenericPluginInterface::bindToolbarControl(int type, gui::Button* control) {
    if (type < 0 || type >= ToolbarTypeCount || control == nullptr) return;
    // Clicks go to toolbarClicked, which finds the type again by looking the button up in
    // toolbarControls.
    control->clickedEvent.setHandlerFunc([this, control](void*) { toolbarClicked(control); });
    toolbarControls[static_cast<std::size_t>(type)] = control;
    switch (type) {
    case PresetName:
        // The button's first text colour is remembered as the unmodified preset name colour, which
        // updatePresetName dims from.
        if (gui::Text* line = control->textLine(0)) presetNameColor = line->color.get();
        setUpPresetNameButton();
        updatePresetName();
        break;
    case HelpMenu:
        if (gui::Text* line = control->textLine(0)) line->text = "Help";
        // The Help and MIDI buttons open the menus built in their opening events.
        if (control->menu != helpMenu) control->menu = helpMenu;
        break;
    case MidiMenu:
        if (control->menu != midiMenu) control->menu = midiMenu;
        break;
    default:
        updateToolbarStates();
        break;
    }
}

void GenericPluginInterface::toolbarClicked(gui::Control* control) {
    // A button that is not bound stays at -1, and only updateToolbarStates runs.
    int type = -1;
    for (int i = 0; i < ToolbarTypeCount; ++i) {
        if (control != nullptr && toolbarControls[static_cast<std::size_t>(i)] == control) {
            type = i;
            break;
        }
    }
    GenericPlugin::UndoHistory* history = plugin != nullptr ? plugin->undoHistory : nullptr;
    GenericPlugin::CompareStates* compare = plugin != nullptr ? plugin->compareStates : nullptr;
    switch (type) {
    case Undo:
        // Nothing to undo is nothing done.
        if (history != nullptr) history->undo();
        break;
    case Redo:
        if (history != nullptr) history->redo();
        break;
    case ABSwitch:
        // Switching A/B slots is given the undo history.
        if (compare != nullptr) compare->switchSlot(history);
        break;
    case CopyToOther:
        if (compare != nullptr) compare->copyToOther();
        break;
    case PreviousPreset:
    case NextPreset: {
        PresetManager* manager = plugin != nullptr ? plugin->getPresetManager(-1) : nullptr;
        CurrentPresetInfo* current = plugin != nullptr ? plugin->getCurrentPreset() : nullptr;
        if (manager == nullptr || current == nullptr) break;
        const PresetEntry* found = manager->getAdjacentPreset(
            current->path.get(), type == PreviousPreset ? PresetManager::Previous : PresetManager::Next);
        if (found != nullptr) {
            // The entry belongs to the folder tree, which a load may rescan.
            const PresetEntry copy = *found;
            loadPresetFile(copy);
        }
        break;
    }
    case MidiLearn:
        // Only the property is toggled. propertyChanged reacts to this property by calling
        // switchMidiLearn.
        midiLearnActive = !midiLearnActive.get();
        break;
    default:
        break;
    }
    // Enabled states are refreshed after every toolbar click.
    updateToolbarStates();
}

void GenericPluginInterface::updateToolbarStates() {
    GenericPlugin::UndoHistory* history = plugin != nullptr ? plugin->undoHistory : nullptr;
    GenericPlugin::CompareStates* compare = plugin != nullptr ? plugin->compareStates : nullptr;
    if (gui::Button* c = toolbarControl(Undo)) ControlFactory::setControlEnabled(c, history != nullptr && history->undoCount > 0);
    if (gui::Button* c = toolbarControl(Redo)) ControlFactory::setControlEnabled(c, history != nullptr && history->redoCount > 0);
    if (gui::Button* c = toolbarControl(CopyToOther)) ControlFactory::setControlEnabled(c, compare != nullptr && compare->differs);
    // The A/B button shows which compare slot is current.
    if (auto* ab = dynamic_cast<ABButton*>(toolbarControl(ABSwitch)); ab != nullptr && compare != nullptr) ab->state = compare->current;
}

void GenericPluginInterface::updatePresetName() {
    gui::Button* control = toolbarControl(PresetName);
    CurrentPresetInfo* current = plugin != nullptr ? plugin->getCurrentPreset() : nullptr;
    if (control == nullptr || current == nullptr) return;
    gui::Text* line = control->textLine(0);
    if (line == nullptr) return;
    line->text = current->name.get();
    gui::Color color = presetNameColor;
    if (current->modified.get()) {
        // alpha × 160 / 255, rounded, in integers.
        const unsigned x = static_cast<unsigned>(color.alpha) * 160u + 128u;
        // For example, alpha 255 gives x = 40928, and (40928 + 159) >> 8 = 160. Alpha 100 gives
        // 63.
        color.alpha = static_cast<std::uint8_t>((x + (x >> 8)) >> 8);
    }
    // The colour is assigned only when it actually differs.
    if (!(line->color.get() == color)) line->color = color;
}

// ---- Help and MIDI menus ----

void GenericPluginInterface::buildHelpMenu() {
    if (helpMenu == nullptr) return;
    helpMenu->removeAllItems();
    GenericPlugin::SharedSettings* shared = GenericPlugin::processState().sharedSettings;
    auto* topics = new gui::MenuItem("Help Topics");
    // The help file is opened through a UI-queue message, because a missing opener shows a message
    // box.
    topics->chosenEvent.setHandlerFunc([this](void*) { postUiMessage(MessageOpenHelp, 0); });
    helpMenu->appendItem(topics);
    auto* hints = new gui::MenuItem("Show Interactive Help Hints");
    hints->checkMark = shared != nullptr && shared->showInteractiveHelp.get();
    hints->chosenEvent.setHandlerFunc([this, hints](void*) {
        GenericPlugin::SharedSettings* s = GenericPlugin::processState().sharedSettings;
        if (s != nullptr) {
            s->showInteractiveHelp = !s->showInteractiveHelp.get();
            hints->checkMark = s->showInteractiveHelp.get();
        }
        // Tracking comes back either way, so the next rest on a control shows its text.
        if (userInterface != nullptr) userInterface->helpTextsEnabled = true;
    });
    helpMenu->appendItem(hints);
    // The Component Displays item appears only when the interface sets FlagOfferComponentDisplays.
    if ((interfaceFlags & FlagOfferComponentDisplays) != 0) {
        auto* displays = new gui::MenuItem("Show Component Displays");
        displays->checkMark = shared != nullptr && shared->showComponentDisplays.get();
        displays->chosenEvent.setHandlerFunc([displays](void*) {
            GenericPlugin::SharedSettings* s = GenericPlugin::processState().sharedSettings;
            if (s == nullptr) return;
            s->showComponentDisplays = !s->showComponentDisplays.get();
            displays->checkMark = s->showComponentDisplays.get();
        });
        helpMenu->appendItem(displays);
    }
    helpMenu->addSeparator();
    auto* site = new gui::MenuItem("Quorvanta Web Site");
    site->chosenEvent.setHandlerFunc([this](void*) {
        // The address is stored before the message is posted; MessageOpenUrl reads pendingUrl.
        pendingUrl = linkUrl(0);
        postUiMessage(MessageOpenUrl, 0);
    });
    helpMenu->appendItem(site);
    auto* support = new gui::MenuItem("Quorvanta Support");
    support->chosenEvent.setHandlerFunc([this](void*) {
        pendingUrl = linkUrl(1);
        postUiMessage(MessageOpenUrl, 0);
    });
    helpMenu->appendItem(support);
    helpMenu->addSeparator();
    auto* about = new gui::MenuItem("About");
    about->chosenEvent.setHandlerFunc([this](void*) { showAboutDialog(); });
    helpMenu->appendItem(about);
}

AbstractPluginParameter* GenericPluginInterface::receiveMidiParameter() const {
    if (plugin == nullptr) return nullptr;
    // The parameter is looked up by name. The result is null when the plug-in has no parameter
    // with that name.
    const int index = plugin->parameters.indexOf("Receive Midi");
    return index >= 0 ? plugin->getParameter(index) : nullptr;
}

void GenericPluginInterface::buildMidiMenu() {
    if (midiMenu == nullptr) return;
    midiMenu->removeAllItems();
    if ((interfaceFlags & FlagOfferEnableMidi) != 0) {
        auto* enable = new gui::MenuItem("Enable MIDI");
        AbstractPluginParameter* receive = receiveMidiParameter();
        // The check mark is shown when the parameter rounds to 0. Choosing the item flips the
        // value between 0 and 1.
        enable->checkMark = receive != nullptr && std::lround(receive->getValue()) == 0;
        enable->chosenEvent.setHandlerFunc([this](void*) {
            AbstractPluginParameter* p = receiveMidiParameter();
            if (p == nullptr) return;
            p->setValue(std::lround(p->getValue()) == 0 ? 1.0f : 0.0f, 0);
        });
        midiMenu->appendItem(enable);
        midiMenu->addSeparator();
    }
    auto* clear = new gui::MenuItem("Clear");
    ControllerMapping* map = GenericPlugin::processState().controllerMap;
    if (map != nullptr && plugin != nullptr) {
        // Clear gets one entry per parameter that has a controller assigned. A parameter with a
        // null pointer is listed with an empty name.
        for (int i = 0; i < plugin->getNumParameters(); ++i) {
            const int controller = map->controllerFor(i);
            if (controller < 0) continue;
            const AbstractPluginParameter* p = plugin->getParameter(i);
            clear->appendItem(new MidiMenuItem(this, controller, p != nullptr ? p->name : std::string()));
        }
        const std::vector<std::string> extras = plugin->getExtraMidiItemNames();
        for (std::size_t k = 0; k < extras.size(); ++k) {
            // Extra MIDI items are numbered from AdditionalTargetBase in list order.
            const int controller = map->controllerFor(ControllerMapping::AdditionalTargetBase + static_cast<int>(k));
            if (controller >= 0) clear->appendItem(new MidiMenuItem(this, controller, extras[k]));
        }
    }
    midiMenu->appendItem(clear);
    auto* revert = new gui::MenuItem("Revert");
    revert->chosenEvent.setHandlerFunc([this](void*) {
        if (plugin != nullptr) plugin->revertControllerMap();
    });
    midiMenu->appendItem(revert);
    auto* save = new gui::MenuItem("Save");
    save->chosenEvent.setHandlerFunc([this](void*) {
        // The pending-change flag is cleared only when the save succeeds, so the destructor does
        // not write the map again.
        if (plugin != nullptr && plugin->saveControllerMap()) controllerMapChanged = false;
    });
    midiMenu->appendItem(save);
    // Factory controller settings are offered only for instrument plug-ins.
    if (plugin != nullptr && plugin->kind == GenericPluginInfo::KindInstrument) {
        auto* factory = new gui::MenuItem("Load Factory Settings");
        factory->chosenEvent.setHandlerFunc([this](void*) { plugin->loadFactoryControllerMap(); });
        midiMenu->appendItem(factory);
    }
    midiMenuEvent.notify(this);
    // Clear is disabled when it has no entries. The Clear All entry is added only when there is
    // something to clear.
    const bool any = clear->itemCount() > 0;
    clear->enabled = any;
    if (any) {
        clear->addSeparator();
        auto* all = new gui::MenuItem("Clear All");
        all->chosenEvent.setHandlerFunc([](void*) {
            if (ControllerMapping* m = GenericPlugin::processState().controllerMap) m->clear();
        });
        clear->appendItem(all);
    }
}
