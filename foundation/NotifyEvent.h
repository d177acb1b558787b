#pragma once

#include <cstddef>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

// One-to-many synchronous callback. The owner fires the event with a sender; the primary
// handler runs first, then the added handlers from the most recently added to the first.
// The event owns its handlers. Not thread-safe: events raised from other threads go through
// the asynchronous event queue.
class NotifyEvent {
public:
    // Names one (object, member function) pair for removeHandler.
    struct RemovalKey {
        const void* object;
        const std::type_info* memberType;
        const void* member; // points at a pointer-to-member of the type named by memberType
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        // Must touch nothing of the handler after calling its target: the target may
        // remove (and so delete) the handler that is calling it.
        virtual void invoke(void* sender) = 0;
        virtual bool matches(const RemovalKey& key) const = 0;
    };

    template <class T>
    class HandlerImpl : public Handler {
    public:
        using Member = void (T::*)(void*);
        HandlerImpl(T* object, Member member) : object_(object), member_(member) {}
        void invoke(void* sender) override {
            T* object = object_;
            Member member = member_;
            (object->*member)(sender);
        }
        bool matches(const RemovalKey& key) const override {
            return key.object == object_ && *key.memberType == typeid(Member) &&
                   *static_cast<const Member*>(key.member) == member_;
        }

    private:
        T* object_;
        Member member_;
    };

    // Same behaviour as HandlerImpl; kept as its own type for the editor class that uses it.
    template <class T>
    class HandlerImpl0 : public HandlerImpl<T> {
    public:
        using HandlerImpl<T>::HandlerImpl;
    };

    // Function-object handler: never matches a removal key, so it stays attached until the
    // event is destroyed or (as primary handler) replaced.
    template <class F>
    class HandlerImplFunc : public Handler {
    public:
        explicit HandlerImplFunc(F function) : function_(std::move(function)) {}
        void invoke(void* sender) override {
            // Copy first: the call may delete this handler.
            F function = function_;
            function(sender);
        }
        bool matches(const RemovalKey&) const override { return false; }

    private:
        F function_;
    };

    NotifyEvent() = default;
    NotifyEvent(const NotifyEvent&) = delete;
    NotifyEvent& operator=(const NotifyEvent&) = delete;
    ~NotifyEvent();

    // Replaces the primary handler; the previous one is deleted. Null clears it.
    void setHandler(Handler* handler);
    template <class T>
    void setHandler(T* object, void (T::*member)(void*)) {
        setHandler(new HandlerImpl<T>(object, member));
    }
    template <class F>
    void setHandlerFunc(F function) {
        setHandler(new HandlerImplFunc<F>(std::move(function)));
    }

    // Appends a handler; the event takes ownership.
    void addHandler(Handler* handler);
    template <class T>
    void addHandler(T* object, void (T::*member)(void*)) {
        addHandler(new HandlerImpl<T>(object, member));
    }
    template <class F>
    void addHandlerFunc(F function) {
        addHandler(new HandlerImplFunc<F>(std::move(function)));
    }

    // Removes and deletes the most recently added listed handler that matches the key.
    // The primary handler is never examined.
    void removeHandler(const RemovalKey& key);
    template <class T>
    void removeHandler(T* object, void (T::*member)(void*)) {
        using Member = void (T::*)(void*);
        Member m = member;
        removeHandler(RemovalKey{object, &typeid(Member), &m});
    }

    // The event may be destroyed by one of its handlers (for example the owner of the event
    // deletes itself in reaction); notify then returns at once without touching the event.
    void notify(void* sender);

    bool hasHandlers() const { return primary_ != nullptr || liveCount() > 0; }
    std::size_t handlerCount() const { return liveCount(); }

private:
    std::size_t liveCount() const;
    void compact();

    Handler* primary_ = nullptr;
    // A handler removed while notify runs leaves a null slot so that the positions of the
    // handlers still to be called stay put; the slots are compacted when the outermost
    // notify returns.
    std::vector<Handler*> handlers_;
    int notifyDepth_ = 0;
    bool needsCompact_ = false;
    // Set by the destructor, read by the innermost running notify, which passes it outwards.
    bool* destroyedFlag_ = nullptr;
};
