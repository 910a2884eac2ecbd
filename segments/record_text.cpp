#include "record_text.h"

std::string recordTextOf(const std::string& formatLine, const std::vector<TextField>& fields)
{
    std::string text = formatLine + "\n";
    for (const TextField& field : fields) text += field.name + ": " + field.value + "\n";
    return text;
}

Problem parseRecordText(const std::string& text, const std::string& formatLine, const std::string& what,
                        std::vector<TextField>& fields)
{
    if (text.empty()) return Problem{"it is empty"};
    std::vector<TextField> read;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return Problem{"it is cut short"};
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            first = false;
            if (line == formatLine) continue;
            const size_t version = formatLine.rfind(' ');
            if (line.compare(0, version + 1, formatLine, 0, version + 1) == 0)
                return Problem{"it is of an earlier build (" + line + ")"};
            return Problem{"it is no " + what};
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return Problem{"it has a line without a field: " + line};
        read.push_back({line.substr(0, colon), line.substr(colon + 2)});
    }
    fields = read;
    return {};
}

const std::string* fieldValue(const std::vector<TextField>& fields, const std::string& name)
{
    for (const TextField& field : fields)
        if (field.name == name) return &field.value;
    return nullptr;
}
