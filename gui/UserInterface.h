#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/GuiTypes.h"
#include "foundation/IntervalTimer.h"
#include "foundation/LockFreeQueue.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/draw/DeviceBacking.h"

namespace gui {

class Bitmap;
class BitmapResourceList;
class Component;
class PopupMenu;
class OpenSaveDialog;
class SelectFolderDialog;
class RootControl;
class Text;
class TextEditor;
class Timer;

// The hub of one editor window: the UI thread, the registry of components, the platform
// delegate, help texts, the long-press timer and the two message queues through which other
// threads (and code that must not run inside the current call) reach the UI thread. The
// platform form adds the window and implements the pure operations.
class UserInterface : public PropertyOwner, public DeviceBacking::BackingScaleListener {
public:
    // Implemented by the editor.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void filesDropped(Point point, const std::string& path) = 0;
        virtual void message(std::int32_t code, std::int32_t value) = 0;
        // An empty text hides the shown one.
        virtual void helpText(const std::string& text) = 0;
    };

    // The platform's services; created with the interface and owned by it.
    class PlatformDelegate {
    public:
        virtual ~PlatformDelegate() = default;
        // New dialogs of the platform, deleted by the caller.
        virtual OpenSaveDialog* createOpenSaveDialog() = 0;
        virtual SelectFolderDialog* createSelectFolderDialog() = 0;
        // The size available to the editor on the monitor showing it, in interface units.
        virtual Point screenSize() = 0;
        // The clipboard's text (UTF-8), empty when it holds none.
        virtual std::string clipboardText() = 0;
        virtual void setClipboardText(const std::string& text) = 0;
        // How far (units, either axis) the pointer may move between the presses of a double click.
        virtual int doubleClickDistance() const = 0;
        // Longest time between the presses of a double click, in ms.
        virtual int doubleClickTime() const = 0;
        // A new text on the interface's device backing, owned by the caller.
        virtual Text* createText() = 0;
        // A new popup menu for the interface, owned by the caller.
        virtual PopupMenu* createPopupMenu() = 0;
        // A new text editor for the interface (a component of it).
        virtual TextEditor* createTextEditor() = 0;
        // A message box with an OK button (kind 1: information), shown without blocking the
        // caller. Platforms without one drop the message.
        virtual void showMessage(const std::string& text, int kind) { showMessage(text, kind, nullptr); }
        // A modal message box: kind bit 1 (2) adds a Cancel button to OK, kinds 3 are titled
        // "Confirmation", the others "Information"; `onOk` runs when the user answers OK.
        virtual void showMessage(const std::string& /*text*/, int /*kind*/, std::function<void()> /*onOk*/) {}
    };

    // An editor message: a code of the editor framework and a value.
    struct QueueItem {
        std::int32_t code;
        std::int32_t value;
    };
    using MessageQueue = LockFreeQueue<QueueItem>;

    // Marks that a posted-message list has a new entry.
    static constexpr std::int32_t kWakeCode = -0x10000;

    // Shared by the interface and whoever drains, so that a drain outlives an interface that a
    // message handler destroys. Freed when its count reaches 0.
    struct MessageQueues {
        explicit MessageQueues(UserInterface* owner);
        void retain() { references.fetch_add(1); }
        void release();

        MessageQueue uiQueue;
        std::vector<Listener*> listeners;
        MessageQueue frameQueue;
        std::atomic<int> references{1};
        UserInterface* ui;
        // Items pushed onto each queue so far and items taken by drains; their difference at
        // the start of a drain bounds it.
        std::atomic<std::uint64_t> pushed[2] = {0, 0};
        std::atomic<std::uint64_t> popped[2] = {0, 0};
    };

    enum QueueKind : int { FrameQueue = 0, UIQueue = 1 };

    // Takes ownership of the delegate.
    UserInterface(std::thread::id uiThread, PlatformDelegate* delegate);
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;
    ~UserInterface() override;

    void propertyChanged(AbstractProperty* /*property*/) override {}
    virtual Timer* createTimer() = 0;
    virtual void* nativeWindow() = 0;
    virtual RootControl* rootControl() = 0;
    virtual bool isActive() = 0;
    // 1 "Shift", 2 "Alt", 4 "Ctrl", anything else empty.
    virtual std::string modifierKeyName(int bit) const;
    // The millisecond clock that timers and animations read; wraps at 2^32.
    virtual std::uint32_t milliseconds() const;
    // A stopwatch on that clock (widgets time drags and long presses with it); it must not
    // outlive the interface.
    std::unique_ptr<IntervalTimer> createStopwatch() const;

    Property<bool> acceptDroppedFiles{this, false};
    NotifyEvent clipboardChangedEvent;
    NotifyEvent housekeepingEvent;
    NotifyEvent scaleChangedEvent;
    Property<bool> frameSyncAvailable{nullptr, false};

