// Offline CLAP host: loads any .clap and, without an audio device,
//   clap_host list FILE.clap                   descriptor, ports, configurations, parameters
//   clap_host lifecycle FILE.clap [RATES] [BLOCKS]
//                                              init, activate at each rate and block size,
//                                              start, process, stop, reset, deactivate, destroy
//   clap_host render FILE.clap IN.wav OUT.wav [--block N] [--param ID=VALUE]... [--state FILE]
//                    [--preset FILE] [--save-state FILE] [--report]
//                                              renders a WAV file through the plug-in; --report
//                                              shows progress (on a terminal only) and prints
//                                              latency, peak and RMS in and out, and the speed;
//                                              --save-state writes the plug-in's state after it
//   clap_host signal OUT.wav [SECONDS] [RATE]   writes the project's deterministic stereo test
//                                              signal (plucked chords over pink noise, -18 dBFS RMS)
//   clap_host compare A.wav B.wav              how far two renders are apart: the share of equal
//                                              samples and the largest difference, also in dB
//                                              below A's peak; fails when their shapes differ
//   clap_host editor FILE.clap [--seconds N] [--scale S]
//                                              opens the plug-in's editor in a window of its own
//                                              (X11, DISPLAY) while silence runs through it
//   clap_host presets FILE.clap                indexes the presets of its preset-discovery
//                                              providers, then loads each one into a running
//                                              instance and processes audio with it
// RATES and BLOCKS are comma-separated lists (defaults 44100,48000,96000 and 64,512).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/clap-host/ClapHost.h"
#include "tools/clap-host/EditorWindow.h"

namespace {

// Status 2 marks a bad command line, apart from the 1 that commands answer for a failure at run
// time.
int usage() {
    std::fprintf(stderr,
                 "usage: clap_host list FILE.clap\n"
                 "       clap_host lifecycle FILE.clap [RATES] [BLOCKS]\n"
                 "       clap_host render FILE.clap IN.wav OUT.wav [--block N] [--param ID=VALUE]... [--state FILE]\n"
                 "                        [--preset FILE] [--save-state FILE] [--report]\n"
                 "       clap_host signal OUT.wav [SECONDS] [RATE]\n"
                 "       clap_host compare A.wav B.wav\n"
                 "       clap_host presets FILE.clap\n"
                 "       clap_host editor FILE.clap [--seconds N] [--scale S]\n");
    return 2;
}

template <class T>
bool parseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    // The whole text must be consumed. "12x", an empty string or a leading "+" fail, and so does
    // "-1" for an unsigned type. A value out of range sets ec and fails as well.
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

template <class T>
bool parseList(const std::string& text, std::vector<T>& values) {
    values.clear();
    std::size_t start = 0;
    // Running while start <= size lets an empty piece after a trailing comma reach parseNumber and
    // fail. For "64,512" the pieces are "64" and "512", and start ends at 7. "64," fails on its
    // empty second piece, and an empty text fails at once.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        T value{};
        if (!parseNumber(text.substr(start, comma - start), value)) return false;
        values.push_back(value);
        start = comma + 1;
    }
    return !values.empty();
}

// Every command uses only the factory's plug-in at index 0. Answers null when there is no factory
// or it is empty; callers check for a null descriptor.
const clap_plugin_descriptor* firstDescriptor(const offline::ClapLibrary& library) {
    const clap_plugin_factory* factory = library.pluginFactory();
    if (factory == nullptr || factory->get_plugin_count(factory) == 0) return nullptr;
    return factory->get_plugin_descriptor(factory, 0);
}

// Fills one entry per declared input port, in port order. A port whose get fails stays as 0
// channels, so indices keep matching ports. The count equals channels.size(); the callers here use
// only the vector.
std::uint32_t inputPortCount(const offline::Instance& instance, std::vector<std::uint32_t>& channels) {
    channels.clear();
    if (const auto* ports = instance.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS)) {
        const std::uint32_t n = ports->count(instance.plugin(), true);
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_audio_port_info info{};
            channels.push_back(ports->get(instance.plugin(), i, true, &info) ? info.channel_count : 0);
        }
    }
    return static_cast<std::uint32_t>(channels.size());
}

