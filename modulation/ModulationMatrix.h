#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Environment.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"
#include "modulation/ModulationMatrixLayout.h"

class ModulationMatrix;

// What the processor's graph asks of a modulation matrix.
class AbstractModulationMatrix {
public:
    // The producer whose block is the target's modulated value for the current chunk.
    virtual wave::Producer* getTargetProducer(std::int32_t target) = 0;
    // Stores a source's producer in one row of the source table; row 0 fills every row, another
    // row changes only itself. A null producer marks the source absent.
    virtual void setSource(std::int32_t source, wave::Producer* producer, std::int32_t row) = 0;
    virtual ~AbstractModulationMatrix() = default;
};

// The record of one slot in the matrix. Its operations run where processor parameter values
// are applied (the audio thread, between chunks) and never allocate: every target's list has
// room for all slots from construction.
class ModulationConnection {
public:
    enum State : std::int32_t { Inactive = 0, Summed = 1, Deferred = 2 };
    enum UpdateFlags : std::int32_t { Keep = 1, Amount = 2, Refresh = 4 };

    // Each does nothing when the value is unchanged.
    void setBypassed(bool on);
    void setInverted(bool on);
    void setSource(std::int32_t newSource);
    void setTarget(std::int32_t newTarget);

    // Recomputes the state (loop check unless Keep) and, when asked or when the slot just
    // became active, the amount.
    void updateState(std::int32_t flags);
    // The slot's factor on its target (negated when inverted) becomes its level target's depth;
    // the slots that modulate this slot's level follow, as their factor depends on that depth.
    void updateAmount();
    // Gives every other inactive slot that has a source or a target a fresh state: removing one
    // end of a loop re-enables the slot it blocked.
    void recheckInactiveSlots();

    std::int32_t slot = 0;
    bool bypassed = false;
    bool inverted = false;
    std::int32_t levelTarget = 0;
    ModulationMatrix* matrix = nullptr;
    std::int32_t source = -1;
    std::int32_t state = Inactive;
    std::int32_t target = -1;
};

// The audio-side modulation matrix of one processor: for every target of its layout a producer
// whose block is the target's base value (ramped) plus, for every active slot aimed at it, the
// slot's source block times the slot's amount, clamped to the target's range. Slot amounts are
// targets themselves (the slot-level targets), so slots can modulate other slots' levels.
//
// Threads: built and deleted on the main thread; everything else on the audio thread between
// or inside chunks. No lock: parameter values reach the records only between chunks.
class ModulationMatrix : public AbstractModulationMatrix, public wave::Component {
public:
    // Told after a target's base or depth changed (main or audio thread, between chunks).
    class SecondaryTarget {
    public:
        virtual void targetChanged() = 0;
        virtual ~SecondaryTarget() = default;
    };

    class Target {
    public:
        Target(ModulationMatrix* owner, std::int32_t targetIndex);
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;
        virtual ~Target();

        // The factor of a source on this target: the override of the source's kind, else the
        // default factor, times the depth; the depth alone without a descriptor.
        virtual float sourceFactor(std::int32_t source) const;

        // The base (DSP units, before depth): the base ramp moves to value x depth with an
        // automatic ramp time, then the secondary target is told.
        void setBase(float value);
        // Clamp range, ramp limits, span and period from the depth.
        void updateRange();
        // Recomputes the flags below from the connections' states; called whenever a
        // connection's state changes or it joins or leaves this target.
        void refreshConnectionFlags();
        bool hasSummedConnection() const { return summedConnection; }

