/*
 * Keeps the plug-in instances of one library in a name-sorted vector guarded by a critical
 * section, and lets several libraries in one process share a single list through a small
 * shared-memory region that holds the list's address under a spin lock. getSharedInstanceList
 * either joins the published list or creates a new one, pins this library for it and publishes it.
 * removeInstance undoes this: when the last instance leaves, it clears the published address and
 * hands back the pin. findInstance bisects the vector, so sortInstances must run after names
 * change.
 */
#include "plugin/GenericPluginInstanceList.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "foundation/Module.h"
#include "foundation/SharedMemory.h"
#include "foundation/TextUtils.h"

const char* const GenericPluginInstanceList::sharedRegionName = "QuorvantaInstances2";

namespace {

// Attempts to pin this library before a new list is given up in favour of a list of its own.
constexpr int kPinAttempts = 3;

// The region is plain shared memory, so its words are only ever accessed through atomic_ref views
// built on demand.
std::atomic_ref<std::int32_t> spinWord(GenericPluginInstanceList::SharedRegion* region) {
    return std::atomic_ref<std::int32_t>(region->spinLock);
}

std::atomic_ref<std::uint64_t> addressWord(GenericPluginInstanceList::SharedRegion* region) {
    return std::atomic_ref<std::uint64_t>(region->listAddress);
}

// Spins with a compare-exchange from 0 to 1 and yields between tries. expected must be reset each
// time because a failed exchange writes the current value into it. Acquire ordering lets the
// holder see what the previous holder wrote.
void takeSpinLock(GenericPluginInstanceList::SharedRegion* region) {
    std::int32_t expected = 0;
    while (!spinWord(region).compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        std::this_thread::yield();
    }
}

// Takes the word from 1 back to 0 with release ordering, so writes made under the lock are visible
// to the next taker.
void releaseSpinLock(GenericPluginInstanceList::SharedRegion* region) {
    spinWord(region).fetch_sub(1, std::memory_order_release);
}

} // namespace

// A null instance leaves the list empty.
GenericPluginInstanceList::GenericPluginInstanceList(SharedRegion* sharedRegion, IGenericPlugin* instance)
    : sharedRegion(sharedRegion), lock_(CriticalSection::create()) {
    if (instance != nullptr) instances.push_back(instance);
}

GenericPluginInstanceList::~GenericPluginInstanceList() = default;

void GenericPluginInstanceList::lock() {
    lock_->enter();
}

void GenericPluginInstanceList::unlock() {
    lock_->leave();
}

// Byte order breaks the ties that natural order leaves, so two distinct names never compare equal
// and the sort order is total.
int GenericPluginInstanceList::compareNames(const std::string& a, const std::string& b) {
    const int natural = compareNatural(a, b);
    if (natural != 0) return natural;
    return a.compare(b);
}

void GenericPluginInstanceList::addInstance(IGenericPlugin* instance) {
    ILock::ScopedLock guard(lock_.get());
    // No re-sort happens here; sortInstances must run once the instance has a name before
    // findInstance can rely on the order.
    instances.insert(instances.begin(), instance);
}

IGenericPlugin* GenericPluginInstanceList::findInstance(const std::string& name) {
    ILock::ScopedLock guard(lock_.get());
    // lower_bound yields the first instance not before name, and the check below rejects it unless
    // the names compare equal. Example: names [a, c], searching b: found is c, and b sorts before
    // c, so the result is null.
    auto found = std::lower_bound(instances.begin(), instances.end(), name,
                                  [](IGenericPlugin* element, const std::string& wanted) {
                                      return compareNames(element->getInstanceName(), wanted) < 0;
                                  });
    if (found == instances.end() || compareNames(name, (*found)->getInstanceName()) < 0) return nullptr;
    return *found;
}

// Reads without the list's lock; an out-of-range index yields null.
IGenericPlugin* GenericPluginInstanceList::getInstance(int index) const {
    if (index < 0 || index >= static_cast<int>(instances.size())) return nullptr;
    return instances[static_cast<std::size_t>(index)];
}

int GenericPluginInstanceList::getNumInstances() const {
    return static_cast<int>(instances.size());
}

