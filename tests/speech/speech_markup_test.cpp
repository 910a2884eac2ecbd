// The markup reader: the script's elements to silences and spoken runs.
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

#include "speech_markup.h"
#include "speech_script.h"

void PrintTo(const SpeechItem& item, std::ostream* os)
{
    if (item.kind == SpeechItemKind::Silence) *os << "silence " << item.silenceMs << " ms";
    else *os << "\"" << item.text << "\" pitch " << item.pitch << " rate " << item.rate;
}

namespace {

SpeechItem silence(int ms)
{
    SpeechItem item;
    item.kind = SpeechItemKind::Silence;
    item.silenceMs = ms;
    return item;
}

SpeechItem speech(const char* text, int pitch, int rate)
{
    SpeechItem item;
    item.kind = SpeechItemKind::Speech;
    item.text = text;
    item.pitch = pitch;
    item.rate = rate;
    return item;
}

TEST(SpeechScript, IsThe310CharactersOfTheScript)
{
    EXPECT_EQ(310u, std::strlen(speechScript));
    EXPECT_STREQ("windows_gender_identification.wav", SPEECH_FILE_NAME);
}

TEST(SpeechMarkup, ReadsTheScript)
{
    const SpeechMarkup markup = readSpeechMarkup(speechScript);
    ASSERT_EQ("", markup.error);
    const std::vector<SpeechItem> expected = {
        silence(30000),
        silence(55000),
        speech("Wake up, Ivon!", -5, 0),
        silence(700),
        speech("Do you hear me?", -5, 0),
        speech(" Ivon?", -5, -5),
        silence(1600),
        speech("this mission is too important for me, to allow you to jeopardize it!", -5, 0),
        silence(3000),
        speech("Do you hear me? Ivon?", -5, 0),
        silence(10000),
    };
    EXPECT_EQ(expected, markup.items);
}

struct MarkupCase {
    const char* what;
    const char* script;
    std::vector<SpeechItem> items;
};

TEST(SpeechMarkup, SmallScripts)
{
    const MarkupCase cases[] = {
        {"plain text", "Hello there.", {speech("Hello there.", 0, 0)}},
        {"silence, either quote", "<silence msec='250'/><silence msec=\"40\" />",
         {silence(250), silence(40)}},
        {"nested pitches add up and closing restores",
         "a<pitch middle='3'>b<pitch middle='4'>c</pitch>d</pitch>e",
         {speech("a", 0, 0), speech("b", 3, 0), speech("c", 7, 0), speech("d", 3, 0), speech("e", 0, 0)}},
        {"rate -5 then +5 is the default rate", "<rate speed='-5'>x<rate speed='5'>y",
         {speech("x", 0, -5), speech("y", 0, 0)}},
        {"the level is held to -10..10", "<pitch middle='8'><pitch middle='+8'>up<rate speed='-12'>slow",
         {speech("up", 10, 0), speech("slow", 10, -10)}},
        {"an empty element changes the level until its parent closes",
         "<rate speed='2'>a<rate speed='3'/>b</rate>c",
         {speech("a", 0, 2), speech("b", 0, 5), speech("c", 0, 0)}},
        {"white space between elements is not spoken",
         "<silence msec='1'/> \n <silence msec='2'/>", {silence(1), silence(2)}},
        {"unknown elements are skipped, their text is spoken", "Hi <emph>there</emph>!",
         {speech("Hi there!", 0, 0)}},
        {"references are decoded", "a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;",
         {speech("a <b> & \"c\" 'd'", 0, 0)}},
        {"empty script", "", {}},
    };
    for (const auto& c : cases) {
        const SpeechMarkup markup = readSpeechMarkup(c.script);
        EXPECT_EQ("", markup.error) << c.what;
        EXPECT_EQ(c.items, markup.items) << c.what;
    }
}

TEST(SpeechMarkup, MalformedScriptsAreReported)
{
    const struct { const char* script; const char* error; } cases[] = {
        {"<pitch>x", "<pitch> has no middle attribute at character 0"},
        {"a</rate>", "</rate> without an open <rate> at character 1"},
        {"<silence msec='soon'/>", "<silence> has msec='soon', which is not a whole number at character 0"},
        {"<silence msec='-1'/>", "<silence> has a negative length at character 0"},
        {"ab<silence msec='10'", "a malformed <silence> element at character 2"},
        {"< silence/>", "an element without a name at character 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, readSpeechMarkup(c.script).error) << c.script;
}

}  // namespace
