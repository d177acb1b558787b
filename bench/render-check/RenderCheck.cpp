// Renders a fixed set of processor settings to raw float files, and compares two such sets
// sample for sample. A speed change to the audio path is checked by rendering with the
// program built before the change and with the one built after it:
//
//   torvex_render_check render DIR     one DIR/<setting>.f32 per setting (stereo interleaved)
//   torvex_render_check compare A B    per setting: identical, or how far apart
//
// TORVEX_KERNELS=sse2 renders with the SSE2 kernels. The style noise generators are seeded
// with fixed values, so two renders of the same code give the same bits.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "engine/TorvexProcessor.h"

namespace {

// Every rendered file depends on these two values, so renders made with different values never
// compare identical.
constexpr float Rate = 48000.0f;
constexpr std::int32_t Block = 256;

// A test signal whose level moves through loud, medium, quiet and silent stretches, so the
// level-dependent stages (dynamics, noise gain, followers, triggers) all change state.
float signal(std::int32_t c, std::int64_t i) {
    const double t = static_cast<double>(i) / Rate;
    const double stretch = std::fmod(t, 1.6);
    // The level repeats every 1.6 s: loud (1.0) for 0 to 0.4 s, 0.12 to 0.8 s, 0.004 to 1.2 s,
    // then silence to 1.6 s. For example, i = 48000 gives t = 1.0 and a level of 0.004. Channel 1
    // moves the low tone from 110 to 160 Hz and the top tone from 7000 to 7300 Hz, so the two
    // channels never match.
    const double level = stretch < 0.4 ? 1.0 : stretch < 0.8 ? 0.12 : stretch < 1.2 ? 0.004 : 0.0;
    const double tone = 0.5 * std::sin(2.0 * 3.141592653589793 * (110.0 + 50.0 * c) * t) +
                        0.2 * std::sin(2.0 * 3.141592653589793 * 2345.0 * t) +
                        0.1 * std::sin(2.0 * 3.141592653589793 * (7000.0 + 300.0 * c) * t);
    return static_cast<float>(level * tone);
}

// Holds one processor together with its output. `position` keeps counting across calls to run, so
// the test signal carries on where the previous run stopped, and `rendered` gathers every block in
// interleaved order.
class Render {
public:
    explicit Render(int layout) : processor(std::make_unique<TorvexProcessor>(layout)) {
        processor->getEnvironment()->setSampleRate(Rate);
        processor->reset();
        // The bands of every channel are walked in the same order, so each band's noise filter
        // gets its own seed. The first is 1234567 + 7919, and each one after adds 7919 more. The
        // sequence is fixed, so two builds start from the same noise state.
        std::uint32_t seed = 1234567u;
        for (TorvexProcessor::TorvexChannel* c : processor->torvexChannels)
            for (TorvexProcessor::TorvexBand* b : c->bands) b->distortion.getNoiseFilter().setSeed(seed += 7919u);
    }

    void set(AbstractPluginParameter& p, float value) { p.setValue(value, 1); }
    BandParameterSet& band(int b) { return *processor->bands.sets[static_cast<std::size_t>(b)]; }

    // Five crossovers for six bands. An `only` of -1 keeps the mixed styles 1, 4, 8, 11, 13 and
    // 15, and any value of 0 or more puts every band on that one style. High Quality is left
    // alone, so callers set it themselves.
    void sixBands(int only) {
        set(processor->bands.countParameter, 6.0f);
        const float crossovers[5] = {100.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f};
        int styles[6] = {1, 4, 8, 11, 13, 15};
        if (only >= 0) std::fill(std::begin(styles), std::end(styles), only);
        for (int b = 0; b < 6; ++b) {
            // Crossovers are set as log2 of the frequency in Hz, so 100 Hz is passed as about
            // 6.64.
            if (b < 5) set(band(b).crossoverFrequency, std::log2(crossovers[b]));
            set(band(b).style, static_cast<float>(styles[b]));
            set(band(b).drive, 0.6f);
        }
    }

    // Slots from every kind of source to band targets.
    void slots(int count) {
        // The source cycles through 1..34: slot 5 gives (35 % 34) + 1 = 2. The target for slot 13
        // is band 1 with offset index 13 / 6 = 2, which is offset 5, so the target is 5 + 13 + 5 +
        // 1 = 24.
        for (int s = 0; s < count; ++s) {
            ModulationSlotParameterSet& slot = *processor->slots.getSlot(s);
            const int b = s % 6;
            const int offsets[5] = {1, 2, 5, 6, 12};
            set(slot.source, static_cast<float>((s * 7) % 34 + 1));
            set(slot.target, static_cast<float>(5 + 13 * b + offsets[(s / 6) % 5] + 1));
            set(slot.level, 0.2f);
        }
    }

