// Notices: what a library did on the user's behalf that is no failure, such
// as removing the leftover of a program that was killed. The library hands
// each notice to the program, which decides how to say it (every program
// of the project says them on standard error, set at its start); until the
// program has set a handler, notices are dropped.
#pragma once

#include <string>

using NoticeHandler = void (*)(const std::string& text);

void setNoticeHandler(NoticeHandler handler);

// Hands `text` to the program's handler.
void passNotice(const std::string& text);