        // First what the producer of an unmodulated target reads every block (its base, pulled
        // through the forwarder, and the flag that says it is unmodulated), so that such a pull
        // touches as few cache lines as possible.
        FloatParameterForwarder baseForwarder;
        // Set while at least one connection is summed: the producer reads this flag instead
        // of walking the connections of every target it computes.
        bool summedConnection = false;
        // Set while none of the connections is deferred; the output is clamped only then.
        bool noDeferredConnection = true;
        FloatParameter baseRamp;
        std::vector<ModulationConnection*> connections;
        float period = 0.0f;
        const ModulationTargetDescriptor* descriptor = nullptr;
        ModulationConnection* owningConnection = nullptr;
        float upperClamp = 1.0f;
        float lowerClamp = 0.0f;
        std::int32_t index;
        std::int32_t kind = ModulationTargetDescriptor::Parameter;
        ModulationMatrix* matrix;
        float maximum = 1.0f;
        float minimum = 0.0f;
        float depth = 1.0f;
        float span = 1.0f;
        SecondaryTarget* secondaryTarget = nullptr;
        float base = 0.0f;
        std::int32_t row = 0;
    };

    // The loop check and every slot edit go through a controller: over the matrix's records
    // (InternalController) or over the slot parameters. Operations built only from the virtual
    // ones (copy, swap, sort, clear) work with both. One controller belongs to one thread at a
    // time: the loop check keeps its visited set in the controller.
    class Controller {
    public:
        explicit Controller(const ModulationMatrixLayout& layout);
        Controller(const Controller&) = delete;
        Controller& operator=(const Controller&) = delete;
        virtual ~Controller();

        virtual void beginUpdate() {}
        // A slot that can be given a new connection, -1 when none.
        virtual std::int32_t findFreeSlot();
        virtual void endUpdate() {}
        // The slot's level in DSP units.
        virtual float getAmount(std::int32_t slot) = 0;
        virtual std::int32_t getSource(std::int32_t slot) = 0;
        virtual std::int32_t getTarget(std::int32_t slot) = 0;
        // The queries clear `out`, then append slot indices.
        virtual void getSlotsWithSourceIn(std::int32_t first, std::int32_t count, std::vector<std::int32_t>& out);
        virtual void getSlotsWithSource(std::int32_t source, std::vector<std::int32_t>& out);
        // -1 for either kind matches any; only slots with a source and a target.
        virtual void getSlotsBySourceKindAndTargetKind(std::int32_t sourceKind, std::int32_t targetKind,
                                                       std::vector<std::int32_t>& out);
        virtual void getSlotsTargetingAny(const std::vector<std::int32_t>& targets, std::vector<std::int32_t>& out);
        virtual void getSlotsWithTargetIn(std::int32_t first, std::int32_t count, std::vector<std::int32_t>& out);
        virtual void getSlotsWithTarget(std::int32_t target, std::vector<std::int32_t>& out);
        virtual bool isBypassed(std::int32_t slot) = 0;
        virtual bool isInverted(std::int32_t slot) = 0;
        virtual void setBypassed(std::int32_t slot, bool on) = 0;
        virtual void setInverted(std::int32_t slot, bool on) = 0;
        virtual void setAmount(std::int32_t slot, float amount) = 0;
        virtual void setSource(std::int32_t slot, std::int32_t source) = 0;
        virtual void setTarget(std::int32_t slot, std::int32_t target) = 0;
        // Marks a target the checked slot depends on and visits the slots aimed at it.
        virtual void markVisited(std::int32_t target);

        // A slot runs when it has a source and a target, is not bypassed and does not modulate
        // anything its own signal is computed from.
        bool isSlotActive(std::int32_t slot);
        void visitSlot(std::int32_t slot);
        bool markOnce(std::int32_t target);
        void copySlot(std::int32_t from, std::int32_t to);
        // Swaps the contents of two slots; modulations of either slot's level follow the content.
        void swapSlots(std::int32_t a, std::int32_t b);
        // Orders slots 0..count-1 by source, then target (none last), keeping equal keys in
        // order; `selection` (may be null) follows its slot.
        void sortSlots(std::int32_t count, std::int32_t* selection);
        // Clears a slot and, through their levels, every slot that modulates it, collecting them
        // (when `collected` is given) in the order they were cleared.
        void clearSlotChain(std::int32_t slot, std::vector<std::int32_t>* collected);
        void clearSlotsTargeting(std::int32_t target, std::vector<std::int32_t>* collected);