    // `blocks` blocks; `change` runs before the block of its index.
    void run(std::int32_t blocks, const std::function<void(std::int32_t)>& change = {}) {
        // In a mono layout only the first buffer of each pair is filled and processed.
        const std::int32_t channels = processor->isStereo() ? 2 : 1;
        std::vector<float> in[2] = {std::vector<float>(Block), std::vector<float>(Block)};
        std::vector<float> out[2] = {std::vector<float>(Block), std::vector<float>(Block)};
        for (std::int32_t k = 0; k < blocks; ++k) {
            // The change runs before this block's input is built, so a parameter set at index k
            // already affects block k.
            if (change) change(k);
            for (std::int32_t c = 0; c < channels; ++c)
                for (std::int32_t i = 0; i < Block; ++i) in[c][static_cast<std::size_t>(i)] = signal(c, position + i);
            const float* ins[2] = {in[0].data(), in[1].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            // The flags are cleared on every block, so the signal's silent stretches go through
            // the processor as ordinary input.
            std::int32_t flags = 0;
            processor->process(ins, channels, outs, channels, Block, &flags);
            // Output is stored frame by frame with the channels interleaved, so a stereo block
            // adds 512 floats.
            for (std::int32_t i = 0; i < Block; ++i)
                for (std::int32_t c = 0; c < channels; ++c) rendered.push_back(out[c][static_cast<std::size_t>(i)]);
            position += Block;
        }
    }

    std::unique_ptr<TorvexProcessor> processor;
    std::vector<float> rendered;
    std::int64_t position = 0;
};

// Blocks in 3.2 s: two rounds of the signal's level stretches.
constexpr std::int32_t Blocks = static_cast<std::int32_t>(3.2 * Rate / Block);

// `name` is the file stem, and `play` sets up a freshly built Render and then renders it.
struct Setting {
    std::string name;
    std::function<void(Render&)> play;
};

// Both render and compare build this list, so the names and their order decide which files are
// written and which are checked. There are 24 settings in all: 2 defaults, 16 high-quality styles,
// 3 low-quality styles and 3 mixed cases.
std::vector<Setting> settings() {
    std::vector<Setting> list;
    // Blocks is 3.2 × 48000 / 256 = 600, so a stereo render holds 600 × 256 × 2 = 307200 floats.
    list.push_back({"default", [](Render& r) { r.run(Blocks); }});
    // This runs the same steps as "default". It differs only in that render() builds it with
    // layout 0.
    list.push_back({"default-mono", [](Render& r) { r.run(Blocks); }});
    for (int s = 0; s < 16; ++s) {
        list.push_back({"six-hq-style" + std::to_string(s), [s](Render& r) {
                            r.sixBands(s);
                            r.set(r.processor->highQuality, 1.0f);
                            r.run(Blocks);
                        }});
    }
    // Low quality is checked for just three styles.
    for (int s : {0, 7, 11}) {
        list.push_back({"six-lq-style" + std::to_string(s), [s](Render& r) {
                            r.sixBands(s);
                            r.run(Blocks);
                        }});
    }
    list.push_back({"six-hq-dynamics", [](Render& r) {
                        r.sixBands(-1);
                        r.set(r.processor->highQuality, 1.0f);
                        // One amount per band, covering negative, zero and positive values, up to
                        // both ends of the range.
                        const float amounts[6] = {0.5f, -0.5f, 1.0f, 0.0f, -1.0f, 0.25f};
                        for (int b = 0; b < 6; ++b) r.set(r.band(b).dynamics, amounts[b]);
                        r.run(Blocks);
                    }});
    list.push_back({"six-hq-slots", [](Render& r) {
                        r.sixBands(-1);
                        r.set(r.processor->highQuality, 1.0f);
                        r.slots(50);
                        r.run(Blocks);
                    }});
    // Parameters moved while the audio runs: Dynamics away from 0 and back, tone, drive,
    // style, High Quality, band count, crossover, feedback, a slot connected late.
    list.push_back({"six-changes", [](Render& r) {
                        r.sixBands(7);
                        r.set(r.processor->highQuality, 1.0f);
                        // The index k runs from 0 to 599. At k = 40, b = 40 % 6 = 4, so band 4's
                        // Dynamics is the one moved. Every other case names a fixed band.
                        r.run(Blocks, [&r](std::int32_t k) {
                            const int b = k % 6;
                            switch (k) {
                            case 40: r.set(r.band(b).dynamics, 0.7f); break;
                            case 90: r.set(r.band(0).dynamics, 0.0f); break;
                            case 100: r.set(r.band(2).bass, 9.0f); break;
                            case 120: r.set(r.band(3).treble, -12.0f); break;
                            case 140: r.set(r.band(1).style, 0.0f); break;
                            case 160: r.set(r.band(4).drive, 0.9f); break;
                            case 200: r.set(r.processor->highQuality, 0.0f); break;
                            case 230: r.set(r.processor->highQuality, 1.0f); break;
                            // Three bands from block 260, then six again from block 300.
                            case 260: r.set(r.processor->bands.countParameter, 3.0f); break;
                            case 300: r.set(r.processor->bands.countParameter, 6.0f); break;
                            case 330: r.set(r.band(1).crossoverFrequency, std::log2(700.0f)); break;
                            case 360: r.set(r.band(2).feedbackAmount, 0.4f); break;
                            // Connects slots 0 to 11 with the same pattern as slots(50).
                            case 400: r.slots(12); break;
                            case 450: r.set(r.band(5).dynamics, -0.6f); break;
                            case 500: r.set(r.band(5).dynamics, 0.0f); break;
                            default: break;
                            }
                        });
                    }});
    return list;
}

// Returns false if the file cannot be opened, if its size is unknown or not a whole number of
// floats, or on a short read. An empty file succeeds with an empty vector.
bool readFloats(const std::filesystem::path& path, std::vector<float>& values) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || size % static_cast<std::streamoff>(sizeof(float)) != 0) return false;
    file.seekg(0);
    values.resize(static_cast<std::size_t>(size) / sizeof(float));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(values.data()), size));
}

