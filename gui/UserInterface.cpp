/*
 * Holds one window's shared state and routes work onto the UI thread. Posted component messages go
 * into a locked list per queue, plus a wake item in the matching lock-free queue. Draining hands
 * wake items to handlePostedList and other items to the listeners. The MessageQueues record is
 * reference-counted, so a drain, housekeeping or file-drop pass that retained it sees the cleared
 * ui pointer when a handler destroyed the interface, and stops. Help texts and long presses run on
 * lazily made timers.
 */
#include "gui/UserInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "gui/BitmapResourceList.h"
#include "gui/Component.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"

namespace gui {

namespace {

constexpr int kHelpDelayMs = 1500;
constexpr int kLongPressMs = 800;
constexpr std::int32_t kQueueStartNodes = 1024;

} // namespace

UserInterface::MessageQueues::MessageQueues(UserInterface* owner)
    : uiQueue(kQueueStartNodes, MessageQueue::kIndexLimit), frameQueue(kQueueStartNodes, MessageQueue::kIndexLimit),
      ui(owner) {}

void UserInterface::MessageQueues::release() {
    // fetch_sub returns the old count, so whoever takes it from 1 to 0 frees the record. The
    // interface plus one drain make 2, and the last to release deletes it.
    if (references.fetch_sub(1) == 1) delete this;
}

UserInterface::UserInterface(std::thread::id uiThread, PlatformDelegate* delegate)
    : uiThreadId_(uiThread), defaultBitmap_(nullptr), delegate_(delegate), queues_(new MessageQueues(this)) {
    // Scale changes of the backing reach backingScaleChanged; the destructor unregisters before
    // deleting components.
    backing_.addListener(this);
    bitmapList_ = new BitmapResourceList(&backing_);
    defaultBitmap_ = new Bitmap(&backing_);
}

UserInterface::~UserInterface() {
    // Set first: unregisterComponent then nulls slots instead of erasing, and showHelpText and
    // setLongPressArmed return early.
    destroying_ = true;
    delete defaultBitmap_;
    defaultBitmap_ = nullptr;
    // The delegate is gone before any component is deleted, so component destructors find
    // platformDelegate() null.
    delete delegate_;
    delegate_ = nullptr;
    backing_.removeListener(this);
    // Components deleted here leave null entries behind; a component's destructor may delete
    // others (a root its timers, a dialog its children), so the walk re-reads every slot.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i];
        if (c == nullptr) continue;
        // Nulled before the delete, so the component's own unregisterComponent does not find it
        // and the walk's indices stay put.
        components_[i] = nullptr;
        delete c;
    }
    helpTimer_ = nullptr;
    longPressTimer_ = nullptr;
    delete backgroundBitmap_;
    backgroundBitmap_ = nullptr;
    popupMenuClock_.reset();
    // A drain in progress keeps the record and stops at its next step.
    queues_->ui = nullptr;
    queues_->release();
    queues_ = nullptr;
    // Another interface sharing the list keeps it alive.
    bitmapList_->release();
    bitmapList_ = nullptr;
}

void UserInterface::shareBitmapResourceList(BitmapResourceList* list) {
    if (list == nullptr || list == bitmapList_) return;
    // The new list is retained before the old one is released; the early return makes passing the
    // current list a no-op.
    list->retain();
    bitmapList_->release();
    bitmapList_ = list;
    if (list->backing() != &backing_) list->backing()->setSystemScale(backing_.scale());
}

namespace {

class InterfaceStopwatch : public IntervalTimer {
public:
    explicit InterfaceStopwatch(const UserInterface* ui) : ui_(ui), start_(ui->milliseconds()) {}
    // Unsigned subtraction survives the clock's wrap: a start of 4294967000 and a now of 200 give
    // 496 ms.
    std::uint32_t elapsed() override { return ui_->milliseconds() - start_; }
    void reset() override { start_ = ui_->milliseconds(); }

private:
    const UserInterface* ui_;
    std::uint32_t start_;
};

} // namespace

std::unique_ptr<IntervalTimer> UserInterface::createStopwatch() const {
    return std::make_unique<InterfaceStopwatch>(this);
}

