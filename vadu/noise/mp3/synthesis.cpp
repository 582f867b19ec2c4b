/*
 * Turns 32 subband samples per time slot into 32 clipped 16-bit samples, using a DCT and a
 * 1024-value history window. It then places each channel's samples into an interleaved caller
 * buffer. A decoder fills a SynthesisFilter with input or input_all, and compute hands the result
 * to an OutputBuffer through append. After every channel of a frame, end_frame moves the write
 * position past the longest channel. OutputBuffer::start must open each request; samples past its
 * end go to an overflow store and come out first on the next start. A process-wide flag picks
 * between two compiled copies of the same synthesis.
 */
#include "vadu/noise/mp3/synthesis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "vadu/noise/mp3/tables.h"

namespace vadu::noise::mp3 {

OutputBuffer::OutputBuffer(int channels, uint32_t overflow_bytes)
    : channels_(channels < 1 ? 1 : channels > 2 ? 2 : channels), overflow_(overflow_bytes / 2)
{
}

void OutputBuffer::clear()
{
    leftover_ = 0;
    frame_base_ = 0;
    requested_ = 0;
    channel_count_[0] = channel_count_[1] = 0;
}

uint32_t OutputBuffer::start(int16_t* dest, uint32_t samples)
{
    dest_ = dest;
    requested_ = samples;
    channel_count_[0] = channel_count_[1] = 0;
    uint32_t copied = std::min(leftover_, samples);
    if (copied > 0)
        std::memcpy(dest, overflow_.data(), copied * sizeof(int16_t));
    // Leftovers beyond this request move to the front of the store, still in order.
    if (leftover_ > copied)
        std::memmove(overflow_.data(), overflow_.data() + copied, (leftover_ - copied) * sizeof(int16_t));
    // frame_base_ counts the leftovers as already placed, so the next frame lands after them. When
    // they exceed the request, full() is already true.
    frame_base_ = leftover_;
    leftover_ = leftover_ - copied;
    return copied;
}

void OutputBuffer::append(int channel, const int16_t* samples, int count)
{
    if (channel < 0 || channel >= channels_)
        return;
    // Samples of one channel sit channels_ apart: in stereo from frame_base_ 0, channel 1's first
    // 32 samples take indices 1, 3, ..., 63.
    uint32_t index = frame_base_ + channel_count_[channel] * channels_ + channel;
    channel_count_[channel] += count;
    // This fast path runs when the run's last index still falls inside the request. Otherwise each
    // sample goes to the request or the overflow store, or is dropped once past both.
    if (count > 0 && index + uint32_t(count - 1) * channels_ < requested_) {
        int16_t* to = dest_ + index;
        for (int i = 0; i < count; ++i)
            to[i * channels_] = samples[i];
        return;
    }
    for (int i = 0; i < count; ++i, index += channels_) {
        if (index < requested_)
            dest_[index] = samples[i];
        else if (index - requested_ < overflow_.size())
            overflow_[index - requested_] = samples[i];
    }
}

void OutputBuffer::end_frame()
{
    uint32_t longest = std::max(channel_count_[0], channel_count_[1]);
    frame_base_ += longest * channels_;
    channel_count_[0] = channel_count_[1] = 0;
    // Samples placed beyond the request become the leftovers, capped at the overflow store's size,
    // which is all that append kept.
    uint32_t surplus = frame_base_ > requested_ ? frame_base_ - requested_ : 0;
    leftover_ = std::min<uint32_t>(surplus, static_cast<uint32_t>(overflow_.size()));
}

SynthesisFilter::SynthesisFilter(int channel, float scale) : channel_(channel), scale_(scale)
{
    reset();
}

void SynthesisFilter::reset()
{
    std::memset(v_, 0, sizeof(v_));
    std::memset(samples_, 0, sizeof(samples_));
    offset_ = 0;
}

void SynthesisFilter::input_all(const float* subbands)
{
    std::memcpy(samples_, subbands, sizeof(samples_));
}

void SynthesisFilter::compute(OutputBuffer& out)
{
    int16_t pcm[32];
    compute(pcm);
    out.append(channel_, pcm, 32);
}

namespace {

// Reciprocals 1 / (2 cos((2i + 1) pi / 2n)) of each halving step, n = 32, 16, 8, 4, 2.
struct DctFactors {
    float values[5][16];
    DctFactors()
    {
        const double pi = 3.14159265358979323846;
        // Level 0 holds 16 factors for n = 32, and level 4 holds one for n = 2, namely 0.5 /
        // cos(pi / 4), about 0.7071.
        for (int level = 0, n = 32; n >= 2; ++level, n /= 2)
            for (int i = 0; i < n / 2; ++i)
                values[level][i] = static_cast<float>(0.5 / std::cos((2 * i + 1) * pi / (2 * n)));
    }
};
const DctFactors dct_factors;

// out[k] = sum of in[i] cos((2i + 1) k pi / 2N): split into the sums and the scaled
// differences, transform both halves, and interleave them.
template <int N>
__attribute__((always_inline)) inline void fast_dct(const float* in, float* out, int level)
{
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        float even[N / 2], odd[N / 2], even_out[N / 2], odd_out[N / 2];
        const float* factor = dct_factors.values[level];
        // For N = 2 the interleave loop is empty, giving out[0] = in[0] + in[1] and out[1] =
        // (in[0] - in[1]) * 0.7071. That equals cos(pi/4) in[0] + cos(3pi/4) in[1].
        for (int i = 0; i < N / 2; ++i) {
            even[i] = in[i] + in[N - 1 - i];
            odd[i] = (in[i] - in[N - 1 - i]) * factor[i];
        }
        fast_dct<N / 2>(even, even_out, level + 1);
        fast_dct<N / 2>(odd, odd_out, level + 1);
        // Each odd output sums two neighbouring results of the odd half; the last one has no
        // neighbour and is set below.
        for (int k = 0; k < N / 2 - 1; ++k) {
            out[2 * k] = even_out[k];
            out[2 * k + 1] = odd_out[k] + odd_out[k + 1];
        }
        out[N - 2] = even_out[N / 2 - 1];
        out[N - 1] = odd_out[N / 2 - 1];
    }
}

} // namespace

