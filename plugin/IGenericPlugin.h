#pragma once

#include <cstdint>
#include <string>

#include "foundation/Locks.h"

class IAudioSource;
class ILevelSource;

// Interfaces through which the editor and the instance list see a plug-in object. They are
// kept apart from GenericPlugin so that code which only names instances (the instance list,
// the editor's instance menu) does not depend on the whole framework.

// The host's view of the track an instance sits on.
class ITrackContext {
public:
    struct Location {
        const std::int32_t* indices; // null when there is none
        std::int32_t count;
        std::int32_t trackPosition;
    };

    virtual ~ITrackContext() = default;
    virtual std::int32_t getColour() const = 0;
    virtual void getLocation(Location& out) const = 0;
    virtual std::string getTrackName() const = 0;
    virtual std::string getProjectName() const = 0;
};

// What the editor attaches to the plug-in object; the part of the editor's listener that
// identifies it in pollDisplayData.
class IGenericPluginListener {
public:
    virtual ~IGenericPluginListener() = default;
};

class IGenericPluginVersion {
public:
    virtual ~IGenericPluginVersion() = default;
    virtual std::int32_t getInterfaceVersion() const = 0;
    // The maker's name, a blank, the product name and the major-version suffix.
    virtual std::string getFullProductName() = 0;
    // Has no caller; answers null.
    virtual void* getVersionReserved() const = 0;
};

// The instance part: what the instance list and the instance menu need.
class IGenericPluginInstance : public IGenericPluginVersion {
public:
    virtual std::int32_t getChannelLayout() const = 0;
    // Takes an id from the instance list on first use.
    virtual std::int32_t getInstanceId() = 0;
    // The four code characters packed big-endian (first character in the top byte).
    virtual std::int32_t getPluginCode() const = 0;
    virtual std::string getInstanceName() const = 0;
    virtual std::int32_t getChangeCount() const = 0;
};

class IGenericPlugin : public IGenericPluginInstance {
public:
    virtual const ITrackContext* getTrackContext() const = 0;
    // The track's name when the instance follows the track and the host gave one, else the
    // instance name.
    virtual std::string getDisplayName() const = 0;
    // False for -1 and for an instance that has no id yet.
    virtual bool isInstanceId(std::int32_t id) const = 0;
    // An empty text means: follow the track.
    virtual void setInstanceName(const std::string& text) = 0;
    // Has no caller; does nothing.
    virtual void instanceReserved() = 0;
    virtual std::int32_t getPerTrackIndex() const = 0;
    virtual const std::int64_t* getPlayStamps() const = 0;
    virtual void setPerTrackIndex(std::int32_t index) = 0;
    // The editor's timer asks for fresh display data; only the attached listener's own part
    // is served.
    virtual void pollDisplayData(IGenericPluginListener* listener) = 0;

    // The display proxies the editor's meters and analyser read (UI thread).
    virtual std::int32_t getNumAudioSources() const = 0;
    virtual std::int32_t getNumLevelSourcesPerChannel() const = 0;
    virtual std::int32_t getNumExtraLevelSources() const = 0;
    // Null outside the list.
    virtual IAudioSource* getAudioSource(std::int32_t index) const = 0;
    virtual IAudioSource* getAudioSourceAt(std::int32_t index) const = 0;
    // Level source `index` of a channel; null for a channel the current layout does not have.
    virtual ILevelSource* getLevelSource(std::int32_t channel, std::int32_t index) const = 0;
    // By position in the whole list; null outside it.
    virtual ILevelSource* getLevelSourceByIndex(std::int32_t index) const = 0;
};

// The list of the plug-in objects of a library (or of every library of the maker, when the
// identity asks to share it). Callers that need several steps to be atomic bracket them with
// lock / unlock, which the owning thread may nest.
class IGenericPluginInstanceList : public ILock {
public:
    ~IGenericPluginInstanceList() override = default;
    // Inserts at the front, where a new instance with its still empty name belongs.
    virtual void addInstance(IGenericPlugin* instance) = 0;
    // The instance whose name equals `name` in name order, or null.
    virtual IGenericPlugin* findInstance(const std::string& name) = 0;
    // Without locking: callers that iterate hold the lock.
    virtual IGenericPlugin* getInstance(int index) const = 0;
    virtual int getNumInstances() const = 0;
    virtual int newInstanceId() = 0;
    // False when a live instance has the id; otherwise later ids start above it.
    virtual bool claimInstanceId(int id) = 0;
    // Whoever changes an instance's name calls this afterwards.
    virtual void sortInstances() = 0;
    // Removes every occurrence. Removing the last instance deletes the list; for a published
    // list the handle of the library that pinned itself is answered, for the caller to release
    // with releaseModuleHandle. Otherwise null.
    virtual void* removeInstance(IGenericPlugin* instance) = 0;
};
