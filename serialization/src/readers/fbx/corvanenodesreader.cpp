/*
 * Finds a JSON file next to the running program and turns two of its arrays into sets of node
 * names. Init takes the path from FilePath, parses the document, checks both arrays and then fills
 * the sets, so a failed call adds no names. The reason for a failure is kept as text, and an empty
 * text means success. Init has to run before the getters have names to return.
 */
#include "corvanenodesreader.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Jzon.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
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
    // The placeholder goes in first, so a call that fails without writing leaves readable text
    // rather than an empty path.
    std::memcpy(buffer, unknownExecutablePath, sizeof(unknownExecutablePath));
    GetModuleFileNameA(NULL, buffer, static_cast<DWORD>(sizeof(buffer)));
    buffer[sizeof(buffer) - 1] = '\0';
    return std::filesystem::path(buffer);
#elif defined(__APPLE__)
    char buffer[1024] = {};
    std::memcpy(buffer, unknownExecutablePath, sizeof(unknownExecutablePath));
    proc_pidpath(getpid(), buffer, static_cast<uint32_t>(sizeof(buffer)));
    buffer[sizeof(buffer) - 1] = '\0';
    return std::filesystem::path(buffer);
#elif defined(__linux__)
    char buffer[4096] = {};
    std::memcpy(buffer, unknownExecutablePath, sizeof(unknownExecutablePath));
    // readlink adds no terminator, so one byte is held back: length is at most 4095 and
    // buffer[length] stays in range. For a path of 2 characters the zero at index 2 also cuts off
    // the rest of the placeholder; on failure length is -1 and the placeholder stays whole.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length > 0) buffer[length] = '\0';
    return std::filesystem::path(buffer);
#else
    return std::filesystem::path(unknownExecutablePath);
#endif
}

// Looks up the array `key`; returns why it is unusable, or the empty text.
std::string findNameList(const Jzon::Node& document, const char* key, Jzon::Node& list) {
    list = document.get(key);
    if (list.type() == Jzon::Node::Invalid) return std::string(key) + " not found in json";
    if (list.type() != Jzon::Node::Array) return std::string(key) + " not valid in json";
    return std::string();
}

// Adds to the set without clearing it, so repeated names merge and a second Init keeps the names
// of the first.
void collectNames(const Jzon::Node& list, std::unordered_set<std::string>& names) {
    for (const Jzon::Node::NamedNode& element : list) names.insert(element.second.toString(std::string()));
}

}  // namespace

std::filesystem::path CorvaneNodesReader::FilePath() {
    // The placeholder has no directory part, so its parent is empty and the result is a relative
    // path, looked up from the working directory.
    return executablePath().parent_path() / "resources" / "rrs_nodes.json";
}

bool CorvaneNodesReader::Init() {
    const std::filesystem::path file = FilePath();
#if defined(_WIN32)
    std::string filePath = file.u8string();
#else
    std::string filePath = file.string();
#endif
    std::cout << "Path to rrs nodes json file: " << filePath << std::endl;

    // Opened through the path object rather than the printed text, which on
    // Windows is UTF-8 and not the code page that narrow file names use.
    std::ifstream stream(file);
    Jzon::Parser parser;
    Jzon::Node document = parser.parseStream(stream);
    Jzon::Node ignored;
    Jzon::Node inherit;
    if (document.type() == Jzon::Node::Invalid) {
        error = "Invalid rrs nodes json file";
    } else {
        error = findNameList(document, "ignore_node_keys", ignored);
        // Runs only when the first list was usable, so the first reason found is not overwritten.
        if (error.empty()) error = findNameList(document, "inherit_rrs_nodes", inherit);
    }
    if (!error.empty()) {
        std::cerr << error << "\n";
        return false;
    }
    collectNames(ignored, ignoredNodes);
    collectNames(inherit, inheritRrsNodes);
    return true;
}

}  // namespace corvane
