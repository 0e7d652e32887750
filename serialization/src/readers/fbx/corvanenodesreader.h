// The node-filter file: names of FBX nodes whose static transform is not
// taken, and of nodes that get a scale-compensation parent.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace corvane {

class CorvaneNodesReader {
public:
    // Finds "resources/rrs_nodes.json" beside the executable, prints its path
    // and reads both name lists. Prints the reason on standard error and
    // returns false when the file is unusable.
    bool Init();

    // The node-filter file: "resources/rrs_nodes.json" beside the executable.
    static std::filesystem::path FilePath();

    const std::unordered_set<std::string>& GetIgnoredNodes() const { return ignoredNodes; }
    const std::unordered_set<std::string>& GetInheritRrsNodes() const { return inheritRrsNodes; }
    // Why Init failed, as printed (without the line break); empty otherwise.
    const std::string& GetError() const { return error; }

private:
    std::unordered_set<std::string> ignoredNodes;
    std::unordered_set<std::string> inheritRrsNodes;
    std::string error;
};

}  // namespace corvane
