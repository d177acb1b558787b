#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/NotifyEvent.h"

// An object whose change notifications are deferred while an update guard is held and
// fired once when the last guard is released. Single-threaded: a guard is released on the
// thread that took it.
class UpdatedObject {
public:
    enum State : std::int32_t { Idle = 0, UpdatePending = 1, Updating = 2 };

    // A record that a derived object embeds for one of its events; it registers itself
    // with its owner on construction.
    class PendingEvent {
    public:
        PendingEvent(UpdatedObject* owner, NotifyEvent* event, void* sender);
        PendingEvent(const PendingEvent&) = delete;
        PendingEvent& operator=(const PendingEvent&) = delete;

        // Marks the event pending and tells the owner that something changed.
        void raise();
        // Notifies when pending; the flag is cleared after notify returns, so a raise from
        // inside the event's own handlers is absorbed.
        void fire();
        bool isPending() const { return pending_; }

    private:
        NotifyEvent* event_;
        bool pending_ = false;
        UpdatedObject* owner_;
        void* sender_;
    };

    class UpdateGuard {
    public:
        explicit UpdateGuard(UpdatedObject* object);
        explicit UpdateGuard(UpdatedObject& object) : UpdateGuard(&object) {}
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;
        ~UpdateGuard();

        // Forgets the object without releasing it: for a guard whose object was destroyed
        // while the guard was held.
        void dismiss() { object_ = nullptr; }

        // Releases and frees a guard kept on the heap; nothing for a null pointer.
        static void deleteHeld(std::unique_ptr<UpdateGuard>& held) { held.reset(); }

    private:
        UpdatedObject* object_;
    };

    UpdatedObject() = default;
    UpdatedObject(const UpdatedObject&) = delete;
    UpdatedObject& operator=(const UpdatedObject&) = delete;
    virtual ~UpdatedObject() = default;

    // Called by derived classes when something their update reports has changed.
    void changed();

    State state() const { return static_cast<State>(state_); }
    std::int32_t lockCount() const { return lockCount_; }

protected:
    // Default: fires every registered pending event in registration order. Overrides fire
    // the registered records first and then do their own work.
    virtual void update();

private:
    friend class PendingEvent;
    friend class UpdateGuard;
    void lock() { ++lockCount_; }
    void unlock();
    void runUpdate();

    std::vector<PendingEvent*> pendingEvents_;
    std::int32_t state_ = Idle;
    std::int32_t lockCount_ = 0;
};

// An updated object with forwarders that are queued and fired in queue order on update.
class EventForwarderList : public UpdatedObject {
public:
    class Target {
    public:
        virtual ~Target() = default;
        virtual void forward(std::uint64_t argument) = 0;
    };

    class Forwarder {
    public:
        Forwarder(Target* target, std::uint64_t argument) : target_(target), argument_(argument) {}
        bool isQueued() const { return queued_; }
        void setArgument(std::uint64_t argument) { argument_ = argument; }

    private:
        friend class EventForwarderList;
        Target* target_;
        bool queued_ = false;
        std::uint64_t argument_;
    };

    ~EventForwarderList() override;

    // Takes ownership of the forwarder.
    Forwarder* addForwarder(Forwarder* forwarder);
    // Queues the forwarder once and reports a change.
    void queue(Forwarder* forwarder);

protected:
    void update() override;

private:
    std::vector<Forwarder*> forwarders_;
    std::vector<Forwarder*> queue_;
};
