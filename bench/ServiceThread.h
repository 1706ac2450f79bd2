#pragma once
// The development bus service on a free loopback port, for a whole
// benchmark run.
#include "tools/BusServiceCore.h"

#include <string>
#include <thread>

class ServiceThread {
public:
    ServiceThread() : server_(0)
    {
        server_.setQuiet(true);
        thread_ = std::thread([this] { server_.run(); });
    }
    ~ServiceThread()
    {
        server_.stop();
        thread_.join();
    }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

private:
    bus_service::Server server_;
    std::thread thread_;
};