// Each setting gets its own processor, so nothing carries over between files. Samples are written
// as raw floats in the machine's byte order, and existing files are overwritten.
int render(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const Setting& s : settings()) {
        Render r(s.name == "default-mono" ? 0 : 1);
        s.play(r);
        std::ofstream file(folder / (s.name + ".f32"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(r.rendered.data()),
                   static_cast<std::streamsize>(r.rendered.size() * sizeof(float)));
        // Any earlier failure, including a file that could not be opened, leaves the stream
        // failed. The check stops at the first such file and keeps the files written before it.
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", (folder / (s.name + ".f32")).c_str());
            return 1;
        }
        std::printf("%s: %zu samples\n", s.name.c_str(), r.rendered.size());
    }
    return 0;
}

// Exit code 0 only when every setting is identical in every bit.
int compare(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Counts the settings that are missing, of a different length, or not bit-identical.
    int differing = 0;
    for (const Setting& s : settings()) {
        std::vector<float> x, y;
        // A missing, unreadable or mismatched-length pair counts as one differing setting, and the
        // loop moves on to the next.
        if (!readFloats(a / (s.name + ".f32"), x) || !readFloats(b / (s.name + ".f32"), y) || x.size() != y.size()) {
            std::printf("%-20s missing or of another length\n", s.name.c_str());
            ++differing;
            continue;
        }
        std::size_t count = 0, first = 0, outside = 0;
        double largest = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Compares bits, not values: -0.0 and 0.0 count as different, and NaNs with the same
            // bits count as equal.
            if (std::memcmp(&x[i], &y[i], sizeof(float)) == 0) continue;
            if (count++ == 0) first = i;
            const double d = std::fabs(static_cast<double>(x[i]) - static_cast<double>(y[i]));
            largest = std::max(largest, d);
            // The tolerance is 1e-6 plus 1e-6 × |x|, so for x = 0.5 it is 1.5e-6. The negated test
            // also counts a NaN difference as outside. This count is reported only and does not
            // affect the exit code.
            if (!(d <= 1e-6 + 1e-6 * std::fabs(static_cast<double>(x[i])))) ++outside;
        }
        if (count == 0) {
            std::printf("%-20s identical (%zu samples)\n", s.name.c_str(), x.size());
        } else {
            ++differing;
            std::printf("%-20s %zu of %zu differ, first at sample %zu, largest difference %.3g, %zu beyond 1e-6 + 1e-6·|x|\n",
                        s.name.c_str(), count, x.size(), first, largest, outside);
        }
    }
    // Any bit difference fails, even when every sample is within tolerance.
    return differing == 0 ? 0 : 1;
}

} // namespace

// Exit codes: 0 on success, 1 when a write fails or a setting differs, 2 for a wrong command line.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "render") == 0) return render(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: torvex_render_check render DIR | compare DIR-A DIR-B\n");
    return 2;
}
