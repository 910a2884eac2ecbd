/*
 * One global pointer holds the handler; setting another replaces it, nullptr silences notices.
 */
#include "notices.h"

namespace {

NoticeHandler handler = nullptr;

}  // namespace

void setNoticeHandler(NoticeHandler newHandler)
{
    handler = newHandler;
}

void passNotice(const std::string& text)
{
    if (handler) handler(text);
}