int list(offline::ClapLibrary& library) {
    const clap_plugin_descriptor* d = firstDescriptor(library);
    if (d == nullptr) {
        std::fprintf(stderr, "no plug-in in the factory\n");
        return 1;
    }
    offline::OfflineHost host;
    offline::Instance instance(library, host, d->id);
    if (!instance.created() || !instance.init()) {
        std::fprintf(stderr, "cannot create %s\n", d->id);
        return 1;
    }
    std::fputs(offline::describe(d, instance).c_str(), stdout);
    return 0;
}

// One instance goes through every rate × block pair in turn, reactivated each time with 1 as the
// minimum and the block as the maximum frame count. A pair passes only when activation and start
// succeed, all 4 blocks of constant 0.25 input process without CLAP_PROCESS_ERROR and every output
// sample is finite. Answers 1 when any pair failed.
int lifecycle(offline::ClapLibrary& library, const std::vector<double>& rates,
              const std::vector<std::uint32_t>& blocks) {
    const clap_plugin_descriptor* d = firstDescriptor(library);
    if (d == nullptr) return 1;
    offline::OfflineHost host;
    offline::Instance instance(library, host, d->id);
    if (!instance.created() || !instance.init()) {
        std::printf("init: failed\n");
        return 1;
    }
    std::printf("init: ok\n");
    std::vector<std::uint32_t> portChannels;
    inputPortCount(instance, portChannels);
    int failures = 0;
    for (double rate : rates) {
        for (std::uint32_t block : blocks) {
            const bool activated = instance.activate(rate, 1, block);
            const bool started = activated && instance.startProcessing();
            std::vector<std::vector<std::vector<float>>> inputs;
            for (std::uint32_t channels : portChannels)
                inputs.emplace_back(channels, std::vector<float>(block, 0.25f));
            std::vector<std::vector<float>> outputs;
            bool finite = true;
            int processed = 0;
            // When start failed the loop is skipped, processed stays 0 and the pair fails.
            for (int i = 0; started && i < 4; ++i) {
                if (instance.process(inputs, outputs, block) != CLAP_PROCESS_ERROR) ++processed;
                for (const auto& channel : outputs) {
                    // v == v fails only for NaN, and v - v == 0 fails for an infinity because its
                    // difference is NaN. Either one marks the output as not finite.
                    for (float v : channel) finite = finite && v == v && v - v == 0.0f;
                }
            }
            // Stop, reset and deactivate are called for every pair, including one whose activation
            // or start failed.
            instance.stopProcessing();
            instance.reset();
            instance.deactivate();
            const bool ok = activated && started && processed == 4 && finite;
            failures += ok ? 0 : 1;
            std::printf("rate %g block %u: activate %s, start %s, %d blocks, output %s\n", rate, block,
                        activated ? "ok" : "failed", started ? "ok" : "failed", processed,
                        finite ? "finite" : "NOT finite");
        }
    }
    instance.destroy();
    std::printf("destroy: ok\n");
    return failures == 0 ? 0 : 1;
}

struct Levels {
    double peakDb;
    double rmsDb;
};

// A gain at or below 1e-10, which is -200 dB, floors at -200 instead of reaching log10(0). A gain
// of 0.5 gives about -6.02.
double toDb(double gain) {
    return gain > 1e-10 ? 20.0 * std::log10(gain) : -200.0;
}

// Peak and RMS over every sample of every channel.
Levels levelsOf(const std::vector<std::vector<float>>& channels) {
    // All channels are pooled into one RMS, so a longer channel weighs more. With no samples at
    // all, both levels come out as -200.
    double peak = 0.0, sum = 0.0;
    std::size_t count = 0;
    for (const auto& channel : channels) {
        for (float v : channel) {
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
            sum += static_cast<double>(v) * v;
        }
        count += channel.size();
    }
    return {toDb(peak), toDb(count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0)};
}

