#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/Locks.h"
#include "foundation/Module.h"
#include "plugin/IGenericPlugin.h"

// The instance list of one library, or, when published in the shared region, of every library
// of the maker in the process. Instances are not owned and are kept sorted by name (natural
// order, then byte order) so that findInstance can bisect; a new instance goes to the front
// because its name is still empty.
class GenericPluginInstanceList : public IGenericPluginInstanceList {
public:
    // Layout of the 16-byte shared region: address of the published list (0 when none), a
    // spin lock (0 free, 1 held) and a reserved word.
    struct SharedRegion {
        std::uint64_t listAddress;
        std::int32_t spinLock;
        std::int32_t reserved;
    };

    // `sharedRegion` may be null (a list of this library only).
    GenericPluginInstanceList(SharedRegion* sharedRegion, IGenericPlugin* instance);
    GenericPluginInstanceList(const GenericPluginInstanceList&) = delete;
    GenericPluginInstanceList& operator=(const GenericPluginInstanceList&) = delete;

    void lock() override;
    void unlock() override;
    void addInstance(IGenericPlugin* instance) override;
    IGenericPlugin* findInstance(const std::string& name) override;
    IGenericPlugin* getInstance(int index) const override;
    int getNumInstances() const override;
    int newInstanceId() override;
    bool claimInstanceId(int id) override;
    void sortInstances() override;
    void* removeInstance(IGenericPlugin* instance) override;
    ~GenericPluginInstanceList() override;

    // Negative, zero or positive as a sorts before, with or after b.
    static int compareNames(const std::string& a, const std::string& b);

    // The list for the first plug-in object of a library whose identity shares the list: the
    // published one (with the instance added) or a new one published by this library, which
    // then stays loaded until the list is gone. Falls back to a list of this library when the
    // shared region cannot be opened or the library cannot be pinned.
    static IGenericPluginInstanceList* getSharedInstanceList(IGenericPlugin* instance);
    // The name of the shared region before the process id is appended.
    static const char* const sharedRegionName;

private:
    std::vector<IGenericPlugin*> instances;
    SharedRegion* sharedRegion;
    int nextId = 0;
    std::unique_ptr<CriticalSection> lock_;
    // The reference this library took on itself before publishing; handed back by the
    // removal of the last instance.
    void* moduleHandle = nullptr;
};