        // The default slot level in DSP units.
        Property<float> defaultAmount{nullptr, 0.5f};
        const ModulationMatrixLayout& layout;

    protected:
        std::int32_t slotCount() const { return layout.numSlots; }

        std::vector<std::int32_t> visitedPosition;
        std::vector<std::int32_t> visited;
    };

    // Per-target producer of parameter targets: base plus modulation, clamped.
    class GlobalModulationProducer : public wave::Source {
    public:
        GlobalModulationProducer(ModulationMatrix* owner, std::int32_t targetIndex, std::int32_t offset);
        void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
        virtual bool clampsOutput() const;

        ModulationMatrix* matrix;
        std::int32_t target;
        std::int32_t rowOffset;
    };

    // Per-target producer of audio targets: the modulation sum alone, never clamped.
    class GlobalAudioProducer : public wave::Source {
    public:
        GlobalAudioProducer(ModulationMatrix* owner, std::int32_t targetIndex, std::int32_t offset);
        void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

        ModulationMatrix* matrix;
        std::int32_t target;
        std::int32_t rowOffset;
    };

    ModulationMatrix(wave::Environment* environment, const ModulationMatrixLayout& layout);
    ModulationMatrix(const ModulationMatrix&) = delete;
    ModulationMatrix& operator=(const ModulationMatrix&) = delete;
    ~ModulationMatrix() override;

    wave::Producer* getTargetProducer(std::int32_t target) override;
    void setSource(std::int32_t source, wave::Producer* producer, std::int32_t row) override;

    std::int32_t getNumTargets() const { return static_cast<std::int32_t>(targets.size()); }
    std::int32_t getNumSlots() const { return static_cast<std::int32_t>(connections.size()); }
    std::int32_t getNumSources() const { return numSources; }
    Target& getTarget(std::int32_t target) { return *targets[static_cast<std::size_t>(target)]; }
    ModulationConnection& getConnection(std::int32_t slot) { return connections[static_cast<std::size_t>(slot)]; }
    Controller& getInternalController();
    bool isSourcePresent(std::int32_t source) const;
    // Slot record operations of the slot parameters; set level is the slot-level target's base.
    void setSlotLevel(std::int32_t slot, float level);

    wave::Environment* environment;
    const ModulationMatrixLayout& layout;

private:
    friend class ModulationConnection;
    friend class InternalController;

    std::unique_ptr<Controller> internalController;
    std::vector<std::unique_ptr<wave::Producer>> producers;
    std::vector<wave::Producer*> sourceTable;
    std::vector<ModulationConnection> connections;
    std::vector<std::int32_t> sourcePresent;
    std::vector<std::unique_ptr<Target>> targets;
    std::int32_t numSources;
    std::int32_t numRows;
};

// The controller over the matrix's own records; the matrix runs its loop check through it on
// the audio thread.
class InternalController : public ModulationMatrix::Controller {
public:
    explicit InternalController(ModulationMatrix* matrix);

    float getAmount(std::int32_t slot) override;
    std::int32_t getSource(std::int32_t slot) override;
    std::int32_t getTarget(std::int32_t slot) override;
    // In the order of each target's connection list (attachment order), not slot order.
    void getSlotsTargetingAny(const std::vector<std::int32_t>& targets, std::vector<std::int32_t>& out) override;
    void getSlotsWithTarget(std::int32_t target, std::vector<std::int32_t>& out) override;
    bool isBypassed(std::int32_t slot) override;
    bool isInverted(std::int32_t slot) override;
    void setBypassed(std::int32_t slot, bool on) override;
    void setInverted(std::int32_t slot, bool on) override;
    void setAmount(std::int32_t slot, float amount) override;
    void setSource(std::int32_t slot, std::int32_t source) override;
    void setTarget(std::int32_t slot, std::int32_t target) override;
    void markVisited(std::int32_t target) override;

    ModulationMatrix* matrix;
};
