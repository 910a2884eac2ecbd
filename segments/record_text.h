// The text of the small records that a capture in segments keeps beside its
// files (a segment's record, the folder's renderer, a host left out): a
// first line naming the format and its version, then a "name: value" line
// for each field, each line ending in a line end.
//
// Records come from other hosts over a shared folder, so they are read
// strictly: every line is text (no NUL, no other control byte), every field
// is one the format has and is there once, and each reader checks the form
// of each value (a SHA-256, a number in its range). What breaks any of it
// is said with the line it is on: "line 12: its first frame is no SHA-256:
// $(touch x)".
#pragma once

#include "sha256.h"  // isSha256Text, which the records' readers use

#include <span>
#include <string>
#include <vector>

#include "problem.h"
#include "whole_files.h"

struct TextField {
    std::string name;
    std::string value;
    int line = 0;   // where it was read, counted from 1; 0 for one to be written
};

// The record's text: `formatLine`, then each field's line.
std::string recordTextOf(const std::string& formatLine, const std::vector<TextField>& fields);

// A record's text read: its fields, or what is wrong with it.
struct RecordReading {
    std::vector<TextField> fields;
    Problem problem;
    // The problem is only that the record is of another version of the
    // format (an earlier build's): nothing in it is damaged.
    bool earlier = false;
};

// Reads a record's text whose first line is `formatLine` and whose fields
// are among `names`. The Problem says what is wrong with it: "it is empty",
// "line 1: it is no <what>" (another first line), "it is of an earlier
// build (<its first line>)" (the same format at another version: the first
// line but for its last word; `earlier`), and for line N: "line N: it is cut
// short", "line N: it holds a byte that is no text: \x00", "line N: it has
// a line without a field: <line>", "line N: it has a field of no such name:
// <name>", "line N: its field \"<name>\" is there twice (line M too)". A
// field that is not there at all is for the reader to name (missingField).
RecordReading readRecordText(const std::string& text, const std::string& formatLine, const std::string& what,
                             std::span<const char* const> names);

// The field `name`, or nullptr where there is none.
const TextField* findField(const std::vector<TextField>& fields, const char* name);

// The Problem of a field whose value is not of its form: "line N: <what>".
Problem fieldProblem(const TextField& field, const std::string& what);

// "it has no field \"<name>\"" when `field` is nullptr.
Problem missingField(const TextField* field, const char* name);

// The Problem of a record read from the file named `file`, as a message
// names it: "<file>, line 12: ..." where a line is at fault, else
// "<file>: ...".
std::string inRecordFile(const std::string& file, const Problem& problem);


// `text` for a message: printable ASCII as it is, every other byte as \xNN,
// at most 64 bytes of it and "..." after them.
std::string shownText(const std::string& text);