std::string UserInterface::modifierKeyName(int bit) const {
    switch (bit) {
    case 1:
        return "Shift";
    case 2:
        return "Alt";
    case 4:
        return "Ctrl";
    default:
        return std::string();
    }
}

std::uint32_t UserInterface::milliseconds() const {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Truncating to 32 bits makes the clock wrap about every 49.7 days; elapsed times stay right
    // through unsigned subtraction.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.count()));
}

// ---- Components ----

void UserInterface::registerComponent(Component* component) {
    components_.push_back(component);
}

void UserInterface::unregisterComponent(Component* component) {
    // A cached timer pointer is dropped even while the interface is destroying, so showHelpText
    // and setLongPressArmed never reach a deleted timer.
    if (component == helpTimer_) helpTimer_ = nullptr;
    if (component == longPressTimer_) longPressTimer_ = nullptr;
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it == components_.end()) return;
    if (destroying_) {
        *it = nullptr;
    } else {
        components_.erase(it);
    }
}

// ---- Messages ----

void UserInterface::postMessage(Component* component, int message, QueueKind list) {
    // FrameQueue maps to list 0 and UIQueue to list 1, matching the lock-free queue indices in the
    // record.
    const int index = list == FrameQueue ? 0 : 1;
    {
        std::lock_guard<std::mutex> guard(postedLock_);
        // Each entry gets a wake item of its own, but one wake can handle several entries, so
        // later wakes may find the list empty.
        posted_[index].push_back(PostedMessage{component, message, 0});
    }
    postQueueItem(list, kWakeCode, 0);
}

bool UserInterface::postQueueItem(QueueKind queue, std::int32_t code, std::int32_t value) {
    MessageQueues* q = queues_;
    const int index = queue == FrameQueue ? 0 : 1;
    MessageQueue& target = index == 0 ? q->frameQueue : q->uiQueue;
    if (!target.push(QueueItem{code, value})) return false;
    // Counted only after a successful push, so a budget never includes an item not yet in the
    // queue.
    q->pushed[index].fetch_add(1);
    return true;
}

void UserInterface::removePostedMessages(Component* component) {
    std::lock_guard<std::mutex> guard(postedLock_);
    // Wake items already queued stay; handlePostedList returns when it finds the list empty.
    for (auto& list : posted_) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [component](const PostedMessage& m) { return m.component == component; }),
                   list.end());
    }
}

namespace {

// The record outlives the interface while a drain holds it; the interface is gone when its
// pointer is cleared.
bool interfaceAlive(UserInterface::MessageQueues* q) {
    // With the interface's own reference and a drain's, the count is 2. After the destructor
    // releases, it falls to 1 and ui is null.
    return q->ui != nullptr && q->references.load() > 1;
}

} // namespace

void UserInterface::drainMessages(QueueKind queue) {
    MessageQueues* q = queues_;
    q->retain();
    const int index = queue == FrameQueue ? 0 : 1;
    MessageQueue& source = index == 0 ? q->frameQueue : q->uiQueue;
    // Only the items queued before the drain began: a handler that posts again (or another
    // thread that keeps posting) cannot keep the drain going; the rest waits for the next one.
    std::uint64_t budget = q->pushed[index].load() - q->popped[index].load();
    // Pushed 10 and popped 7 give a budget of 3; a fourth item pushed by a handler stays queued
    // for the next drain.
    while (budget-- > 0) {
        QueueItem item{};
        if (!source.pop(item)) break;
        // Counted before the alive check, so pushed and popped stay matched even when the drain
        // stops here.
        q->popped[index].fetch_add(1);
        if (!interfaceAlive(q)) break;
        // This pairing is postMessage's marker; any other code goes to the editor listeners.
        if (item.code == kWakeCode && item.value == 0) {
            q->ui->handlePostedList(index);
        } else {
            q->retain();
            // The walk runs from the end and rechecks the index against the current size, so a
            // listener that removes itself or others cannot make it read past the vector.
            for (std::size_t i = q->listeners.size(); i-- > 0;) {
                if (i >= q->listeners.size()) continue;
                q->listeners[i]->message(item.code, item.value);
                if (q->ui == nullptr) break;
            }
            q->release();
        }
    }
    q->release();
}

