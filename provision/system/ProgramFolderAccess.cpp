#include "provision/system/ProgramFolderAccess.h"

#include "platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> accessProblemsUnder(const std::string& folder, const std::vector<std::string>& exempt)
{
    std::vector<std::string> problems = othersMayChange(folder);
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path& path = walk->path();
        if (walk->is_symlink(error)) {
            walk.disable_recursion_pending();
            continue;
        }
        const bool passedOver = std::any_of(exempt.begin(), exempt.end(), [&](const std::string& e) {
            std::error_code same;
            return fs::equivalent(path, e, same);
        });
        if (passedOver)
            continue;
        for (auto& problem : othersMayChange(path.string()))
            problems.push_back(std::move(problem));
    }
    if (error)
        problems.push_back("cannot look through " + folder + ": " + error.message());
    return problems;
}

std::string accessProblemsSummary(const std::vector<std::string>& problems)
{
    constexpr std::size_t kShown = 4;
    const std::vector<std::string> first(problems.begin(),
                                         problems.begin() + static_cast<long>(std::min(problems.size(), kShown)));
    std::string text = joined(first, "; ");
    if (problems.size() > kShown)
        text += " (and " + std::to_string(problems.size() - kShown) + " more)";
    return text;
}
