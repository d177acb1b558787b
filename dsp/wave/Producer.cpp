/*
 * Implements the graph nodes and how they are computed. A producer registers with its environment
 * and computes at most once per frame, and a filter pulls its input before filtering. The host
 * input copies samples with non-finite values zeroed, and forwarders publish blocks owned
 * elsewhere. A multi-producer exposes one Output producer per result: pulling any of them runs the
 * shared processAll once and stamps every output with the frame, so its siblings return their
 * blocks without recomputing. Activation, mode and the stateful flag decide which environment
 * lists a producer sits in.
 */
#include "dsp/wave/Producer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wave {

namespace {

// Copies host samples with every infinite or NaN sample (all exponent bits set) replaced by
// 0. One such sample from a careless host would otherwise stay for good in every recursive
// filter, follower and feedback loop behind the input. Costs about what the copy costs.
void copyFinite(const float* in, float* out, std::int32_t n) {
    // A float is infinite or NaN exactly when all eight exponent bits are set, whatever its sign
    // and mantissa.
    constexpr std::uint32_t Exponent = 0x7f800000u;
    std::int32_t i = 0;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32(static_cast<int>(Exponent));
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // A lane becomes all ones where its exponent is full; andnot then clears that lane to +0.0
        // and keeps the others bit for bit.
        const __m128i bad = _mm_cmpeq_epi32(_mm_and_si128(x, exponent), exponent);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(bad, x));
    }
#endif
    // The scalar tail takes the last n mod 4 samples, or all of them without SSE2; memcpy reads
    // the bits without aliasing the float.
    for (; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        out[i] = (bits & Exponent) == Exponent ? 0.0f : in[i];
    }
}

} // namespace

// With NoOwnBlock, ownBlock is null. Because pull first points output at ownBlock, such a producer
// yields null unless its process publishes a block.
Producer::Producer(Environment* env, std::int32_t flags)
    : environment(env), ownBlock((flags & NoOwnBlock) != 0 ? nullptr : new BasicBlock<float>(env)),
      output(env->getZeroBlock()) {
    environment->reserveProducerSlot();
}

Producer::~Producer() {
    // The producer leaves both lists before its own block is freed; while the environment shuts
    // down, these removals do nothing.
    if (stateful) environment->removeStateful(this);
    if (active && registered) environment->removeProducer(this, mode);
    active = false;
    delete ownBlock;
}

// registered stays false until a mode is first set, and setActive never inserts an unregistered
// producer. A mode change on an active producer moves it between groups.
void Producer::setProcessingMode(std::int32_t newMode) {
    if (active) {
        if (registered) environment->removeProducer(this, mode);
        environment->insertProducer(this, newMode);
    }
    mode = newMode;
    registered = true;
}

void Producer::setStateful() {
    if (stateful) return;
    environment->addStateful(this);
    stateful = true;
}

// Activating re-inserts the producer under its current mode and resets it if stateful.
// Deactivating removes it from the processing list but leaves it in the stateful list.
void Producer::setActive(bool on) {
    if (on == active) return;
    if (active && registered) environment->removeProducer(this, mode);
    active = on;
    if (on) {
        if (registered) environment->insertProducer(this, mode);
        if (stateful) reset();
    }
}

void Filter::process(BasicBlock<float>* block, std::int32_t n, std::int32_t flags) {
    filter(pullOrZero(input, environment, n), block, n, flags);
}

void Input::process(BasicBlock<float>* block, std::int32_t n, std::int32_t) {
    // At most remaining samples are taken, none without host data. With remaining 100 and n 256,
    // 100 are copied and 156 zero-filled, and remaining drops to 0.
    const std::int32_t available = hostSamples != nullptr ? std::clamp(remaining, 0, n) : 0;
    if (available > 0) copyFinite(hostSamples, block->data, available);
    std::fill(block->data + available, block->data + n, 0.0f);
    block->setConstant(false);
    if (hostSamples != nullptr) hostSamples += available;
    remaining = std::max(remaining - n, 0);
}

void InputForwarder::process(BasicBlock<float>*, std::int32_t n, std::int32_t) {
    publish(pullOrZero(slot != nullptr ? *slot : nullptr, environment, n));
}

void Forwarder::filter(BasicBlock<float>* inputBlock, BasicBlock<float>*, std::int32_t, std::int32_t) {
    publish(inputBlock);
}

MultiProducer::Output::Output(MultiProducer* ownerProducer, std::int32_t i)
    : Producer(ownerProducer->environment, NoOwnBlock), index(i), owner(ownerProducer) {}

void MultiProducer::Output::process(BasicBlock<float>*, std::int32_t n, std::int32_t flags) {
    // currentBlocks is reset to the own blocks on each run, because processAll may have re-pointed
    // entries at foreign blocks in an earlier frame.
    std::copy(owner->ownBlocks.begin(), owner->ownBlocks.end(), owner->currentBlocks.begin());
    owner->processAll(owner->currentBlocks.data(), n, flags);
    const std::int32_t f = environment->getFrame();
    // Every output, this one included, gets its block and the frame, so pulling a sibling in the
    // same frame does not run processAll again.
    for (std::size_t j = 0; j < owner->outputs.size(); ++j) {
        owner->outputs[j]->output = owner->currentBlocks[j];
        owner->outputs[j]->lastFrame = f;
    }
}

MultiProducer::MultiProducer(Environment* env, std::int32_t count) : environment(env), outputCount(count) {
    const auto c = static_cast<std::size_t>(std::max(count, 0));
    ownBlocks.reserve(c);
    outputs.reserve(c);
    for (std::size_t i = 0; i < c; ++i) ownBlocks.push_back(new BasicBlock<float>(env));
    for (std::size_t i = 0; i < c; ++i) outputs.push_back(new Output(this, static_cast<std::int32_t>(i)));
    currentBlocks = ownBlocks;
}

MultiProducer::~MultiProducer() {
    for (Output* o : outputs) delete o;
    for (BasicBlock<float>* b : ownBlocks) delete b;
}

float MultiProducer::getOutputValue(std::int32_t i) {
    // Out-of-range indexes and missing data read as 0; otherwise the result is the first sample of
    // the current block.
    if (i < 0 || i >= static_cast<std::int32_t>(currentBlocks.size())) return 0.0f;
    BasicBlock<float>* b = currentBlocks[static_cast<std::size_t>(i)];
    return b != nullptr && b->data != nullptr ? b->data[0] : 0.0f;
}

MultiFilter::MultiFilter(Environment* env, std::int32_t inputCount, std::int32_t outputCount)
    : MultiProducer(env, outputCount), inputs(static_cast<std::size_t>(std::max(inputCount, 0)), nullptr),
      inputBlocks(inputs.size(), nullptr) {}

void MultiFilter::processAll(BasicBlock<float>** blocks, std::int32_t n, std::int32_t flags) {
    for (std::size_t i = 0; i < inputs.size(); ++i) inputBlocks[i] = pullOrZero(inputs[i], environment, n);
    filterAll(inputBlocks.data(), blocks, n, flags);
}

} // namespace wave
