// The presentation's sound as every program knows it: its rate, and the
// length of the music file. The synthesizer renders at this rate; the
// programs that read its files back need no synthesizer to know it.
#pragma once

constexpr int SAMPLE_RATE = 44100;                       // frames per second of all audio
constexpr float MUSIC_DURATION = 121.5f;                 // seconds in the music file
constexpr int MUSIC_FRAMES = 5358150;                    // MUSIC_DURATION * SAMPLE_RATE
