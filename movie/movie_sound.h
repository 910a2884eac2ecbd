// The movie's sound, made once and kept: the mix of the music and the speech
// for a video's length, lowered by the one gain that gives it its headroom,
// encoded as the movie carries it (AAC), in DIR/mirasynth_sound.m4a, with a
// record beside it (DIR/mirasynth_sound.m4a.record) of the mix it was made
// from, its gain, its loudness and its bytes. A movie copies it as it is;
// so the capture can make it while its frames are drawn, and the movie then
// takes seconds.
#pragma once

#include <string>

#include "loudness.h"
#include "problem.h"
#include "soundtrack_mix.h"

constexpr const char* MOVIE_SOUND_NAME = "mirasynth_sound.m4a";

struct MovieSound {
    Problem problem;       // why there is none: it cannot be made, or (keptMovieSound) none kept fits
    std::string path;      // the AAC file
    std::string sha256;    // of its bytes
    double gain = 1;       // what the whole mix was multiplied by
    Loudness loudness;     // as the sound decodes
};

// The record kept beside the sound: the mix it was made from, its gain, its
// loudness as it decodes, and the SHA-256 of its bytes.
struct SoundRecord {
    std::string mix;      // the mix's SHA-256
    double gain = 1;
    Loudness loudness;
    std::string sha256;   // of the sound file
};

// The record's text: its first line "mirasynth movie sound 1", then a
// "name: value" line for each field in order.
std::string soundRecordText(const SoundRecord& record);

// Reads a record's text strictly: its first line, each field once in order,
// digests of 64 lowercase hex digits, numbers finite (the gain above 0 and
// at most 1). The Problem says what is wrong with it.
Problem parseSoundRecord(const std::string& text, SoundRecord& record);

// The SHA-256 of the mix's samples (before any gain), which names the sound
// a record was made from.
std::string mixDigest(const SoundtrackMix& mix);

// The sound kept in `dir`, where its record is whole, names the mix of
// `digest`, and its file holds the bytes the record names; otherwise the
// Problem says why not (no failure: the sound is made again).
MovieSound keptMovieSound(const std::string& dir, const std::string& digest);

// Makes the movie's sound of `mix` (whose mixDigest is `digest`) in `dir`
// and keeps it with its record, both put in place only when whole: the mix
// given its headroom (fitHeadroom), the encoded sound that fits kept.
// `movie` names what it is for in the Problem ("cannot make
// DIR/mirasynth_1920x1080.mp4: ...").
MovieSound makeMovieSound(const std::string& dir, const SoundtrackMix& mix, const std::string& digest,
                          const std::string& movie);
