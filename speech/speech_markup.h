// Reads the SAPI 5 markup of a speech script into what is to be rendered: a
// list of silences and spoken runs, each run with its pitch and rate.
//
// Understood elements:
//   <silence msec='N'/>   N milliseconds of silence
//   <pitch middle='N'>    pitch N steps up (or down) from the enclosing pitch
//   <rate speed='N'>      rate N steps faster (or slower) than the enclosing rate
// Relative values of nested elements add up; the level in force is held to
// SAPI's range of -10 to 10. An element that is never closed holds to the end
// of the script; an empty pitch or rate element (<pitch middle='N'/>) changes
// the level until its enclosing element closes. Other elements are skipped,
// their text is spoken. The references &lt; &gt; &amp; &quot; &apos; are decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class SpeechItemKind { Silence, Speech };

struct SpeechItem {
    SpeechItemKind kind = SpeechItemKind::Silence;
    int silenceMs = 0;    // Silence: its length in milliseconds
    std::string text;     // Speech: the words as written between the elements
    int pitch = 0;        // Speech: pitch steps from the voice's default, -10 to 10
    int rate = 0;         // Speech: rate steps from the voice's default, -10 to 10

    bool operator==(const SpeechItem&) const = default;
};

struct SpeechMarkup {
    std::vector<SpeechItem> items;
    std::string error;    // empty when the whole script was read
};

// Text that is only white space between two elements is not a spoken run;
// neighbouring texts at the same pitch and rate form one run.
SpeechMarkup readSpeechMarkup(std::string_view script);