void UserInterface::handlePostedList(int list) {
    MessageQueues* q = queues_;
    std::size_t present;
    {
        std::lock_guard<std::mutex> guard(postedLock_);
        present = posted_[list].size();
    }
    // Entries posted while these are handled wait for their own wake marker.
    for (std::size_t n = 0; n < present; ++n) {
        PostedMessage m{};
        {
            std::lock_guard<std::mutex> guard(q->ui->postedLock_);
            auto& entries = q->ui->posted_[list];
            if (entries.empty()) return;
            // Taken out under the lock but handled after it is released; handleMessage may call
            // postMessage, which locks postedLock_ again.
            m = entries.front();
            entries.erase(entries.begin());
        }
        m.component->handleMessage(m.message, m.parameter);
        // q stays valid because the calling drain holds a reference; a cleared ui means a handler
        // destroyed the interface.
        if (q->ui == nullptr) return;
    }
}

void UserInterface::housekeeping() {
    MessageQueues* q = queues_;
    // Held across both drains and the event, so the alive checks can still read the record after a
    // handler destroyed the interface.
    q->retain();
    drainMessages(FrameQueue);
    if (interfaceAlive(q)) q->ui->drainMessages(UIQueue);
    if (interfaceAlive(q)) q->ui->housekeepingEvent.notify(q->ui);
    q->release();
}

void UserInterface::notifyFilesDropped(Point point, const std::string& path) {
    MessageQueues* queues = queues_;
    queues->retain();
    // The loop runs over a copy and checks each listener against the live list. A listener removed
    // meanwhile is skipped; one added meanwhile waits for the next drop.
    const std::vector<Listener*> listeners = queues->listeners;
    for (Listener* listener : listeners) {
        if (queues->ui == nullptr) break;
        if (std::find(queues->listeners.begin(), queues->listeners.end(), listener) == queues->listeners.end()) continue;
        listener->filesDropped(point, path);
    }
    queues->release();
}

