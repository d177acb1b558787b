#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/BiquadKernels.h"
#include "dsp/wave/Block.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Engine of the IIR filters: a cascade of second-order sections in double precision whose
// coefficients a subclass schedules once per block as segments, so they can change at
// sample-exact positions inside the block. Adds the 20 ms crossfade of switching on and off,
// pass-through without processing while off, state reset after a position discontinuity, and
// joint processing of a filter and its partner (left and right channel) in one pass.
// Audio thread only (construction aside); no locks, no allocation after construction.
class BiquadFilter : public wave::Filter, public PropertyOwner {
public:
    enum Structure : std::int32_t { DirectForm = 0, StateVariable = 1 };

    // Segments of one block: their lengths and one value set (stride values) per segment.
    // Given a shared store, only the first set (the one kept across blocks by `rewind`) is held
    // here and the others live in the store: they last only from the scheduling of a block to
    // the end of its processing, which the filters of one environment never interleave (a row
    // pulled by pullChain holds back only a filter of one segment, whose set is in its own
    // first slot), so they can all use one store (holding (capacity - 1) × maximumStride values).
    template <class T>
    class Timeline {
    public:
        Timeline(int capacity, int maximumStride, std::shared_ptr<std::vector<T>> sharedStore = {})
            : lengths(static_cast<size_t>(capacity), 0),
              values(static_cast<size_t>(sharedStore ? 1 : capacity) * static_cast<size_t>(maximumStride), T{}),
              store(std::move(sharedStore)) {}

        // Appends a segment; an exact repeat of the previous set of this block lengthens it,
        // and a full timeline lets the last segment take the new values and the length.
        void push(std::int32_t length, const T* set) {
            const int capacity = static_cast<int>(lengths.size());
            if (count > 0) {
                T* last = slot(count - 1);
                bool same = true;
                for (int i = 0; i < stride && same; ++i) same = last[i] == set[i];
                if (same || count == capacity) {
                    if (!same) std::copy(set, set + stride, last);
                    lengths[count - 1] += length;
                    return;
                }
            }
            std::copy(set, set + stride, slot(count));
            lengths[count] = length;
            ++count;
        }
        // Keeps the last pushed set in slot 0 for a block that pushes nothing.
        void rewind() {
            if (count > 1) {
                const T* last = slot(count - 1);
                std::copy(last, last + stride, values.begin());
            }
            count = 0;
        }
        const T* set(int segment) const { return const_cast<Timeline*>(this)->slot(segment); }
        int capacity() const { return static_cast<int>(lengths.size()); }

        std::int32_t stride = 1;
        std::vector<std::int32_t> lengths;
        std::vector<T> values;
        std::int32_t count = 0; // segments pushed in this block

    private:
        T* slot(int segment) {
            if (segment == 0 || !store) return &values[static_cast<size_t>(segment) * stride];
            return store->data() + static_cast<size_t>(segment - 1) * stride;
        }

        std::shared_ptr<std::vector<T>> store;
    };

    class Cascade {
    public:
        Cascade(wave::Environment* env, int sectionCapacity, int segmentCapacity);
        Cascade(const Cascade&) = delete;
        Cascade& operator=(const Cascade&) = delete;

        // Used by computeCoefficients. The lengths pushed in one block add up to n; the set
        // holds 5 × section count doubles in the current structure's layout.
        void pushSegment(std::int32_t length, const double* coefficientSet, float mixValue);
        void setEnabled(bool on);
        // Asks for fresh states at the next processed block: zeros, or with prime the first
        // input sample (direct form only). A pending request is kept as it is.
        void requestReset(bool prime = false);
        // Sections in use (1 .. capacity); the coefficient stride follows.
        void setSectionCount(int count);
        int getSectionCount() const { return sectionCount; }
        int getSectionCapacity() const { return sectionCapacity; }

        void beginBlock(wave::BasicBlock<float>* input, wave::BasicBlock<float>* output, std::int32_t n);
        // Processes the next n samples of the block begun; with a linked cascade (begun too)
        // both channels go through this cascade's segments in one pass. sectionsRun: the
        // output blocks already hold the sections' output (the rest of the block's work is done).
        void process(std::int32_t n, Cascade* linked, bool sectionsRun = false);

        wave::Environment* environment;
        Timeline<double> coefficients;
        float targetMix = 1.0f;
        std::int32_t rampRemaining = 0;
        float rampStep = 0.0f;
        float mix = 1.0f;
        std::int32_t structure = DirectForm;
        wave::BasicBlock<float>* inputBlock = nullptr;
        std::int32_t blockOffset = 0;
        bool enabled = true;
        bool primeFromInput = false;
        std::int32_t resetState = 2; // 0 none, 1 requested, 2 after an environment reset
        std::int32_t blockLength = 0;
        Timeline<float> mixValues;
        wave::BasicBlock<float>* outputBlock = nullptr;
        std::int32_t linkMode = 0;
        Cascade* linkedCascade = nullptr;
        wave::BasicBlock<float>* resultBlock = nullptr;
        std::int64_t rampPosition = 0;
        wave::BasicBlock<double> state;

    private:
        void passThrough(std::int32_t n);
        void runSections(std::int32_t n, Cascade* linked);
        void applyMix(std::int32_t n, Cascade* linked);
        void initialiseState(double* sectionState, float firstInput) const;

        std::int32_t sectionCount = 1;
        std::int32_t sectionCapacity;
    };

    BiquadFilter(wave::Environment* env, int sectionCount, int minimumSegmentLength);
    ~BiquadFilter() override;

    void reset() override;
    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    // Pushes this block's segments into the cascade (they add up to n).
    virtual void computeCoefficients(std::int32_t n, Cascade& cascade) = 0;
    virtual void link(std::int32_t mode);
    virtual void unlink();

    void propertyChanged(AbstractProperty* property) override;

    // Pulls a row of filters of which each reads the one before (chain[0] reads its own input),
    // exactly as pulling the last one would, and answers its output. Two neighbours that both
    // run one direct-form section on a linked pair in this block (one coefficient set, full
    // mix, no state reset) run together in one wavefront pass. count >= 1.
    static wave::BasicBlock<float>* pullChain(BiquadFilter* const* chain, std::int32_t count, std::int32_t n);

    // Switches the structure of all sections, converting their states so the output goes on
    // seamlessly; currentSet is the coefficient set in use, in the layout being left.
    void setStructure(std::int32_t structure, const double* currentSet);

    Property<bool> enabled{this, true};
    BiquadFilter* partner = nullptr;
    Cascade cascade;
    std::int64_t expectedPosition = 0;

private:
    // filter() in two steps: everything up to scheduling the coefficients (answers whether
    // there is a cascade to run), then running it. Between them nothing reads the input's samples.
    bool beginFilter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n);
    void finishFilter(std::int32_t n, bool sectionsRun);
    bool runsAsOneLinkedSection() const;
    // Publishes the output blocks of a begun block whose sections will run later in the frame.
    void publishPendingRun();
    static void runPair(BiquadFilter& first, BiquadFilter& second, std::int32_t n);

    bool runsLinked = false;
    void convertStates(Cascade& target, std::int32_t from, const double* currentSet);
};