// The project's test signal: plucked three-note chords (decaying harmonics) every half second
// over pink noise, stereo with the chords panned apart, scaled to -18 dBFS RMS. Deterministic:
// the noise comes from a fixed-seed generator.
offline::WavData testSignal(double seconds, std::uint32_t rate) {
    offline::WavData wav;
    wav.sampleRate = rate;
    // The frame count is truncated: 1.5 s at 44100 Hz gives 66150 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    wav.channels.assign(2, std::vector<float>(frames, 0.0f));
    std::uint32_t seed = 0x1234567u;
    double b0 = 0, b1 = 0, b2 = 0;
    const double chords[4][3] = {{110.0, 164.81, 220.0}, {98.0, 146.83, 196.0}, {130.81, 196.0, 261.63}, {123.47, 185.0, 246.94}};
    constexpr double kTwoPi = 6.283185307179586;
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 lies in [0, 2^24), so dividing by 2^23 and subtracting 1 puts the white sample
        // in [-1, 1).
        const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        // Paul Kellet's economy pink filter.
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        const double pink = (b0 + b1 + b2 + white * 0.1848) * 0.05;
        const double t = static_cast<double>(i) / rate;
        // A new chord comes every 0.5 s, cycling through the four rows of Hz values. At t = 1.2 s
        // this gives chord 2 and sinceHit 0.2 s. The phase restarts at each hit because the sines
        // run on sinceHit.
        const auto chord = static_cast<std::size_t>(t / 0.5) % 4;
        const double sinceHit = std::fmod(t, 0.5);
        // By the next hit, 0.5 s later, the envelope has fallen to e^-3, about 0.05.
        const double envelope = std::exp(-sinceHit * 6.0);
        double left = pink, right = pink;
        for (std::size_t k = 0; k < 3; ++k) {
            const double f = chords[chord][k];
            double note = 0.0;
            // Four harmonics are weighted 1/h²: 1, 0.25, about 0.11 and 0.0625.
            for (int h = 1; h <= 4; ++h) note += std::sin(kTwoPi * f * h * sinceHit) / (h * h);
            // The chord's third note is cut to 0.4 on the left and its first note to 0.4 on the
            // right, which spreads the chord across the two channels.
            left += 0.3 * envelope * note * (k == 2 ? 0.4 : 1.0);
            right += 0.3 * envelope * note * (k == 0 ? 0.4 : 1.0);
        }
        wav.channels[0][i] = static_cast<float>(left);
        wav.channels[1][i] = static_cast<float>(right);
    }
    const Levels levels = levelsOf(wav.channels);
    // This is the gain that brings the measured RMS to -18 dBFS. A mix measured at -24 dBFS is
    // scaled by 10^(6/20), about 2.0.
    const double scale = std::pow(10.0, (-18.0 - levels.rmsDb) / 20.0);
    for (auto& channel : wav.channels) {
        for (float& v : channel) v = static_cast<float>(v * scale);
    }
    return wav;
}

int signal(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    double seconds = 4.0;
    std::uint32_t rate = 48000;
    // SECONDS must lie in (0, 3600] and RATE in [8000, 768000]. Anything else, or text that does
    // not parse, is a usage error.
    if (args.size() > 1 && (!parseNumber(args[1], seconds) || seconds <= 0.0 || seconds > 3600.0)) return usage();
    if (args.size() > 2 && (!parseNumber(args[2], rate) || rate < 8000 || rate > 768000)) return usage();
    const offline::WavData wav = testSignal(seconds, rate);
    if (!offline::writeWav(args[0], wav)) {
        std::fprintf(stderr, "%s: cannot write\n", args[0].c_str());
        return 1;
    }
    const Levels levels = levelsOf(wav.channels);
    std::printf("wrote %s: %.2f s, 2 channels at %u Hz, peak %.1f dBFS, RMS %.1f dBFS\n", args[0].c_str(), seconds,
                rate, levels.peakDb, levels.rmsDb);
    return 0;
}

