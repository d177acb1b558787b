/*
 * Tests how an updated object merges change notifications: a raised pending record fires its event
 * at once unless update guards are held, and then waits until the last guard is released to fire
 * once in registration order. ThreeEvents logs every firing, so each test compares that log with
 * the expected sequence. Raises made during an update, overrides of update and queued forwarders
 * on an event forwarder list are covered too.
 */
#include "foundation/UpdatedObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// An updated object with three events, registered in the order A, B, C. Each event logs
// its name when it fires and may run an extra action once.
class ThreeEvents : public UpdatedObject {
public:
    // The handler moves its action out and clears the slot before calling it, so an action that
    // raises its own event does not run a second time.
    ThreeEvents() {
        for (int i = 0; i < 3; ++i) {
            const std::string name(1, static_cast<char>('A' + i));
            events[i].addHandlerFunc([this, name, i](void* sender) {
                log.push_back(name);
                senders.push_back(sender);
                if (actions[i]) {
                    auto action = std::move(actions[i]);
                    actions[i] = nullptr;
                    action();
                }
            });
        }
    }
    void raise(int i) { records[i].raise(); }

    NotifyEvent events[3];
    // Records are built in array order, which is the registration order an update fires them in;
    // each hands the object to its handler as sender.
    PendingEvent records[3] = {{this, &events[0], this}, {this, &events[1], this}, {this, &events[2], this}};
    std::function<void()> actions[3];
    Log log;
    std::vector<void*> senders;
};

TEST(UpdatedObjectUpdates, WithoutGuardAChangeFiresAtOnce) {
    ThreeEvents object;
    object.raise(1);
    EXPECT_EQ(object.log, Log{"B"});
    // The handler receives the object as sender, and firing clears the record's pending flag.
    EXPECT_EQ(object.senders, std::vector<void*>{&object});
    EXPECT_EQ(object.state(), UpdatedObject::Idle);
    EXPECT_FALSE(object.records[1].isPending());
}

TEST(UpdatedObjectUpdates, GuardsMergeNotifications) {
    struct Case {
        const char* what;
        std::vector<int> raised;
        Log expected;
    };
    const Case cases[] = {
        {"three events fire once each in registration order", {2, 0, 1}, {"A", "B", "C"}},
        {"an event raised twice fires once", {1, 1}, {"B"}},
        {"nothing raised, nothing fires", {}, {}},
    };
    for (const auto& c : cases) {
        ThreeEvents object;
        {
            UpdatedObject::UpdateGuard outer(object);
            {
                // A guard may be taken from a reference or a pointer; each adds one to the lock
                // count.
                UpdatedObject::UpdateGuard inner(&object);
                for (int i : c.raised) object.raise(i);
                EXPECT_EQ(object.lockCount(), 2);
            }
            // Releasing the inner guard leaves one lock, so no update runs; the state is pending
            // only if something was raised.
            EXPECT_TRUE(object.log.empty()) << c.what << ": an inner release does not update";
            EXPECT_EQ(object.state(), c.raised.empty() ? UpdatedObject::Idle : UpdatedObject::UpdatePending);
        }
        EXPECT_EQ(object.log, c.expected) << c.what;
        EXPECT_EQ(object.state(), UpdatedObject::Idle);
        EXPECT_EQ(object.lockCount(), 0);
    }
}

TEST(UpdatedObjectUpdates, HeapGuards) {
    ThreeEvents object;
    auto held = std::make_unique<UpdatedObject::UpdateGuard>(object);
    object.raise(0);
    EXPECT_TRUE(object.log.empty());
    // Deleting the held guard nulls the pointer and, as the last lock, fires the waiting record; a
    // second call on null does nothing.
    UpdatedObject::UpdateGuard::deleteHeld(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(object.log, Log{"A"});
    UpdatedObject::UpdateGuard::deleteHeld(held); // null: nothing
    EXPECT_EQ(object.lockCount(), 0);
}

TEST(UpdatedObjectUpdates, RaisesDuringTheUpdate) {
    struct Case {
        const char* what;
        int actor;
        int raisedByActor;
        Log firstUpdate;
        bool stillPending;
    };
    // In the last case C's handler raises A after A's turn in this update has passed, so A stays
    // pending until changed runs another update.
    const Case cases[] = {
        {"an event raised from its own handler is absorbed", 1, 1, {"B"}, false},
        {"a later record fires in the same update", 0, 2, {"A", "C"}, false},
        {"an earlier record waits for the next update", 2, 0, {"C"}, true},
    };
    for (const auto& c : cases) {
        ThreeEvents object;
        object.actions[c.actor] = [&object, &c] { object.raise(c.raisedByActor); };
        object.raise(c.actor);
        EXPECT_EQ(object.log, c.firstUpdate) << c.what;
        EXPECT_EQ(object.state(), UpdatedObject::Idle) << c.what;
        EXPECT_EQ(object.records[c.raisedByActor].isPending(), c.stillPending) << c.what;
        if (c.stillPending) {
            object.log.clear();
            // Without a guard changed updates at once, firing the record left over.
            object.changed();
            EXPECT_EQ(object.log, Log{std::string(1, static_cast<char>('A' + c.raisedByActor))}) << c.what;
        }
    }
}

// An override fires the records first, then does its own work.
class WithOwnUpdate : public ThreeEvents {
protected:
    void update() override {
        UpdatedObject::update();
        log.push_back("own");
    }
};

TEST(UpdatedObjectUpdates, OverridesRunAfterTheRecords) {
    WithOwnUpdate object;
    {
        UpdatedObject::UpdateGuard guard(object);
        object.raise(2);
        object.raise(0);
    }
    EXPECT_EQ(object.log, (Log{"A", "C", "own"}));
    object.log.clear();
    // With nothing pending the update still runs, so only the override's own entry is logged.
    object.changed();
    EXPECT_EQ(object.log, Log{"own"});
}

class RecordingTarget : public EventForwarderList::Target {
public:
    explicit RecordingTarget(std::vector<std::uint64_t>* log) : log_(log) {}
    void forward(std::uint64_t argument) override { log_->push_back(argument); }

private:
    std::vector<std::uint64_t>* log_;
};

TEST(EventForwarders, QueuedForwardersFireOnceInQueueOrder) {
    std::vector<std::uint64_t> log;
    RecordingTarget target(&log);
    EventForwarderList list;
    auto* first = list.addForwarder(new EventForwarderList::Forwarder(&target, 1));
    auto* second = list.addForwarder(new EventForwarderList::Forwarder(&target, 2));
    {
        UpdatedObject::UpdateGuard guard(list);
        // Queueing a forwarder again keeps one entry, and the order of first queueing sets the
        // firing order, giving 2 then 1.
        list.queue(second);
        list.queue(first);
        list.queue(second);
        EXPECT_TRUE(first->isQueued());
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_FALSE(first->isQueued());
    EXPECT_FALSE(second->isQueued());
    list.queue(first); // without a guard: at once
    EXPECT_EQ(log, (std::vector<std::uint64_t>{2, 1, 1}));
}

} // namespace
