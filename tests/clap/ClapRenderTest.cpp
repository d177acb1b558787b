/*
 * Tests a CLAP plugin two ways. One way drives the plugin's process call directly with random
 * audio at many sample rates and block sizes, and checks that every output sample equals input
 * times the gain parameter. The other way runs the offline host tool as a shell command and checks
 * the WAV file and console report it writes. The fixture's hostCommand points the tool's home and
 * config directories into the test's own home, so each run stays apart from the user's files.
 */
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/clap/ClapTestSupport.h"

namespace {

class ClapRender : public ClapInstanceTest {
protected:
    // The offline host's command line in this test's home, up to the tool's arguments.
    std::string hostCommand() const {
        // The trailing space lets callers append the tool's subcommand straight after this prefix.
        return "HOME='" + std::string(home.path()) + "' XDG_CONFIG_HOME='" + std::string(home / "config") +
               "' XDG_DATA_HOME='" + std::string(home / "data") + "' " TORVEX_CLAP_HOST_TOOL " ";
    }
};

// Random audio at random parameter values through every rate and block size a host may use,
// with separate and shared (in-place) buffers.
TEST_F(ClapRender, RandomAudioAtAnyRateAndBlockSizeStaysFiniteAndInBounds) {
    // A fixed seed makes each failing rate, block size and frame reproducible.
    std::mt19937 random(29);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    const double rates[] = {8000, 22050, 44100, 96000, 192000, 384000, 768000};
    // A block size of 0 means each process call draws a random length between 1 and 1024.
    const std::uint32_t blocks[] = {1, 17, 256, 2027, 4096, 0};
    // Each output buffer gets kGuard extra frames that hold the sentinel, to catch writes past
    // frames_count. The sentinel in the first frames catches frames the plugin never wrote.
    constexpr std::uint32_t kGuard = 8;
    constexpr float kUntouched = 12345.0f;
    for (double rate : rates) {
        // A fresh instance for each rate, so no state from the last rate carries over.
        instances.clear();
        offline::Instance& instance = make();
        for (std::uint32_t fixed : blocks) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, block " << fixed << (inPlace ? ", in place" : ""));
                const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
                offline::InputEvents values;
                // Sets parameters 0 to 3 to random values within their own reported ranges.
                for (clap_id id = 0; id < 4; ++id) {
                    clap_param_info info{};
                    ASSERT_TRUE(params.get_info(instance.plugin(), id, &info));
                    std::uniform_real_distribution<double> value(info.min_value, info.max_value);
                    values.paramValue(0, id, value(random));
                }
                // Bypass stays off so the output must follow the gain path.
                values.paramValue(0, ClapTestPlugin::BypassIndex, 0.0);
                // Flush applies the values before activation, with no audio processed.
                params.flush(instance.plugin(), values.list(), offline::OutputEvents().list());
                // In random mode the maximum matches the distribution's upper bound of 1024.
                const std::uint32_t maxFrames = fixed == 0 ? 1024 : fixed;
                ASSERT_TRUE(instance.activate(rate, 1, maxFrames));
                ASSERT_TRUE(instance.startProcessing());
                std::uint32_t done = 0;
                // At least 4096 frames per configuration. For example, block 2027 needs three
                // calls: 2027, then 4054, then 6081.
                while (done < 4096) {
                    const std::uint32_t frames =
                        fixed == 0 ? std::uniform_int_distribution<std::uint32_t>(1, 1024)(random) : fixed;
                    std::vector<std::vector<float>> main(2, std::vector<float>(frames + kGuard, kUntouched));
                    // The sidechain input is silent and has no guard, so only the main signal can
                    // reach the output.
                    std::vector<std::vector<float>> side(2, std::vector<float>(frames, 0.0f));
                    for (auto& channel : main)
                        for (std::uint32_t i = 0; i < frames; ++i) channel[i] = sample(random);
                    std::vector<std::vector<float>> separate(2, std::vector<float>(frames + kGuard, kUntouched));
                    // In place, the output aliases main, so the plugin reads and writes the same
                    // memory.
                    auto& out = inPlace ? main : separate;
                    // This copy is taken before processing, because in-place output overwrites
                    // main.
                    const std::vector<std::vector<float>> source = main;
                    float* inPointers[2] = {main[0].data(), main[1].data()};
                    float* sidePointers[2] = {side[0].data(), side[1].data()};
                    float* outPointers[2] = {out[0].data(), out[1].data()};
                    // Two input ports, main and sidechain, each with 32-bit data only, 2 channels,
                    // no latency and no constant mask.
                    clap_audio_buffer inputs[2] = {{inPointers, nullptr, 2, 0, 0}, {sidePointers, nullptr, 2, 0, 0}};
                    clap_audio_buffer output{outPointers, nullptr, 2, 0, 0};
                    // Every frame the plugin must write starts as the sentinel, so an unwritten
                    // frame fails the check below.
                    if (!inPlace)
                        for (auto& channel : out) std::fill(channel.begin(), channel.begin() + frames, kUntouched);
                    offline::InputEvents none;
                    offline::OutputEvents sent;
                    clap_process p{};
                    // steady_time counts the frames already processed in this activation.
                    p.steady_time = done;
                    p.frames_count = frames;
                    p.audio_inputs = inputs;
                    p.audio_inputs_count = 2;
                    p.audio_outputs = &output;
                    p.audio_outputs_count = 1;
                    p.in_events = none.list();
                    p.out_events = sent.list();
                    ASSERT_EQ(instance.plugin()->process(instance.plugin(), &p), CLAP_PROCESS_CONTINUE);
                    // Gain is read after process, so it reflects the flushed parameter values.
                    const float gain = processorOf(instance)->gainParameter.getValue();
                    for (std::size_t c = 0; c < 2; ++c) {
                        for (std::uint32_t i = 0; i < frames; ++i) {
                            const float y = out[c][i];
                            ASSERT_NE(y, kUntouched) << "frame " << i;
                            ASSERT_TRUE(std::isfinite(y));
                            // Besides matching input times gain, output must not be subnormal.
                            ASSERT_FALSE(std::fpclassify(y) == FP_SUBNORMAL);
                            ASSERT_NEAR(y, source[c][i] * gain, 1e-6f);
                        }
                        // The guard frames past frames_count must still hold the sentinel.
                        for (std::uint32_t i = frames; i < frames + kGuard; ++i) ASSERT_EQ(out[c][i], kUntouched);
                    }
                    done += frames;
                }
                // Deactivating lets the next block size activate with its own maximum frame count.
                instance.deactivate();
            }
        }
    }
}

