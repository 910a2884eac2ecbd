/*
 * Reads speech markup in one pass and turns it into a list of silences and spoken runs.
 * readSpeechMarkup alternates between the text up to the next '<' and the tag that starts there,
 * which readTag splits into name and attributes. Pitch and rate tags change two separate level
 * stacks, and each text takes the levels in force when it is added, so text must be added before
 * the tag after it is applied. The first error ends the reading, and the items found so far stay
 * in the result.
 */
#include "speech_markup.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace {

constexpr int LEVEL_LIMIT = 10;

// Attribute values are kept as written, without decoding references; if a name occurs twice,
// integerAttribute takes the first.
struct Tag {
    bool closing = false;
    bool empty = false;   // ends with "/>"
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

bool isNameChar(char c)
{
    // isalnum is undefined for negative values, which a plain char can have for bytes beyond
    // ASCII, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads one tag from just after its '<' up to and including its '>'.
// Returns the position after the tag, or npos with `error` set.
size_t readTag(std::string_view s, size_t pos, Tag& tag, std::string& error)
{
    // Both helpers move the shared pos forward and stop at the end of the input, so each read of
    // s[pos] after them needs its own bounds check.
    auto skipSpace = [&] { while (pos < s.size() && isSpace(s[pos])) ++pos; };
    auto readName = [&] {
        size_t start = pos;
        while (pos < s.size() && isNameChar(s[pos])) ++pos;
        return std::string(s.substr(start, pos - start));
    };
    if (pos < s.size() && s[pos] == '/') {
        tag.closing = true;
        ++pos;
    }
    tag.name = readName();
    if (tag.name.empty()) {
        error = "an element without a name";
        return std::string_view::npos;
    }
    // Each pass reads one attribute or finds the end of the tag. Every break leads to the
    // malformed error below; success returns from inside the loop.
    for (;;) {
        skipSpace();
        if (pos >= s.size()) break;
        if (s[pos] == '>') return pos + 1;
        if (!tag.closing && s.substr(pos, 2) == "/>") {
            tag.empty = true;
            return pos + 2;
        }
        // A closing tag may have white space before its '>' but no attributes.
        if (tag.closing) break;
        std::string name = readName();
        skipSpace();
        if (name.empty() || pos >= s.size() || s[pos] != '=') break;
        ++pos;
        skipSpace();
        if (pos >= s.size() || (s[pos] != '\'' && s[pos] != '"')) break;
        const char quote = s[pos++];
        // Only the same kind of quote ends the value, so the other kind and a '>' may stand inside
        // it.
        size_t end = s.find(quote, pos);
        if (end == std::string_view::npos) break;
        tag.attributes.emplace_back(std::move(name), std::string(s.substr(pos, end - pos)));
        pos = end + 1;
    }
    error = "a malformed <" + std::string(tag.closing ? "/" : "") + tag.name + "> element";
    return std::string_view::npos;
}

// An integer with an optional sign and nothing else.
bool readInteger(const std::string& text, int& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus but no plus, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    // Stopping before the end refuses text such as "5px", and a number too large for int comes
    // back as an error in ec.
    return ec == std::errc() && end == last && first != last;
}

// The value of the tag's attribute `name` as an integer; sets `error` if it
// is missing or not a number.
bool integerAttribute(const Tag& tag, const char* name, int& value, std::string& error)
{
    for (const auto& [key, text] : tag.attributes) {
        if (key != name) continue;
        if (readInteger(text, value)) return true;
        error = "<" + tag.name + "> has " + name + "='" + text + "', which is not a whole number";
        return false;
    }
    error = "<" + tag.name + "> has no " + name + " attribute";
    return false;
}

// Decodes in a single pass and does not look at its own output again: "&amp;lt;" becomes "&lt;",
// not "<". An '&' that starts none of the five references is kept as it is.
std::string decodeReferences(std::string_view text)
{
    static const std::pair<std::string_view, char> references[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const auto& [name, c] : references) {
                if (text.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i++];
    }
    return out;
}

// One stack of levels per kind of element: the bottom entry is the voice's
// default (0); an opened element pushes the enclosing level plus its value.
struct Levels {
    std::vector<int> stack{0};
    // The limit applies on reading only, and the stack keeps the true sums. With 8 inside 8 the
    // sum is 16 and reads as 10; a further -8 inside gives 8, where a stored 10 would have given
    // 2.
    int current() const { return std::clamp(stack.back(), -LEVEL_LIMIT, LEVEL_LIMIT); }
};

bool applyLevelTag(const Tag& tag, const char* attribute, Levels& levels, std::string& error)
{
    if (tag.closing) {
        // The bottom entry must stay, because current() and the pushes below read the back of the
        // stack.
        if (levels.stack.size() == 1) {
            error = "</" + tag.name + "> without an open <" + tag.name + ">";
            return false;
        }
        levels.stack.pop_back();
        return true;
    }
    int value = 0;
    if (!integerAttribute(tag, attribute, value, error)) return false;
    // An empty element has no closing tag to pop a level, so it changes the top entry in place.
    // Outside any open element that is the bottom entry, and the change lasts to the end of the
    // script.
    if (tag.empty) levels.stack.back() += value;
    else levels.stack.push_back(levels.stack.back() + value);
    return true;
}

}  // namespace

SpeechMarkup readSpeechMarkup(std::string_view script)
{
    SpeechMarkup result;
    Levels pitch, rate;

    auto addText = [&](std::string_view raw) {
        // Tested before decoding, and true for an empty piece as well, so two adjacent tags add no
        // run.
        if (std::all_of(raw.begin(), raw.end(), isSpace)) return;
        std::string text = decodeReferences(raw);
        if (!result.items.empty()) {
            SpeechItem& last = result.items.back();
            // Joins text split by an element that changes no level, such as an unknown one. A
            // silence in between is the last item itself and so keeps the runs apart.
            if (last.kind == SpeechItemKind::Speech && last.pitch == pitch.current() &&
                last.rate == rate.current()) {
                last.text += text;
                return;
            }
        }
        SpeechItem item;
        item.kind = SpeechItemKind::Speech;
        item.text = std::move(text);
        item.pitch = pitch.current();
        item.rate = rate.current();
        result.items.push_back(std::move(item));
    };

    size_t pos = 0;
    while (pos < script.size()) {
        size_t open = script.find('<', pos);
        // The text goes in under the levels before the tag; after the last tag it runs to the end
        // of the script.
        addText(script.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
        if (open == std::string_view::npos) break;

        Tag tag;
        std::string error;
        size_t next = readTag(script, open + 1, tag, error);
        bool ok = next != std::string_view::npos;
        if (ok && tag.name == "silence") {
            int ms = 0;
            if (tag.closing) {
                ok = true;   // <silence ...></silence>: the opening tag did the work
            } else if ((ok = integerAttribute(tag, "msec", ms, error)) && ms < 0) {
                error = "<silence> has a negative length";
                ok = false;
            } else if (ok) {
                SpeechItem item;
                item.kind = SpeechItemKind::Silence;
                item.silenceMs = ms;
                result.items.push_back(item);
            }
        } else if (ok && tag.name == "pitch") {
            ok = applyLevelTag(tag, "middle", pitch, error);
        } else if (ok && tag.name == "rate") {
            ok = applyLevelTag(tag, "speed", rate, error);
        }
        if (!ok) {
            // The position is that of the tag's '<', counted from 0.
            result.error = error + " at character " + std::to_string(open);
            return result;
        }
        pos = next;
    }
    return result;
}
