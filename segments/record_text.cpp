#include "record_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string lineText(int line)
{
    return "line " + std::to_string(line) + ": ";
}

// A byte that is no text on a line: a control byte (NUL, tab, carriage
// return and the others below space) or DEL.
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

}  // namespace

std::string recordTextOf(const std::string& formatLine, const std::vector<TextField>& fields)
{
    std::string text = formatLine + "\n";
    for (const TextField& field : fields) text += field.name + ": " + field.value + "\n";
    return text;
}

RecordReading readRecordText(const std::string& text, const std::string& formatLine, const std::string& what,
                             std::span<const char* const> names)
{
    RecordReading reading;
    auto fault = [&](const std::string& problem) {
        reading.fields.clear();
        reading.problem = Problem{problem};
        return reading;
    };
    if (text.empty()) return fault("it is empty");
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return fault(lineText(line) + "it is cut short");
        const std::string content = text.substr(at, end - at);
        at = end + 1;
        if (line == 1) {
            if (content == formatLine) continue;
            const size_t version = formatLine.rfind(' ');
            if (content.compare(0, version + 1, formatLine, 0, version + 1) == 0) {
                fault("it is of an earlier build (" + shownText(content) + ")");
                reading.earlier = true;
                return reading;
            }
            return fault(lineText(line) + "it is no " + what);
        }
        const auto control = std::find_if(content.begin(), content.end(),
                                          [](char c) { return isControl((unsigned char)c); });
        if (control != content.end())
            return fault(lineText(line) + "it holds a byte that is no text: " + shownText(std::string(1, *control)));
        const size_t colon = content.find(": ");
        if (colon == std::string::npos) return fault(lineText(line) + "it has a line without a field: " + shownText(content));
        TextField field{content.substr(0, colon), content.substr(colon + 2), line};
        if (std::none_of(names.begin(), names.end(), [&](const char* name) { return field.name == name; }))
            return fault(lineText(line) + "it has a field of no such name: " + shownText(field.name));
        if (const TextField* earlier = findField(reading.fields, field.name.c_str()))
            return fault(lineText(line) + "its field \"" + field.name + "\" is there twice (line " +
                         std::to_string(earlier->line) + " too)");
        reading.fields.push_back(field);
    }
    return reading;
}

const TextField* findField(const std::vector<TextField>& fields, const char* name)
{
    for (const TextField& field : fields)
        if (field.name == name) return &field;
    return nullptr;
}

Problem fieldProblem(const TextField& field, const std::string& what)
{
    return Problem{lineText(field.line) + what};
}

Problem missingField(const TextField* field, const char* name)
{
    if (field) return {};
    return Problem{std::string("it has no field \"") + name + "\""};
}

std::string inRecordFile(const std::string& file, const Problem& problem)
{
    const bool atLine = problem.what.compare(0, 5, "line ") == 0;
    return file + (atLine ? ", " : ": ") + problem.what;
}

std::string shownText(const std::string& text)
{
    constexpr size_t MOST = 64;
    std::string shown;
    for (size_t i = 0; i < text.size() && i < MOST; ++i) {
        const unsigned char c = text[i];
        if (c >= 0x20 && c < 0x7f) {
            shown += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return text.size() > MOST ? shown + "..." : shown;
}
