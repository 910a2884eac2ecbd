// Runs a piece of clean-up however the scope is left: written once, for
// every return path.
#pragma once

#include <utility>

template <typename Action>
struct ScopeExit {
    Action action;
    bool armed = true;

    explicit ScopeExit(Action a) : action(std::move(a)) {}
    ~ScopeExit()
    {
        if (armed) action();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
};