int render(offline::ClapLibrary& library, const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    std::uint32_t block = 512;
    std::vector<std::pair<clap_id, double>> values;
    std::string stateFile;
    std::string saveStateFile;
    std::string presetFile;
    bool report = false;
    // Options start after IN and OUT. An option missing its value falls to the final else and is a
    // usage error, as is any unknown word.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--block" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], block) || block == 0) return usage();
        } else if (args[i] == "--param" && i + 1 < args.size()) {
            // "--param 3=0.5" sets parameter id 3 to 0.5. The text before '=' must parse as an id
            // and the rest as a number.
            const std::string& pair = args[++i];
            const std::size_t eq = pair.find('=');
            clap_id id = 0;
            double value = 0.0;
            if (eq == std::string::npos || !parseNumber(pair.substr(0, eq), id) ||
                !parseNumber(pair.substr(eq + 1), value))
                return usage();
            values.emplace_back(id, value);
        } else if (args[i] == "--state" && i + 1 < args.size()) {
            stateFile = args[++i];
        } else if (args[i] == "--save-state" && i + 1 < args.size()) {
            saveStateFile = args[++i];
        } else if (args[i] == "--preset" && i + 1 < args.size()) {
            presetFile = args[++i];
        } else if (args[i] == "--report") {
            report = true;
        } else {
            return usage();
        }
    }
    offline::WavData in;
    std::string error;
    if (!offline::readWav(args[0], in, error)) {
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    const clap_plugin_descriptor* d = firstDescriptor(library);
    if (d == nullptr) return 1;
    offline::OfflineHost host;
    offline::Instance instance(library, host, d->id);
    if (!instance.created() || !instance.init()) return 1;
    // State, then preset, then parameter values are handed over in this order, all before
    // activation.
    if (!stateFile.empty()) {
        std::ifstream file(stateFile, std::ios::binary);
        // A file that cannot be opened reads as no bytes; whether an empty stream loads is left to
        // the plug-in's load.
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        offline::MemoryInput stream(bytes);
        const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
        if (state == nullptr || !state->load(instance.plugin(), stream.stream())) {
            std::fprintf(stderr, "%s: state not loaded\n", stateFile.c_str());
            return 1;
        }
    }
    if (!presetFile.empty()) {
        const auto* load = instance.extension<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
        if (load == nullptr ||
            !load->from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, presetFile.c_str(), nullptr)) {
            std::fprintf(stderr, "%s: preset not loaded\n", presetFile.c_str());
            return 1;
        }
    }
    if (!values.empty()) {
        const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        offline::InputEvents events;
        for (const auto& [id, value] : values) events.paramValue(0, id, value);
        // The values go through params flush at time 0 while the instance is inactive. The
        // OutputEvents temporary lives to the end of the statement, which covers the call. Without
        // a params extension the values are dropped without a message.
        if (params != nullptr) params->flush(instance.plugin(), events.list(), offline::OutputEvents().list());
    }
    // The instance runs at the file's sample rate with the block as its largest frame count, so
    // the shorter last block stays within range.
    if (!instance.activate(in.sampleRate, 1, block) || !instance.startProcessing()) return 1;
    std::vector<std::uint32_t> portChannels;
    inputPortCount(instance, portChannels);
    const std::size_t frames = in.channels.empty() ? 0 : in.channels[0].size();
    offline::WavData out;
    out.sampleRate = in.sampleRate;
    std::vector<std::vector<float>> outputs;
    std::uint32_t latency = 0;
    // The latency is read once, after activation, and is only reported.
    if (const auto* ext = instance.extension<clap_plugin_latency>(CLAP_EXT_LATENCY)) latency = ext->get(instance.plugin());
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration busy{};
    int shownPercent = -1;
    // The progress line rewrites itself; in a log (CI, `| tee`) it would pile up a hundred
    // carriage-return steps, so only a terminal sees it.
    const bool showProgress = report && ::isatty(STDERR_FILENO) == 1;
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block takes what remains: 1000 frames in blocks of 512 run as 512 then 488.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - at));
        // At 24064 of 48000 frames this shows 50%. The max guards against division by zero, though
        // with no frames the loop does not run.
        const int percent = static_cast<int>(100 * at / std::max<std::size_t>(frames, 1));
        if (showProgress && percent != shownPercent) {
            shownPercent = percent;
            std::fprintf(stderr, "\rrendering %3d%%", percent);
        }
        // The main input takes the file's channels (the last one repeated); the side chain is silent.
        std::vector<std::vector<std::vector<float>>> inputs;
        for (std::size_t port = 0; port < portChannels.size(); ++port) {
            inputs.emplace_back();
            for (std::uint32_t c = 0; c < portChannels[port]; ++c) {
                std::vector<float> channel(n, 0.0f);
                if (port == 0 && !in.channels.empty()) {
                    // Port channel c takes file channel c, clamped to the last one. A mono file
                    // feeds both channels of a stereo port, and file channels beyond the port's
                    // count are dropped.
                    const auto& source = in.channels[std::min<std::size_t>(c, in.channels.size() - 1)];
                    std::copy(source.begin() + static_cast<std::ptrdiff_t>(at),
                              source.begin() + static_cast<std::ptrdiff_t>(at + n), channel.begin());
                }
                inputs.back().push_back(std::move(channel));
            }
        }
        const auto before = std::chrono::steady_clock::now();
        instance.process(inputs, outputs, n);
        // Only process calls count towards busy, so the reported speed leaves out building inputs
        // and collecting outputs.
        busy += std::chrono::steady_clock::now() - before;
        // Each block appends the first n samples of each output channel. The output file gets as
        // many channels as outputs holds.
        out.channels.resize(outputs.size());
        for (std::size_t c = 0; c < outputs.size(); ++c)
            out.channels[c].insert(out.channels[c].end(), outputs[c].begin(), outputs[c].begin() + n);
    }
    if (showProgress) std::fprintf(stderr, "\rrendering 100%%\n");
    if (!saveStateFile.empty()) {
        offline::MemoryOutput stream;
        const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
        // The file is opened with trunc before save is called, so it is emptied even when saving
        // then fails.
        std::ofstream file(saveStateFile, std::ios::binary | std::ios::trunc);
        if (state == nullptr || !state->save(instance.plugin(), stream.stream()) ||
            !file.write(stream.bytes.data(), static_cast<std::streamsize>(stream.bytes.size())) || !file.flush()) {
            std::fprintf(stderr, "%s: state not saved\n", saveStateFile.c_str());
            instance.destroy();
            return 1;
        }
    }
    // The instance is destroyed before the WAV is written. The state, when asked for, was saved
    // while the instance was still processing.
    instance.destroy();
    if (!offline::writeWav(args[1], out)) {
        std::fprintf(stderr, "%s: cannot write\n", args[1].c_str());
        return 1;
    }
    std::printf("rendered %zu frames, %zu channels at %u Hz\n", frames, out.channels.size(), out.sampleRate);
    if (report) {
        const double seconds = static_cast<double>(frames) / in.sampleRate;
        const double spent = std::chrono::duration<double>(busy).count();
        const Levels levelsIn = levelsOf(in.channels), levelsOut = levelsOf(out.channels);
        // The preset's name drops the folder and the last extension, so "/p/Warm Pad.preset"
        // prints "Warm Pad". Without a dot, rfind gives npos and the whole name stays.
        const std::size_t slash = presetFile.find_last_of("/\\");
        const std::string presetName = presetFile.substr(slash == std::string::npos ? 0 : slash + 1);
        std::printf("preset: %s\n", presetName.empty() ? "-" : presetName.substr(0, presetName.rfind('.')).c_str());
        std::printf("latency: %u samples\n", latency);
        std::printf("input: peak %.1f dBFS, RMS %.1f dBFS\n", levelsIn.peakDb, levelsIn.rmsDb);
        std::printf("output: peak %.1f dBFS, RMS %.1f dBFS\n", levelsOut.peakDb, levelsOut.rmsDb);
        // Speed is audio seconds over time spent in process: 10 s rendered in 0.5 s of processing
        // prints 20.0.
        std::printf("speed: %.1f x real time (%.2f s of audio in %.3f s, %.3f s in all)\n",
                    spent > 0.0 ? seconds / spent : 0.0, seconds, spent,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    return 0;
}

// Fails with 1 on an unreadable file or a differing rate, channel count or channel length.
// Otherwise it answers 0, however large the differences.
int compare(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage();
    offline::WavData a, b;
    std::string error;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!offline::readWav(args[i], i == 0 ? a : b, error)) {
            std::fprintf(stderr, "%s: %s\n", args[i].c_str(), error.c_str());
            return 1;
        }
    }
    if (a.sampleRate != b.sampleRate || a.channels.size() != b.channels.size()) {
        std::fprintf(stderr, "different rates or channel counts\n");
        return 1;
    }
    std::size_t samples = 0, equal = 0;
    double largest = 0.0, peak = 0.0;
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        if (a.channels[c].size() != b.channels[c].size()) {
            std::fprintf(stderr, "different lengths\n");
            return 1;
        }
        for (std::size_t i = 0; i < a.channels[c].size(); ++i) {
            const float x = a.channels[c][i], y = b.channels[c][i];
            ++samples;
            // Equality is bitwise, so 0.0 and -0.0 differ, while two NaNs with the same bits count
            // as equal.
            if (std::memcmp(&x, &y, sizeof x) == 0) ++equal;
            // A NaN on one side only counts as the largest possible difference.
            const double difference = std::isnan(x) != std::isnan(y) ? HUGE_VAL : std::fabs(static_cast<double>(x) - y);
            if (difference > largest) largest = difference;
            // The peak is taken from A only.
            peak = std::max(peak, std::fabs(static_cast<double>(x)));
        }
    }
    // A peak of 0.5 and a largest difference of 0.0005 give 60 dB. With no difference, or a silent
    // A, the value is HUGE_VAL and prints as inf. A one-sided NaN makes largest HUGE_VAL and this
    // -inf.
    const double below = largest > 0.0 && peak > 0.0 ? 20.0 * std::log10(peak / largest) : HUGE_VAL;
    // An empty comparison counts as 100 % equal.
    std::printf("samples: %zu, equal: %.2f %%\n", samples, samples > 0 ? 100.0 * equal / samples : 100.0);
    std::printf("largest difference: %.3g (%.1f dB below the peak)\n", largest, below);
    return 0;
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

