#pragma once

#include <string>
#include <vector>

#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"

class AbstractPluginParameter;

// Everything that registers parameters and hears of their changes: parameter sets (which forward
// to their own owner) and, at the top, the plug-in and processor objects.
class GenericParameterOwner {
public:
    virtual ~GenericParameterOwner() = default;
    // Starts a group of changes; owners may defer notifications until the matching endUpdate.
    virtual void beginUpdate() = 0;
    // Hands over an object that the owner keeps and deletes.
    virtual void addListener(ManagedObject* object) = 0;
    // Ends a group; brackets nest.
    virtual void endUpdate() = 0;
    virtual int getNumParameters() const = 0;
    // The parameter at a global index (a set answers for its local index); null outside.
    virtual AbstractPluginParameter* getParameter(int index) const = 0;
    virtual int getGroupIndex() const = 0;
    virtual std::string getName() const = 0;
    // Runs on the thread that called setValue.
    virtual void parameterChanged(int index, float value, int flags) = 0;
    // Answers the global index of the parameter.
    virtual int registerParameter(AbstractPluginParameter* parameter) = 0;
    virtual void addParameterAlias(AbstractPluginParameter* parameter, const std::string& alias) = 0;
    virtual int registerGroup(const std::string& name) = 0;
};

// An owner that keeps the objects handed to addListener and deletes them, in list order, when it is
// destroyed.
class GenericParameterResponder : public GenericParameterOwner {
public:
    GenericParameterResponder() = default;
    GenericParameterResponder(const GenericParameterResponder&) = delete;
    GenericParameterResponder& operator=(const GenericParameterResponder&) = delete;
    ~GenericParameterResponder() override;

    void addListener(ManagedObject* object) override;

    std::vector<ManagedObject*> listeners;
    // Deferred-update object; the processor holds its guard while it applies queued changes.
    EventForwarderList eventForwarder;
};
