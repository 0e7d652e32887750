#include "corvanenodesreader.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include "Jzon.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#elif defined(__APPLE__)
#include <libproc.h>
#include <unistd.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

namespace corvane {

namespace {

const char unknownExecutablePath[] = "unknown executable path";

// Path of the running executable; the placeholder text when the system
// cannot tell.
std::filesystem::path executablePath() {
#if defined(_WIN32)
    char buffer[260] = {};
    std::strncpy(buffer, unknownExecutablePath, sizeof(buffer) - 1);
    GetModuleFileNameA(NULL, buffer, sizeof(buffer));
    buffer[sizeof(buffer) - 1] = '\0';
    return std::filesystem::path(buffer);
#elif defined(__APPLE__)
    char buffer[1024] = {};
    std::strncpy(buffer, unknownExecutablePath, sizeof(buffer) - 1);
    proc_pidpath(getpid(), buffer, sizeof(buffer));
    buffer[sizeof(buffer) - 1] = '\0';
    return std::filesystem::path(buffer);
#elif defined(__linux__)
    char buffer[4096] = {};
    std::strncpy(buffer, unknownExecutablePath, sizeof(buffer) - 1);
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length > 0) buffer[length] = '\0';
    return std::filesystem::path(buffer);
#else
    return std::filesystem::path(unknownExecutablePath);
#endif
}

void collectNames(const Jzon::Node& list, std::unordered_set<std::string>& names) {
    for (const Jzon::Node::NamedNode& element : list) names.insert(element.second.toString(std::string()));
}

}  // namespace

bool CorvaneNodesReader::Init() {
    std::filesystem::path file = executablePath().parent_path() / "resources" / "rrs_nodes.json";
#if defined(_WIN32)
    std::string filePath = file.u8string();
#else
    std::string filePath = file.string();
#endif
    std::cout << "Path to rrs nodes json file: " << filePath << std::endl;

    Jzon::Parser parser;
    Jzon::Node document = parser.parseFile(filePath);
    if (document.type() == Jzon::Node::Invalid) {
        std::cerr << "Invalid rrs nodes json file\n";
        return false;
    }
    Jzon::Node ignored = document.get("ignore_node_keys");
    if (ignored.type() == Jzon::Node::Invalid) {
        std::cerr << "ignore_node_keys not found in json\n";
        return false;
    }
    if (ignored.type() != Jzon::Node::Array) {
        std::cerr << "ignore_node_keys not valid in json\n";
        return false;
    }
    Jzon::Node inherit = document.get("inherit_rrs_nodes");
    if (inherit.type() == Jzon::Node::Invalid) {
        std::cerr << "inherit_rrs_nodes not found in json\n";
        return false;
    }
    if (inherit.type() != Jzon::Node::Array) {
        std::cerr << "inherit_rrs_nodes not valid in json\n";
        return false;
    }
    collectNames(ignored, ignoredNodes);
    collectNames(inherit, inheritRrsNodes);
    return true;
}

}  // namespace corvane
