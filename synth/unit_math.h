// Small functions shared by several units: the phase wrap, the noise
// generator and the Waveshaper curve. Two to a real power is std::exp2, in
// double precision.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

constexpr float ONE_TWELFTH = std::bit_cast<float>(0x3DAAAAAAu);      // 1/12 rounded down
constexpr float NOTE_FREQ_BASE = std::bit_cast<float>(0x38C265DCu);   // cycles per sample at semitone 0
constexpr float LFO_FREQ_BASE = std::bit_cast<float>(0x37F41CD9u);    // the same in LFO mode
constexpr int ENV_RATE_SCALE = 24;
constexpr uint32_t NOISE_MULTIPLIER = 16007;
constexpr double TWO_PI = 2.0 * 3.14159265358979323846;

// The remainder of x / 1 truncated toward zero, exactly as fmod(x, 1.0):
// x - trunc(x) is exact, and a zero result takes the sign of x.
inline double rem1(double x)
{
    double r = x - std::trunc(x);
    return r == 0.0 ? std::copysign(0.0, x) : r;
}

// Advances the process-wide noise seed (32-bit wrap-around) and returns
// seed / -2^31, strictly inside (-1, 1).
inline double noiseDraw(int32_t& seed)
{
    seed = int32_t(uint32_t(seed) * NOISE_MULTIPLIER);
    return double(seed) / -2147483648.0;
}

// The Waveshaper for one amount, with its derived coefficient computed once.
// amount 0.5 leaves a clamped input unchanged.
struct WaveshaperCurve {
    double k;
};

inline WaveshaperCurve waveshaperCurve(double amount)
{
    double a = 2.0 * (amount - 0.5);
    return {2.0 * a / (1.0 - a)};
}

inline double clampUnit(double input)
{
    if (!(input < 1.0)) return 1.0;       // also an input that is not a number
    if (input <= -1.0) return -1.0;
    return input;
}

inline double waveshape(double input, WaveshaperCurve curve)
{
    double x = clampUnit(input);
    if (curve.k == 0.0) return x;         // x * 1 / 1: the same value, without two divisions
    return x * (curve.k + 1.0) / (1.0 + curve.k * std::fabs(x));
}
