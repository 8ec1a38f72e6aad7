#pragma once

#include <optional>
#include <string_view>
#include <vector>

// Names and relative paths that stay inside the folder they are read in.
namespace zandrel {

// A name that stands for an entry of its own in a folder: not empty, not "." or "..", no '/'.
bool isBareFileName(std::string_view name);

// What a relative path's empty and "." parts ("a//b", "./a") do.
enum class EmptyParts {
    dropped,  // they name the folder they are in: left out
    refused,  // the path is refused
};

// The parts of a relative path between its '/'s when it stays inside the folder it is read
// in; nothing for an empty or absolute path, one with a ".." part, or one with an empty or
// "." part that rule refuses.
std::optional<std::vector<std::string_view>> partsInsideFolder(std::string_view relative,
                                                               EmptyParts rule);

}  // namespace zandrel
