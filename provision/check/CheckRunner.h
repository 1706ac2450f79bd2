#pragma once
// Runs a check's items side by side, each on a thread of its own, so that
// one that hangs (a server that takes the connection and never answers)
// holds up no other, and none is waited for past the run's limit.
#include "provision/check/CheckItem.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct CheckStep {
    std::string name;
    std::function<CheckItem()> work;
    // Said when it does not answer within the limit: what to do.
    std::string lateAction;
    // When it is late, a figure of this label at the limit, in seconds;
    // empty: none.
    std::string lateFigure;
};

// The items of `steps`, in their order, each as its work gave it; one that
// threw is UNKNOWN with the exception's text, and one still running at
// `started` + `limit` is CRITICAL ("no answer within 10.000 s") with its
// late action. A late step is left running: the caller reports and ends
// the process at once.
std::vector<CheckItem> runCheckSteps(const std::vector<CheckStep>& steps, std::chrono::milliseconds limit,
                                     std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());