// The offline host renders a WAV file through a library with chosen parameter values.
TEST_F(ClapRender, OfflineHostRendersAFileWithChosenValues) {
    offline::WavData in;
    in.sampleRate = 44100;
    // The left channel is a slow sine and the right channel is a constant 0.5, so the expected
    // halving is easy to check per channel.
    in.channels.assign(2, std::vector<float>(3000));
    for (std::size_t i = 0; i < 3000; ++i) {
        in.channels[0][i] = std::sin(0.01 * static_cast<double>(i));
        in.channels[1][i] = 0.5f;
    }
    const std::string input = home / "in.wav";
    const std::string output = home / "out.wav";
    ASSERT_TRUE(offline::writeWav(input, in));
    // 3000 frames in blocks of 700 gives four full blocks and a final block of 200. Parameter 0 at
    // 0.5 should halve each sample, turning the right channel's 0.5 into 0.25.
    const std::string command = hostCommand() + "render " TORVEX_TEST_CLAP " '" + input + "' '" + output +
                                "' --block 700 --param 0=0.5 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    offline::WavData out;
    std::string error;
    ASSERT_TRUE(offline::readWav(output, out, error)) << error;
    EXPECT_EQ(out.sampleRate, 44100u);
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.channels[0].size(), 3000u);
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_NEAR(out.channels[0][i], 0.5f * in.channels[0][i], 1e-6f) << i;
        ASSERT_NEAR(out.channels[1][i], 0.25f, 1e-6f) << i;
    }
    // A missing input file must make the tool exit with a nonzero status.
    const std::string bad = "'" TORVEX_CLAP_HOST_TOOL "' render " TORVEX_TEST_CLAP " /nonexistent.wav '" + output +
                            "' 2> /dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

// A report written into a log (a pipe, as in CI or `| tee`) carries no progress line: one line
// for the render and the report's lines, without the carriage returns a terminal's progress
// line is made of.
TEST_F(ClapRender, ReportIntoALogHasNoProgressLine) {
    offline::WavData in;
    in.sampleRate = 48000;
    // One second of constant audio at 48 kHz.
    in.channels.assign(2, std::vector<float>(48000, 0.25f));
    const std::string input = home / "in.wav";
    ASSERT_TRUE(offline::writeWav(input, in));
    std::string log;
    // Merging stderr into stdout sends both through the captured pipe, as a log would.
    ASSERT_EQ(runCommand(hostCommand() + "render " TORVEX_TEST_CLAP " '" + input + "' '" +
                             std::string(home / "out.wav") + "' --block 64 --report 2>&1",
                         log),
              0)
        << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    std::vector<std::string> lines;
    // Splits on newlines. A trailing newline adds no empty line, and text after the last newline
    // still becomes a line.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        at = end == std::string::npos ? log.size() : end + 1;
    }
    // The render summary plus five report lines.
    ASSERT_EQ(lines.size(), 6u) << log;
    EXPECT_EQ(lines[0], "rendered 48000 frames, 2 channels at 48000 Hz");
    const char* const reportStarts[] = {"preset: -", "latency: ", "input: peak ", "output: peak ", "speed: "};
    // rfind with position 0 tests only whether the line starts with the expected prefix.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i + 1].rfind(reportStarts[i], 0), 0u) << lines[i + 1];
}

} // namespace