int GenericPluginInstanceList::newInstanceId() {
    ILock::ScopedLock guard(lock_.get());
    return nextId++;
}

// Refuses an id that an existing instance already reports. Otherwise it raises nextId past the id,
// so newInstanceId, which only counts up, cannot hand it out. Example: with nextId 3, claiming 7
// gives nextId 8; claiming 2 leaves it at 3.
bool GenericPluginInstanceList::claimInstanceId(int id) {
    ILock::ScopedLock guard(lock_.get());
    for (IGenericPlugin* instance : instances) {
        if (instance->isInstanceId(id)) return false;
    }
    if (id >= nextId) nextId = id + 1;
    return true;
}

void GenericPluginInstanceList::sortInstances() {
    ILock::ScopedLock guard(lock_.get());
    // stable_sort keeps instances with equal names, such as several still unnamed, in their
    // current order.
    std::stable_sort(instances.begin(), instances.end(), [](IGenericPlugin* a, IGenericPlugin* b) {
        return compareNames(a->getInstanceName(), b->getInstanceName()) < 0;
    });
}

// Deletes this list once it is empty, so the caller must not use it after removing the last
// instance. The returned handle is non-null only when the deleted list was the published one.
void* GenericPluginInstanceList::removeInstance(IGenericPlugin* instance) {
    bool empty;
    {
        ILock::ScopedLock guard(lock_.get());
        instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
        empty = instances.empty();
    }
    if (!empty) return nullptr;
    void* handle = nullptr;
    if (sharedRegion != nullptr) {
        // The spin lock comes first, then the list's lock, in the order getSharedInstanceList
        // takes them; an instance that another library added to the published list while the
        // list's lock was free keeps the list alive.
        takeSpinLock(sharedRegion);
        {
            ILock::ScopedLock guard(lock_.get());
            empty = instances.empty();
        }
        // Only the list whose address is published clears it. A list that lost the publishing
        // exchange already has a null moduleHandle, so it returns null.
        if (empty && addressWord(sharedRegion).load() == reinterpret_cast<std::uintptr_t>(this)) {
            addressWord(sharedRegion).store(0);
            handle = moduleHandle;
            moduleHandle = nullptr;
        }
        releaseSpinLock(sharedRegion);
        if (!empty) return nullptr;
    }
    delete this;
    return handle;
}

IGenericPluginInstanceList* GenericPluginInstanceList::getSharedInstanceList(IGenericPlugin* instance) {
    // Without the region, the result is a list of this library alone.
    auto* region = static_cast<SharedRegion*>(openSharedMemory(sharedRegionName, sizeof(SharedRegion)));
    if (region == nullptr) return new GenericPluginInstanceList(nullptr, instance);
    // Each pass first looks for a published list under the spin lock. Creation runs with the lock
    // released, so another library may publish in between; the compare-exchange below detects
    // that.
    for (int attempt = 0;; ++attempt) {
        takeSpinLock(region);
        const std::uint64_t published = addressWord(region).load();
        if (published != 0) {
            auto* list =
                reinterpret_cast<IGenericPluginInstanceList*>(static_cast<std::uintptr_t>(published));
            list->addInstance(instance);
            releaseSpinLock(region);
            return list;
        }
        releaseSpinLock(region);
        // With kPinAttempts 3, passes 0 to 2 try to publish. Pass 3, finding nothing published,
        // returns a list of this library alone.
        if (attempt == kPinAttempts) return new GenericPluginInstanceList(nullptr, instance);

        auto* list = new GenericPluginInstanceList(region, instance);
        void* pin = pinCurrentModule();
        if (pin != nullptr) {
            list->moduleHandle = pin;
            std::uint64_t expected = 0;
            // Publishes only if the address is still 0. The spin lock is not held here, so this
            // exchange is what stops two libraries from both publishing.
            if (addressWord(region).compare_exchange_strong(expected,
                                                            reinterpret_cast<std::uintptr_t>(list))) {
                return list;
            }
            list->moduleHandle = nullptr;
            releaseModuleHandle(pin);
        }
        // Not published: the removal deletes the list and hands back nothing.
        list->removeInstance(instance);
    }
}
