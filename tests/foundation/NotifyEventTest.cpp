/*
 * Tests NotifyEvent's call order, removal, handler ownership, and its behaviour when handlers
 * change or delete the event while it fires. A notify calls the primary handler first, then the
 * listed handlers from the most recently added back to the first. Member-function handlers are
 * removed by a key naming object and method, while function handlers stay. Harness pairs an event
 * with named Listener objects; an action set per case lets a handler add, remove, replace or
 * re-fire during a notify.
 */
#include "foundation/NotifyEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A named listener; its handler is a member-function handler, so removal keys can name it.
// What it does besides logging is given per notify round.
struct Listener {
    std::string name;
    Log* log;
    std::function<void()> action;
    void on(void* /*sender*/) {
        log->push_back(name);
        if (action) {
            auto run = action; // the action may replace itself
            run();
        }
    }
};

// Counts its deletion; matches any key whose object is its tag.
class TrackedHandler : public NotifyEvent::Handler {
public:
    TrackedHandler(std::string name, Log* log, int* deletions, const void* tag = nullptr)
        : name_(std::move(name)), log_(log), deletions_(deletions), tag_(tag) {}
    // Counts each deletion in the shared counter, so the test can tell exactly when the event
    // frees a handler.
    ~TrackedHandler() override { ++*deletions_; }
    void invoke(void*) override { log_->push_back(name_); }
    // Untagged handlers never match, so only one built with &tag is removed by a key whose object
    // is &tag.
    bool matches(const NotifyEvent::RemovalKey& key) const override {
        return tag_ != nullptr && key.object == tag_;
    }

private:
    std::string name_;
    Log* log_;
    int* deletions_;
    const void* tag_;
};

// An event with named listeners.
struct Harness {
    // Creates each named listener once and keeps it in the map, so a repeated name yields the same
    // address and a removal key built from it matches the earlier add.
    Listener* listener(const std::string& name) {
        auto& slot = listeners_[name];
        if (!slot) slot = std::make_unique<Listener>(Listener{name, &log_, {}});
        return slot.get();
    }
    void add(const std::string& name) { event_.addHandler(listener(name), &Listener::on); }
    void remove(const std::string& name) { event_.removeHandler(listener(name), &Listener::on); }
    // Clears the log first so the result holds only this notify's calls; the harness itself is the
    // sender.
    Log fire() {
        log_.clear();
        event_.notify(this);
        return log_;
    }

    Log log_;
    std::map<std::string, std::unique_ptr<Listener>> listeners_;
    NotifyEvent event_; // destroyed first: its handlers point at the listeners
};

class NotifyEventOrder : public ::testing::Test, public Harness {};

TEST_F(NotifyEventOrder, NoHandlersDoesNothing) {
    EXPECT_FALSE(event_.hasHandlers());
    EXPECT_EQ(fire(), Log{});
    // Removing a handler that was never added does nothing on an empty event.
    remove("A");
    EXPECT_EQ(fire(), Log{});
}

TEST_F(NotifyEventOrder, PrimaryFirstThenListedFromLastToFirst) {
    add("A");
    add("B");
    add("C");
    event_.setHandler(listener("P"), &Listener::on);
    // Primary P runs first, then C, B, A: the listed handlers run newest first.
    EXPECT_EQ(fire(), (Log{"P", "C", "B", "A"}));

    void* seen = nullptr;
    event_.addHandlerFunc([&seen](void* sender) { seen = sender; });
    fire();
    // Function handlers receive the same sender pointer that notify was given.
    EXPECT_EQ(seen, static_cast<Harness*>(this));
}

