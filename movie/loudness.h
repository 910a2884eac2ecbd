// The movie's sound as players decode it: its loudness and its true peak,
// as ffmpeg's ebur128 filter measures them (ITU-R BS.1770, the true peak at
// four times the rate).
#pragma once

#include <string>

#include "problem.h"

// What lossy delivery is advised to leave as headroom (EBU R 128 s1, AES
// TD1004): a decoder's output overshoots the encoder's input, and a player
// that turns it into integers clips what goes beyond full scale.
constexpr double MAX_TRUE_PEAK_DBTP = -1.0;

struct Loudness {
    double integratedLufs = 0;   // the programme's integrated loudness
    double truePeakDbtp = 0;     // its highest true peak, in dB of full scale
};

// Reads the summary that ffmpeg's ebur128 filter wrote into `messages`. The
// Problem says "ffmpeg did not say its loudness" if there is none.
Problem readLoudness(const std::string& messages, Loudness& loudness);

// The gain, in dB, that brings a true peak of `truePeakDbtp` down to
// MAX_TRUE_PEAK_DBTP less `margin` dB; 0 when it is there already.
double headroomGainDb(double truePeakDbtp, double margin = 0);
