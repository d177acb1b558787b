#pragma once

#include <cstdint>
#include <vector>

#include "dsp/wave/Block.h"
#include "dsp/wave/Environment.h"

namespace wave {

// Process flags handed to `process`.
enum ProcessFlags : std::int32_t {
    Pulled = 0,   // pulled by a consumer
    Unpulled = 1, // run by the environment because nobody pulled it this frame
    FrontRun = 2, // the post-pull run of a mode-0 producer (it may already have been pulled)
};

// A node of the block graph. It yields one block per frame; however many consumers pull it,
// it computes once per frame. Audio thread: `pull`, `process`, `reset` (between chunks).
class Producer : public Component {
public:
    static constexpr std::int32_t NoOwnBlock = 1;

    // Flag bit 0: no own block (the producer publishes blocks owned elsewhere).
    explicit Producer(Environment* env, std::int32_t flags = 0);
    ~Producer() override;

    virtual float getCurrentValue() {
        return output != nullptr && output->data != nullptr ? output->data[0] : 0.0f;
    }
    virtual bool isSettled() { return true; }
    virtual void setActive(bool on);
    virtual void run(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) {
        process(block, n, flags);
    }
    virtual void process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) = 0;
    virtual void reset() {}

    // Computes the producer for this frame unless it already has, and returns the block
    // consumers read. The block may belong to another producer and may be flagged constant.
    BasicBlock<float>* pull(std::int32_t n) {
        const std::int32_t f = environment->getFrame();
        if (lastFrame != f) {
            output = ownBlock;
            process(ownBlock, n, Pulled);
            lastFrame = f;
        }
        return output;
    }

    // 0: run after every pull (front group); 1: run behind the front group when nobody
    // pulled it; 2: the same at the back.
    void setProcessingMode(std::int32_t newMode);
    // Enters the environment's list of producers cleared on reset.
    void setStateful();

    // Publishes `block` as this frame's result without copying.
    void publish(BasicBlock<float>* block) {
        output = block;
        lastFrame = environment->getFrame();
    }

    Environment* environment;
    BasicBlock<float>* ownBlock;
    std::int32_t mode = 0;
    bool active = true;
    bool registered = false;
    bool stateful = false;
    std::int32_t lastFrame = 0;
    BasicBlock<float>* output;
};

// Pulls `p` for a chunk of n samples; a missing producer reads as the environment's zero block.
inline BasicBlock<float>* pullOrZero(Producer* p, Environment* env, std::int32_t n) {
    return p != nullptr ? p->pull(n) : env->getZeroBlock();
}

// Producer without input.
class Source : public Producer {
public:
    using Producer::Producer;
};

// Mix-in holding one input producer.
class Consumer {
public:
    explicit Consumer(Producer* in = nullptr) : input(in) {}
    Producer* input;
};

class FilterBase : public Producer, public Consumer {
public:
    explicit FilterBase(Environment* env, Producer* in = nullptr, std::int32_t flags = 0)
        : Producer(env, flags), Consumer(in) {}
};

// Single-input filter: pulls its input (a missing input reads as zeros) and filters it.
class Filter : public FilterBase {
public:
    using FilterBase::FilterBase;
    void process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;
    virtual void filter(BasicBlock<float>* inputBlock, BasicBlock<float>* outputBlock, std::int32_t n,
                        std::int32_t flags) = 0;
};

// Copies host samples into the graph. The processor points it at each chunk's samples.
// Infinite and NaN samples enter as 0.
class Input : public Producer {
public:
    explicit Input(Environment* env) : Producer(env, 0) {}
    void setHostSamples(const float* samples, std::int32_t count) {
        hostSamples = samples;
        remaining = count;
    }
    // Samples past the end of the host data read as zeros.
    void process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    const float* hostSamples = nullptr;
    std::int32_t remaining = 0;
};

// Publishes whatever producer currently sits in a slot owned elsewhere, without copying.
class InputForwarder : public Producer {
public:
    InputForwarder(Environment* env, Producer** producerSlot)
        : Producer(env, NoOwnBlock), slot(producerSlot) {}
    void process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

    Producer** slot;
};

// Publishes its input's block without copying.
class Forwarder : public Filter {
public:
    explicit Forwarder(Environment* env, Producer* in = nullptr) : Filter(env, in, NoOwnBlock) {}
    void filter(BasicBlock<float>* inputBlock, BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
};

// Several outputs computed together: pulling any one output computes and publishes all of
// them for the frame.
class MultiProducer : public Component {
public:
    class Output : public Producer {
    public:
        Output(MultiProducer* ownerProducer, std::int32_t i);
        float getCurrentValue() override { return owner->getOutputValue(index); }
        void reset() override { owner->reset(); }
        void process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) override;

        std::int32_t index;
        MultiProducer* owner;
    };

    MultiProducer(Environment* env, std::int32_t count);
    ~MultiProducer() override;

    virtual float getOutputValue(std::int32_t i);
    // `blocks` holds one entry per output, pre-set to the own blocks; entries may be
    // re-pointed at blocks owned elsewhere.
    virtual void processAll(BasicBlock<float>** blocks, std::int32_t n, std::int32_t flags) = 0;
    virtual void reset() {}

    Output* getOutput(std::int32_t i) { return outputs[static_cast<std::size_t>(i)]; }

    Environment* environment;
    std::int32_t outputCount;
    std::vector<BasicBlock<float>*> ownBlocks;
    std::vector<Output*> outputs;
    std::vector<BasicBlock<float>*> currentBlocks;
};

// Multi-producer with inputs (two inputs, two outputs unless told otherwise). Missing inputs
// read as zeros.
class MultiFilter : public MultiProducer {
public:
    MultiFilter(Environment* env, std::int32_t inputCount = 2, std::int32_t outputCount = 2);
    void processAll(BasicBlock<float>** blocks, std::int32_t n, std::int32_t flags) override;
    virtual void filterAll(BasicBlock<float>** inputBlocks, BasicBlock<float>** outputBlocks, std::int32_t n,
                           std::int32_t flags) = 0;

    std::vector<Producer*> inputs;

private:
    std::vector<BasicBlock<float>*> inputBlocks;
};

} // namespace wave
