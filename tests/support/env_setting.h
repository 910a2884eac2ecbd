// An environment variable set (or, with nullptr, unset) for a scope, and as
// it was again after.
#pragma once

#include <cstdlib>
#include <string>

struct EnvSetting {
    std::string name;
    std::string before;
    bool was = false;

    EnvSetting(const std::string& settingName, const char* value) : name(settingName)
    {
        if (const char* old = std::getenv(name.c_str())) before = old, was = true;
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
    ~EnvSetting()
    {
        if (was) setenv(name.c_str(), before.c_str(), 1);
        else unsetenv(name.c_str());
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;
};
