// Test signals and their measures: tones in, pitch, level, onset and length
// out, so that decoded and mixed sound is checked against its source.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zel::swf::audio::test {

// Interleaved 16-bit samples: a tone of `hz` on the left (and on a mono
// channel), `hzRight` on the right, at `amplitude` of full scale.
inline std::vector<int16_t> Tone(double hz, int rate, double seconds, int channels = 1,
                                 double amplitude = 0.5, double hzRight = 0) {
    const size_t n = static_cast<size_t>(std::lround(seconds * rate));
    std::vector<int16_t> s(n * static_cast<size_t>(channels));
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double f = c == 1 && hzRight > 0 ? hzRight : hz;
            const double v = amplitude * std::sin(2 * std::numbers::pi * f * double(i) / rate);
            s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(v * 32767));
        }
    }
    return s;
}

// One channel of interleaved samples, as floats of full scale 1.
template <typename T>
std::vector<double> Channel(const std::vector<T>& s, int channels, int c, size_t from = 0,
                            size_t count = ~size_t{0}) {
    std::vector<double> out;
    const size_t frames = s.size() / static_cast<size_t>(channels);
    for (size_t i = from; i < frames && i - from < count; ++i) {
        const double v =
            static_cast<double>(s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)]);
        out.push_back(std::is_floating_point_v<T> ? v : v / 32768);
    }
    return out;
}

inline double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

inline double Peak(const std::vector<double>& x) {
    double p = 0;
    for (double v : x)
        p = std::max(p, std::abs(v));
    return p;
}

// The pitch of a tone from its rising zero crossings, with hysteresis at a
// tenth of its peak so that noise around zero does not count.
inline double Pitch(const std::vector<double>& x, int rate) {
    const double h = Peak(x) / 10;
    bool low = false;
    long first = -1, last = -1, count = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] < -h) low = true;
        if (low && x[i] > h) {
            low = false;
            if (first < 0) {
                first = static_cast<long>(i);
            } else {
                ++count;
            }
            last = static_cast<long>(i);
        }
    }
    return count > 0 ? count * double(rate) / double(last - first) : 0;
}

// The first frame at or above `threshold`; the length when none is.
inline size_t Onset(const std::vector<double>& x, double threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) >= threshold) return i;
    return x.size();
}

// The frame after the last one at or above `threshold`.
inline size_t End(const std::vector<double>& x, double threshold) {
    for (size_t i = x.size(); i-- > 0;)
        if (std::abs(x[i]) >= threshold) return i + 1;
    return 0;
}

// Signal to noise of `decoded` against `source`, in dB.
inline double Snr(const std::vector<double>& source, const std::vector<double>& decoded) {
    double s = 0, e = 0;
    for (size_t i = 0; i < std::min(source.size(), decoded.size()); ++i) {
        s += source[i] * source[i];
        e += (source[i] - decoded[i]) * (source[i] - decoded[i]);
    }
    return 10 * std::log10(s / std::max(e, 1e-12));
}

}  // namespace zel::swf::audio::test
