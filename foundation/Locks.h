#pragma once

// Locks behind abstract interfaces so that objects shared between threads do not depend on
// the platform's primitives. None of these may be taken on the audio thread.
class ILock {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~ILock() = default;

    // Holds the lock for its scope. A null lock is accepted and makes this a no-op, so
    // callers with an optional lock need no branch.
    class ScopedLock {
    public:
        explicit ScopedLock(ILock* lock) : lock_(lock) {
            if (lock_ != nullptr) lock_->lock();
        }
        explicit ScopedLock(ILock& lock) : ScopedLock(&lock) {}
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        ~ScopedLock() {
            if (lock_ != nullptr) lock_->unlock();
        }

    private:
        ILock* lock_;
    };
};

// A source of display data whose readers bracket each access with lock / unlock.
class ILockedSource {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~ILockedSource() = default;
};

// A re-entrant lock: the thread that holds it may enter again and must leave as often.
class CriticalSection : public ILock {
public:
    void lock() override { enter(); }
    void unlock() override { leave(); }
    ~CriticalSection() override = default;
    virtual void enter() = 0;
    virtual void leave() = 0;

    // The platform's implementation; the caller owns the result.
    static CriticalSection* create();
};

// Base of objects that are locked from several threads; owns its critical section.
class LockedObject : public ILock {
public:
    LockedObject();
    LockedObject(const LockedObject&) = delete;
    LockedObject& operator=(const LockedObject&) = delete;
    ~LockedObject() override;

    void lock() override;
    void unlock() override;

private:
    CriticalSection* section_;
};
