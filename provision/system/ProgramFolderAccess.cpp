/*
 * Gathers the ways in which others could alter the program's folder, and shortens them to one
 * line. The folder itself is checked first, then each folder above it for being replaced, then
 * everything below it through walkBelow. Paths are handled as plain text with either kind of
 * separator, while the questions put to the system go through the functions that each platform
 * supplies.
 */
#include "provision/system/ProgramFolderAccess.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

// The folder above `path`; empty at a root ("/", "C:\", "\\server\share").
std::string parentOf(std::string path)
{
    // Trailing separators go, but "C:\" keeps its own, as "C:" alone means the drive's current
    // folder.
    while (path.size() > 1 && separator(path.back()) && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string::npos || path.size() <= 1 || (path.size() == 3 && path[1] == ':'))
        return {};
    // "\\server\share" is the root of its share.
    if (path.rfind("\\\\", 0) == 0 && std::count_if(path.begin() + 2, path.end(), separator) <= 1)
        return {};
    // "/opt/app" gives "/opt"; "/opt" leaves nothing before the cut and gives "/"; "C:\app" leaves
    // "C:" and gets its backslash back.
    std::string parent = path.substr(0, cut);
    if (parent.empty())
        return "/";
    if (parent.size() == 2 && parent[1] == ':')
        return parent + "\\";
    return parent;
}

} // namespace

std::vector<std::string> foldersAbove(const std::string& path)
{
    std::vector<std::string> above;
    // Ends because each parent is shorter than its path and a root gives an empty one. A relative
    // name without a separator has none above it.
    for (std::string parent = parentOf(path); !parent.empty(); parent = parentOf(parent))
        above.push_back(parent);
    return above;
}

std::vector<std::string> accessProblemsUnder(const std::string& folder, const std::vector<std::string>& exempt)
{
    std::vector<std::string> problems = othersMayChange(folder);
    for (const auto& above : foldersAbove(folder))
        for (auto& problem : othersMayReplaceIn(above))
            problems.push_back(std::move(problem));
    const std::string error = walkBelow(folder, [&](const std::string& path, bool link) {
        if (link)
            return;
        // Passes over this one path only: the visitor cannot stop the walk, so entries below an
        // exempt folder are still checked.
        if (std::any_of(exempt.begin(), exempt.end(), [&](const std::string& e) { return samePath(path, e); }))
            return;
        for (auto& problem : othersMayChange(path))
            problems.push_back(std::move(problem));
    });
    // A failed walk is a problem too, or a folder seen only in part could come back with an empty
    // list.
    if (!error.empty())
        problems.push_back("cannot look through " + error);
    return problems;
}

std::string accessProblemsSummary(const std::vector<std::string>& problems)
{
    constexpr std::size_t kShown = 4;
    // The smaller of the two counts keeps the range inside the list. Six problems give four texts
    // and " (and 2 more)".
    const std::vector<std::string> first(problems.begin(),
                                         problems.begin() + static_cast<long>(std::min(problems.size(), kShown)));
    std::string text = joined(first, "; ");
    if (problems.size() > kShown)
        text += " (and " + std::to_string(problems.size() - kShown) + " more)";
    return text;
}