TEST_F(NotifyEventOrder, RemovalKeys) {
    struct Case {
        const char* what;
        std::vector<std::string> added;
        bool primaryIsA;
        std::string removed;
        Log expected;
    };
    const Case cases[] = {
        {"only the later of two matches goes", {"A", "B", "A"}, false, "A", {"B", "A"}},
        {"no match changes nothing", {"A", "B"}, false, "X", {"B", "A"}},
        {"middle one", {"A", "B", "C"}, false, "B", {"C", "A"}},
        {"primary is never examined", {"B"}, true, "A", {"A", "B"}},
    };
    for (const auto& c : cases) {
        NotifyEvent event;
        Log log;
        std::map<std::string, Listener> named;
        auto get = [&](const std::string& name) -> Listener* {
            auto [it, inserted] = named.try_emplace(name, Listener{name, &log, {}});
            return &it->second;
        };
        if (c.primaryIsA) event.setHandler(get("A"), &Listener::on);
        // The names are added in the listed order, so the expected log reads them backwards.
        for (const auto& name : c.added) event.addHandler(get(name), &Listener::on);
        // Only one match is removed, the most recently added, and only listed handlers are
        // examined, never the primary.
        event.removeHandler(get(c.removed), &Listener::on);
        event.notify(nullptr);
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

TEST_F(NotifyEventOrder, FunctionHandlersAreNeverRemoved) {
    int calls = 0;
    event_.addHandlerFunc([&calls](void*) { ++calls; });
    add("A");
    remove("A");
    remove("A");
    // Removing A twice and a key with a null object leave the function handler in place.
    event_.removeHandler(NotifyEvent::RemovalKey{nullptr, &typeid(int), nullptr});
    fire();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(event_.handlerCount(), 1u);
}

TEST(NotifyEventOwnership, HandlersAreDeletedWhenReplacedRemovedOrWithTheEvent) {
    Log log;
    int deletions = 0;
    int tag = 0;
    {
        NotifyEvent event;
        // Deletion tally: P1 when replaced, A when removed, P2 when the primary is set to null,
        // then P3 and B with the event, giving 5.
        event.setHandler(new TrackedHandler("P1", &log, &deletions));
        event.setHandler(new TrackedHandler("P2", &log, &deletions));
        EXPECT_EQ(deletions, 1) << "the first primary handler goes when the second is set";
        event.addHandler(new TrackedHandler("A", &log, &deletions, &tag));
        event.addHandler(new TrackedHandler("B", &log, &deletions));
        // Only A carries &tag, so only A matches and is deleted, while B stays listed.
        event.removeHandler(NotifyEvent::RemovalKey{&tag, &typeid(int), nullptr});
        EXPECT_EQ(deletions, 2);
        event.notify(nullptr);
        EXPECT_EQ(log, (Log{"P2", "B"}));
        // A null primary deletes the current one and leaves the event without a primary.
        event.setHandler(nullptr);
        EXPECT_EQ(deletions, 3);
        event.setHandler(new TrackedHandler("P3", &log, &deletions));
    }
    EXPECT_EQ(deletions, 5) << "the event deletes its primary and its listed handlers";
}

// Handlers that change the event while it fires. Each case sets up listeners A, B, C (added
// in that order, so called C, B, A) and a primary P, gives one of them an action for the
// first notify, and checks the calls of two notifies.
TEST(NotifyEventChanges, ChangesDuringNotify) {
    struct Case {
        const char* what;
        const char* actor;
        std::function<void(Harness&)> action;
        Log first;
        Log second;
    };
    const Case cases[] = {
        {"a listed handler adds one: called first by the next notify",
         "B",
         [](Harness& t) { t.add("D"); },
         {"P", "C", "B", "A"},
         {"P", "D", "C", "B", "A"}},
        {"a listed handler removes itself",
         "B",
         [](Harness& t) { t.remove("B"); },
         {"P", "C", "B", "A"},
         {"P", "C", "A"}},
        {"the first called removes the last: it is not called",
         "C",
         [](Harness& t) { t.remove("A"); },
         {"P", "C", "B"},
         {"P", "C", "B"}},
        {"the last called removes one already called",
         "A",
         [](Harness& t) { t.remove("C"); },
         {"P", "C", "B", "A"},
         {"P", "B", "A"}},
        {"one removes all others",
         "B",
         [](Harness& t) {
             // B runs after C, so removing C shows only in the next notify, while A, not yet
             // called, is already skipped in this one.
             t.remove("A");
             t.remove("C");
         },
         {"P", "C", "B"},
         {"P", "B"}},
        {"removes itself and adds one",
         "B",
         [](Harness& t) {
             // The removal shows in later notifies; E, the newest, then runs first among the
             // listed handlers.
             t.remove("B");
             t.add("E");
         },
         {"P", "C", "B", "A"},
         {"P", "E", "C", "A"}},
        {"the primary adds one: called by the same notify",
         "P",
         [](Harness& t) { t.add("D"); },
         {"P", "D", "C", "B", "A"},
         {"P", "D", "C", "B", "A"}},
        {"the primary replaces itself",
         "P",
         [](Harness& t) { t.event_.setHandler(t.listener("Q"), &Listener::on); },
         {"P", "C", "B", "A"},
         {"Q", "C", "B", "A"}},
        {"a listed handler fires the event again",
         "B",
         [](Harness& t) {
             // Clearing its own action stops the inner notify from re-firing again; that inner
             // notify logs P C B A, then the outer one resumes with A, so A appears twice.
             t.listener("B")->action = nullptr;
             t.event_.notify(&t);
         },
         {"P", "C", "B", "P", "C", "B", "A", "A"},
         {"P", "C", "B", "A"}},
    };
    for (const auto& c : cases) {
        Harness h;
        // The primary runs before any listed handler, so a handler it adds is called by that same
        // notify, while one added by a listed handler waits for the next.
        h.event_.setHandler(h.listener("P"), &Listener::on);
        h.add("A");
        h.add("B");
        h.add("C");
        bool done = false;
        auto action = c.action;
        // The wrapper runs the case's action only at the actor's first call; done lives in the
        // loop, so every case starts fresh.
        h.listener(c.actor)->action = [&h, &done, action]() {
            if (done) return;
            done = true;
            action(h);
        };
        // The first log covers the notify in which the action runs; the second shows the event's
        // state afterwards.
        EXPECT_EQ(h.fire(), c.first) << c.what;
        EXPECT_EQ(h.fire(), c.second) << c.what;
    }
}

} // namespace

namespace {

// An owner that deletes itself, and with it its event, from inside one of the event's handlers
// (a button whose click closes the panel that holds it). The notify in progress must stop
// without touching the freed event, also when the event was fired from inside its own handler.
TEST(NotifyEventChanges, HandlerDestroysTheEvent) {
    struct Case {
        const char* what;
        bool fromPrimary;
        bool nested;
    };
    const Case cases[] = {
        {"primary handler deletes", true, false},
        {"listed handler deletes", false, false},
        {"listed handler deletes inside a nested notify", false, true},
    };
    for (const auto& c : cases) {
        Log log;
        // Heap-allocated so a handler can delete it; captured by reference so the deleter can null
        // it for the check after notify.
        auto* event = new NotifyEvent;
        int depth = 0;
        auto deleter = [&log, &event, &depth, c](void*) {
            log.push_back("deleter");
            // In the nested case the first call re-fires the event, and the deleter's second call,
            // inside that inner notify, deletes it.
            if (c.nested && depth++ == 0) {
                event->notify(nullptr);
                return;
            }
            delete event;
            event = nullptr;
        };
        auto later = [&log](void*) { log.push_back("later"); };
        // As primary, the deleter must stop the later listed handler from running; when listed, it
        // is added last so it runs first, before later.
        if (c.fromPrimary) {
            event->setHandlerFunc(deleter);
            event->addHandlerFunc(later);
        } else {
            event->addHandlerFunc(later);
            event->addHandlerFunc(deleter);
        }
        event->notify(nullptr);
        EXPECT_EQ(event, nullptr) << c.what;
        // In the nested case the deleter logs once in each notify, and later never runs after the
        // deletion.
        const Log expected = c.nested ? Log{"deleter", "deleter"} : Log{"deleter"};
        EXPECT_EQ(log, expected) << c.what;
    }
}

} // namespace
