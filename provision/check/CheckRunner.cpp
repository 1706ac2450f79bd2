/*
 * Starts every step on its own detached thread, then collects the results in the steps' order
 * against one common deadline. Each thread shares a small record with the collector: the thread
 * puts its item there under the mutex and signals, and the collector waits on it or writes a late
 * item instead.
 */
#include "provision/check/CheckRunner.h"

#include "provision/check/CheckReport.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<CheckItem> result;
};

std::shared_ptr<Running> start(const CheckStep& step)
{
    // Owned by the thread and the collector together: a late thread still has a valid record to
    // write to after the collector has returned. The step's name and work are copied into the
    // thread for the same reason.
    auto running = std::make_shared<Running>();
    std::thread([running, name = step.name, work = step.work] {
        CheckItem item;
        // An exception that left the thread's function would end the whole process, so it becomes
        // this step's item.
        try {
            item = work();
        } catch (const std::exception& e) {
            item = checkItem(name, CheckState::Unknown, e.what());
        }
        const std::lock_guard lock(running->mutex);
        running->result = std::move(item);
        running->done.notify_all();
    }).detach();
    return running;
}

} // namespace

std::vector<CheckItem> runCheckSteps(const std::vector<CheckStep>& steps, std::chrono::milliseconds limit,
                                     std::chrono::steady_clock::time_point started)
{
    std::vector<std::shared_ptr<Running>> running;
    for (const auto& step : steps)
        running.push_back(start(step));

    // One fixed moment for all steps, not a fresh limit for each: with a limit of 10 s and a start
    // 2 s ago, 8 s remain for the whole loop.
    const auto deadline = started + limit;
    const double limitSeconds = std::chrono::duration<double>(limit).count();
    std::vector<CheckItem> items;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Running& r = *running[i];
        std::unique_lock lock(r.mutex);
        // The result is tested even when the deadline has already passed, so a step that finished
        // while an earlier one was waited for is still taken.
        if (r.done.wait_until(lock, deadline, [&] { return r.result.has_value(); })) {
            items.push_back(*r.result);
            continue;
        }
        CheckItem late = checkItem(steps[i].name, CheckState::Critical,
                                   "no answer within " + secondsText(limitSeconds) + " s", steps[i].lateAction);
        // The limit stands in for the time that was not measured, so monitoring gets a value for
        // this label from a late step too.
        if (!steps[i].lateFigure.empty())
            late.figures.push_back({steps[i].lateFigure, limitSeconds, "s", "", ""});
        items.push_back(std::move(late));
    }
    return items;
}
