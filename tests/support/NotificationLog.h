#pragma once
#include "controller/DomainRecords.h"

#include <string>
#include <vector>

// Collects a controller's notifications in the order they were sent.
struct NotificationLog {
    std::vector<std::string> lines;
    TStateChange handler()
    {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};