// Indexes first and prints what the providers declared. Then it loads each indexed preset in turn
// into one instance running at 48 kHz with blocks of 512 and checks that it processes. Answers 1
// when indexing fails, the instance cannot run, or any preset fails to load or to give finite
// output.
int presets(offline::ClapLibrary& library) {
    offline::PresetIndexer indexer;
    std::string error;
    if (!indexer.index(library, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const auto& type : indexer.fileTypes)
        std::printf("file type: %s (.%s) %s\n", type.name.c_str(), type.extension.c_str(), type.description.c_str());
    for (const auto& location : indexer.locations)
        std::printf("location: %s, flags %u, kind %u, %s\n", location.name.c_str(), location.flags, location.kind,
                    location.location.c_str());
    for (const std::string& file : indexer.refusedFiles) std::printf("refused: %s\n", file.c_str());

    const clap_plugin_descriptor* d = firstDescriptor(library);
    if (d == nullptr) return 1;
    offline::OfflineHost host;
    offline::Instance instance(library, host, d->id);
    constexpr std::uint32_t kBlock = 512;
    if (!instance.created() || !instance.init() || !instance.activate(48000.0, 1, kBlock) ||
        !instance.startProcessing()) {
        std::fprintf(stderr, "cannot run %s\n", d->id);
        return 1;
    }
    const auto* load = instance.extension<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    std::vector<std::uint32_t> portChannels;
    inputPortCount(instance, portChannels);
    int failures = 0;
    for (const auto& preset : indexer.presets) {
        // Each preset's load key is handed over as a file location, with a null load key. The
        // instance stays active and processing between loads.
        const bool loaded = load != nullptr && load->from_location(instance.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                                   preset.loadKey.c_str(), nullptr);
        std::vector<std::vector<std::vector<float>>> inputs;
        for (std::uint32_t channels : portChannels) inputs.emplace_back(channels, std::vector<float>(kBlock, 0.25f));
        std::vector<std::vector<float>> outputs;
        bool finite = true;
        for (int i = 0; i < 4; ++i) {
            // A block answering CLAP_PROCESS_ERROR also marks the preset's output as not finite.
            finite = finite && instance.process(inputs, outputs, kBlock) != CLAP_PROCESS_ERROR;
            for (const auto& channel : outputs) {
                for (float v : channel) finite = finite && v == v && v - v == 0.0f;
            }
        }
        // Gives the plug-in its main-thread callback after each preset, so a request made while
        // loading is served before the next one.
        instance.onMainThread();
        failures += loaded && finite ? 0 : 1;
        std::string ids;
        // Plug-in ids are joined as "abi:id, abi:id".
        for (const auto& [abi, id] : preset.pluginIds) ids += (ids.empty() ? "" : ", ") + abi + ":" + id;
        std::printf("preset: %s | favourite %s | creator %s | plug-in %s | loaded %s | output %s\n",
                    preset.name.c_str(), yesNo(preset.flagsSet && (preset.flags & CLAP_PRESET_DISCOVERY_IS_FAVORITE)),
                    preset.creators.empty() ? "-" : preset.creators[0].c_str(), ids.c_str(), yesNo(loaded),
                    finite ? "finite" : "NOT finite");
    }
    instance.destroy();
    std::printf("%zu presets, %zu refused, %d failed to load or process\n", indexer.presets.size(),
                indexer.refusedFiles.size(), failures);
    return failures == 0 ? 0 : 1;
}

int editor(offline::ClapLibrary& library, const std::vector<std::string>& args) {
    offline::EditorWindowOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size()) {
            // !(seconds > 0.0) also rejects NaN, which fails every comparison; the upper limit is
            // one day.
            if (!parseNumber(args[++i], options.seconds) || !(options.seconds > 0.0) || options.seconds > 86400.0)
                return usage();
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            // The scale must lie in [1, 3]; NaN fails here the same way.
            if (!parseNumber(args[++i], options.scale) || !(options.scale >= 1.0) || options.scale > 3.0) return usage();
        } else {
            return usage();
        }
    }
    const clap_plugin_descriptor* d = firstDescriptor(library);
    if (d == nullptr) return 1;
    offline::OfflineHost host;
    offline::Instance instance(library, host, d->id);
    // Activated with options.block as the largest frame count, which is the block size
    // Session::tick processes while the window runs.
    if (!instance.created() || !instance.init() || !instance.activate(48000.0, 1, options.block) ||
        !instance.startProcessing())
        return 1;
    const int status = offline::runEditorWindow(instance, host, options);
    // The instance is destroyed whatever status the window answered.
    instance.destroy();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // signal and compare need no library, so argv[2] is already their first argument. Every other
    // command loads the library at argv[2] first, so a bad path is reported even before an unknown
    // command.
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "signal") return signal(std::vector<std::string>(argv + 2, argv + argc));
    if (command == "compare") return compare(std::vector<std::string>(argv + 2, argv + argc));
    offline::ClapLibrary library;
    if (!library.open(argv[2])) {
        std::fprintf(stderr, "%s: %s\n", argv[2], library.error().c_str());
        return 1;
    }
    std::vector<std::string> rest(argv + 3, argv + argc);
    if (command == "list") return list(library);
    if (command == "presets") return presets(library);
    if (command == "lifecycle") {
        std::vector<double> rates{44100.0, 48000.0, 96000.0};
        std::vector<std::uint32_t> blocks{64, 512};
        // parseList clears the defaults first, so a given list replaces them instead of adding to
        // them.
        if (rest.size() > 0 && !parseList(rest[0], rates)) return usage();
        if (rest.size() > 1 && !parseList(rest[1], blocks)) return usage();
        return lifecycle(library, rates, blocks);
    }
    if (command == "render") return render(library, rest);
    if (command == "editor") return editor(library, rest);
    return usage();
}
