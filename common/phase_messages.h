// The console's messages between the phases of the capture, as the
// programs that run a phase of it on its own print them too.
#pragma once

constexpr const char* CAPTURE_BEGINS = "mirasynth capture..\n";
constexpr const char* SPEECH_BEGINS = "SAPI rendering! Please wait..\n";
constexpr const char* SPEECH_DONE = "SAPI rendering is done!\n";
constexpr const char* MUSIC_FILE_BEGINS = "mirasynth rendering to file! Please wait..\n";
constexpr const char* MUSIC_FILE_DONE = "mirasynth rendering is done!\n";
constexpr const char* VIDEO_BEGINS = "ffmpeg rendering! Please wait..\n";
constexpr const char* CAPTURE_DONE = "\ndone!\n";

// Prints one of the messages above on standard output, in one piece.
void sayPhase(const char* message);