// Each lane's sums keep their order, and the build has multiplies and adds apart
// (-ffp-contract=off), so every build gives the same samples.
inline void SynthesisFilter::synthesize(int16_t* out)
{
    // c[n] = sum of S[k] cos(n (2k + 1) pi / 64); V needs n = 0..32 up to sign.
    float c[33];
    fast_dct<32>(samples_, c, 0);
    // cos(32 (2k + 1) pi / 64) is zero for every k, so c[32] needs no transform.
    c[32] = 0.0f;

    // The newest V sits first; the buffer is kept twice so that 1024 values read straight.
    offset_ = (offset_ - 64) & 1023;
    float* v = v_ + offset_;
    // offset_ stays below 1024, so the copy sits 1024 values later and v[0..1023] never runs past
    // the 2048 values of v_.
    float* mirror = v_ + ((offset_ + 1024) & 2047);
    for (int i = 0; i < 64; ++i) {
        // V[i] uses cosine index n = 16 + i. An n past 32 folds back as -c[64 - n], and an n past
        // 64 as -c[n - 64], so 33 values of c fill all 64.
        float value = i <= 16 ? c[16 + i] : i < 48 ? -c[48 - i] : -c[i - 48];
        v[i] = value;
        mirror[i] = value;
    }

    const float* d = synthesis_window();
    float sum[32] = {};
    // Each of the eight groups adds 32 values from two spans of V, at 128m and 128m + 96, weighted
    // by the matching halves of the 512-value window.
    for (int m = 0; m < 8; ++m) {
        const float* va = v + 128 * m;
        const float* vb = v + 128 * m + 96;
        const float* da = d + 64 * m;
        const float* db = d + 64 * m + 32;
        for (int j = 0; j < 32; ++j)
            sum[j] += va[j] * da[j] + vb[j] * db[j];
    }
    for (int j = 0; j < 32; ++j) {
        // With the default scale_ of 32768, a sum of 1.0 clips to 32767 and -1.0 gives -32768.
        float s = sum[j] * scale_;
        int16_t value;
        if (s > 32767.0f)
            value = 32767;
        else if (s < -32768.0f)
            value = -32768;
        else
            value = static_cast<int16_t>(s);  // truncates toward zero
        out[j] = value;
    }
    // Subbands not set by input() before the next compute then count as zero.
    std::memset(samples_, 0, sizeof(samples_));
}

namespace {

bool runs_wide()
{
    return QUILLO_RUNS_VECTOR_WIDE();
}

// This is set at static initialisation, so the wide build is in use by default wherever the
// processor runs it.
std::atomic<bool> use_wide{runs_wide()};

} // namespace

const std::vector<SynthesisBuild>& runnable_synthesis_builds()
{
    static const std::vector<SynthesisBuild> builds = [] {
        std::vector<SynthesisBuild> runnable{SynthesisBuild::every_processor};
        if (runs_wide())
            runnable.push_back(SynthesisBuild::wide);
        return runnable;
    }();
    return builds;
}

void use_synthesis_build(SynthesisBuild build)
{
    use_wide.store(build == SynthesisBuild::wide && runs_wide(), std::memory_order_relaxed);
}

void SynthesisFilter::compute(int16_t* out)
{
    // A relaxed load is enough: the flag picks between builds that give the same samples.
    if (use_wide.load(std::memory_order_relaxed))
        compute_wide(out);
    else
        compute_every_processor(out);
}

void SynthesisFilter::compute_every_processor(int16_t* out)
{
    synthesize(out);
}

QUILLO_VECTOR_WIDE void SynthesisFilter::compute_wide(int16_t* out)
{
    synthesize(out);
}

} // namespace vadu::noise::mp3
