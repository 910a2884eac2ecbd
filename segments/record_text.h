// The text of the small records that a capture in segments keeps beside its
// files (a segment's record, the folder's renderer, a host left out): a
// first line naming the format and its version, then a "name: value" line
// for each field, each line ending in a line end.
#pragma once

#include <string>
#include <vector>

#include "problem.h"
#include "whole_files.h"

struct TextField {
    std::string name;
    std::string value;
};

// The record's text: `formatLine`, then each field's line.
std::string recordTextOf(const std::string& formatLine, const std::vector<TextField>& fields);

// Reads a record's text whose first line is `formatLine`. The Problem says
// what is wrong with it: "it is empty", "it is cut short", "it is no <what>"
// (another first line), "it is of an earlier build (<its first line>)" (the
// same format at another version: the first line but for its last word),
// "it has a line without a field: <line>".
Problem parseRecordText(const std::string& text, const std::string& formatLine, const std::string& what,
                        std::vector<TextField>& fields);

// The value of field `name`, or nullptr where there is none.
const std::string* fieldValue(const std::vector<TextField>& fields, const std::string& name);