    // Registry of components (entries are null while the interface deletes them).
    void registerComponent(Component* component);
    void unregisterComponent(Component* component);
    const std::vector<Component*>& components() const { return components_; }
    bool destroying() const { return destroying_; }
    std::thread::id uiThreadId() const { return uiThreadId_; }
    bool onUIThread() const { return std::this_thread::get_id() == uiThreadId_; }

    PlatformDelegate* platformDelegate() const { return delegate_; }

    // Messages. postMessage may be called from any thread; the component gets handleMessage
    // (message, 0) on the UI thread when the matching queue is drained.
    void postMessage(Component* component, int message, QueueKind list);
    // Pushes an editor message from any thread without a lock; false when the queue is full.
    bool postQueueItem(QueueKind queue, std::int32_t code, std::int32_t value);
    // Delivers the items queued when the call began (later ones wait for the next drain).
    // Stops at once when the interface is destroyed by a handler.
    void drainMessages(QueueKind queue);
    // The platform's 10 ms housekeeping: frame queue, then UI queue, then the housekeeping event.
    void housekeeping();
    // Drops every posted entry of the component (it is being destroyed).
    void removePostedMessages(Component* component);
    MessageQueues* messageQueues() const { return queues_; }

    // Tells every listener of a file dropped on the window (root coordinates), in list order;
    // listeners may remove themselves or destroy the interface meanwhile.
    void notifyFilesDropped(Point point, const std::string& path);
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Help texts: shown 1500 ms after hovering starts, replaced at once while one is shown.
    void showHelpText(const std::string& text);
    const std::string& currentHelpText() const { return helpText_; }
    bool helpTextsEnabled = true;
    Timer* helpTimer() const { return helpTimer_; }

    // Display scale.
    DeviceBacking& deviceBacking() { return backing_; }
    // The scale last seen by backingScaleChanged.
    float scale() const { return scale_; }
    // The backing's effective scale changed: the controls hear of it, scaleChangedEvent fires
    // for a new scale, and the root keeps its device size in full screen or lays out again.
    void backingScaleChanged() override;

    // The image the root paints behind everything; created empty on first use.
    Bitmap* backgroundBitmap();
    // The empty fallback of image references.
    Bitmap* defaultBitmap() const { return defaultBitmap_; }
    // The shared resource bitmaps; at first a list over this interface's backing.
    BitmapResourceList* bitmapResourceList() const { return bitmapList_; }
    // Switches to a list shared with others (taking a count on it, releasing the old one).
    // A list with a backing of its own follows this interface's scale.
    void shareBitmapResourceList(BitmapResourceList* list);
    // Loads the named resource image as the background and fits it to the root. Throws
    // EResource when the image is missing, EBitmap when it cannot be decoded.
    void loadBackground(const std::string& imageName);
    // Fits the background to the root: when the sizes differ the bitmap takes the root's size
    // and a wider root repeats the image's rightmost strip in the extra width.
    void fitBackground();

    // Arms or disarms the 800 ms long-press timer.
    void setLongPressArmed(bool armed);
    Timer* longPressTimer() const { return longPressTimer_; }

    // Frame-synchronised timers, fired once per rendered frame.
    void fireFrameTimers();
    void addFrameTimer(Timer* timer);
    void removeFrameTimer(Timer* timer);
    const std::vector<Timer*>& frameTimers() const { return frameTimers_; }

    // 0 idle, 1 a popup menu was shown, 2 the first pointer move after it.
    int popupMenuState = 0;
    // On the interface's clock; made on first use, when the platform's clock is in place.
    IntervalTimer& popupMenuClock() {
        if (!popupMenuClock_) popupMenuClock_ = createStopwatch();
        return *popupMenuClock_;
    }

private:
    struct PostedMessage {
        Component* component;
        int message;
        int parameter;
    };

    void handlePostedList(int list);
    void helpTimerFired();
    void longPressFired();

    std::thread::id uiThreadId_;
    DeviceBacking backing_;
    float scale_ = 1.0f;
    Bitmap* backgroundBitmap_ = nullptr;
    Bitmap* defaultBitmap_ = nullptr;
    BitmapResourceList* bitmapList_ = nullptr;
    PlatformDelegate* delegate_;
    std::vector<Component*> components_;
    std::string helpText_;
    bool destroying_ = false;
    MessageQueues* queues_;
    Timer* helpTimer_ = nullptr;
    Timer* longPressTimer_ = nullptr;
    std::unique_ptr<IntervalTimer> popupMenuClock_;
    std::vector<Timer*> frameTimers_;
    std::mutex postedLock_;
    std::vector<PostedMessage> posted_[2];
};

} // namespace gui