void UserInterface::addListener(Listener* listener) {
    if (listener == nullptr) return;
    auto& list = queues_->listeners;
    // Adding a listener twice does nothing, so it hears each message once.
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void UserInterface::removeListener(Listener* listener) {
    auto& list = queues_->listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

// ---- Help texts and long presses ----

void UserInterface::showHelpText(const std::string& text) {
    if (!helpTextsEnabled || destroying_) return;
    if (helpTimer_ == nullptr) {
        helpTimer_ = createTimer();
        helpTimer_->interval = kHelpDelayMs;
        helpTimer_->firedEvent.setHandlerFunc([this](void*) { helpTimerFired(); });
    }
    // True when a text was set before, whether it is on show or still waiting for the delay.
    const bool wasCurrent = !helpText_.empty();
    helpText_ = text;
    std::vector<Listener*>& listeners = queues_->listeners;
    if (text.empty()) {
        helpTimer_->stop();
        if (wasCurrent) {
            // Listeners hear of a clear only when a text was set, so repeated empty texts cause no
            // calls.
            for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->helpText(std::string());
        }
        return;
    }
    // With no earlier text, or while the delay is still running, a new text restarts the 1500 ms
    // delay. Once helpTimerFired has shown one and stopped the timer, the next text replaces it at
    // once.
    if (!wasCurrent || helpTimer_->isEnabled()) {
        helpTimer_->stop();
        helpTimer_->start();
        return;
    }
    // Another text is on show: replace it at once.
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->helpText(text);
}

void UserInterface::helpTimerFired() {
    if (helpTimer_ != nullptr) helpTimer_->stop();
    // A copy, so a listener calling showHelpText cannot change the string still being delivered.
    const std::string text = helpText_;
    std::vector<Listener*>& listeners = queues_->listeners;
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->helpText(text);
}

void UserInterface::setLongPressArmed(bool armed) {
    if (destroying_) return;
    if (longPressTimer_ == nullptr) {
        // Disarming before the first arm creates no timer.
        if (!armed) return;
        longPressTimer_ = createTimer();
        longPressTimer_->interval = kLongPressMs;
        longPressTimer_->firedEvent.setHandlerFunc([this](void*) { longPressFired(); });
    }
    longPressTimer_->enabled = armed;
}

void UserInterface::longPressFired() {
    if (longPressTimer_ != nullptr) longPressTimer_->stop();
    RootControl* root = rootControl();
    if (root == nullptr) return;
    Control* target = root->eventRoot();
    target->longPress(target->pressPoint());
}

// ---- Scale and background ----

void UserInterface::backingScaleChanged() {
    // Shared bitmaps on a backing of their own are made again for the new scale first, so
    // that controls repainting below already find them at the right size.
    if (bitmapList_ != nullptr && bitmapList_->backing() != &backing_)
        bitmapList_->backing()->setSystemScale(backing_.scale());
    RootControl* root = rootControl();
    if (root != nullptr) root->backingScaleChanged();
    const float newScale = backing_.scale();
    const float oldScale = scale_;
    // FLT_EPSILON tolerance: tiny rounding differences neither update scale_ nor fire
    // scaleChangedEvent.
    if (std::fabs(newScale - oldScale) > 1.1920929e-7f) {
        scale_ = newScale;
        scaleChangedEvent.notify(this);
    }
    // During a full-screen switch the root's size is left alone.
    if (root == nullptr || root->fullScreenChanging()) return;
    if (root->fullScreen.get()) {
        // The window keeps its size in device pixels.
        const Point s = root->size;
        // A 1000-unit-wide root going from scale 1 to 2 becomes 500 units, still 1000 device
        // pixels.
        root->size = Point(s.x * oldScale / newScale, s.y * oldScale / newScale);
    } else {
        root->layout();
    }
}

Bitmap* UserInterface::backgroundBitmap() {
    if (backgroundBitmap_ == nullptr) backgroundBitmap_ = new Bitmap(&backing_);
    return backgroundBitmap_;
}

void UserInterface::loadBackground(const std::string& imageName) {
    backgroundBitmap()->loadResource(imageName);
    fitBackground();
}

void UserInterface::fitBackground() {
    RootControl* root = rootControl();
    Bitmap* background = backgroundBitmap();
    if (root == nullptr) return;
    const float rootWidth = root->localRect().width();
    const float rootHeight = root->localRect().height();
    const float w = background->width;
    const float h = background->height;
    // Within 0.001 units on both axes the bitmap is left alone, so refitting a fitted background
    // does nothing.
    if (std::fabs(rootWidth - w) <= 0.001f && std::fabs(rootHeight - h) <= 0.001f) return;
    // The image is drawn from a copy because the background itself is resized and cleared next.
    Bitmap copy(&backing_);
    copy.copyFrom(*background);
    background->setSize(rootWidth, rootHeight);
    background->clear();
    background->drawBitmap(&copy, Rect(0.0f, 0.0f, w, h), Point(0.0f, 0.0f), 255);
    if (rootWidth > w) {
        // The image's rightmost strip, repeated into the extra width.
        background->drawBitmap(&copy, Rect(w, 0.0f, rootWidth, rootHeight), Point(2.0f * w - rootWidth, 0.0f), 255);
    }
    if (rootHeight > h) {
        // Opaque black below the image: a transparent strip would let the root's back buffer
        // keep what it held there, and every repaint would lay the semi-transparent edges and
        // texts of the controls over it (the bottom bar below the modulation section) once more.
        background->fillRect(Rect(0.0f, h, rootWidth, rootHeight), Color(0, 0, 0, 0xFF));
    }
}

// ---- Frame timers ----

void UserInterface::fireFrameTimers() {
    for (std::size_t i = 0; i < frameTimers_.size(); ++i) frameTimers_[i]->fire();
}

void UserInterface::addFrameTimer(Timer* timer) {
    // A timer already listed is not added again, so it fires at most once per frame.
    if (std::find(frameTimers_.begin(), frameTimers_.end(), timer) == frameTimers_.end()) frameTimers_.push_back(timer);
}

void UserInterface::removeFrameTimer(Timer* timer) {
    frameTimers_.erase(std::remove(frameTimers_.begin(), frameTimers_.end(), timer), frameTimers_.end());
}

} // namespace gui
