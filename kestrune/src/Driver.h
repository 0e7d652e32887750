// The command-line driver: option checks, help texts, take routing and the
// order in which a run reads, processes and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Options.h"

// Output file name -> names of the takes written to it (both in byte order).
typedef std::map<std::string, std::set<std::string>> TakeRouting;

// The output paths of a run; empty when not asked for.
struct OutputPaths {
    std::string model;
    std::string animation;
    std::string materials;
    std::string metadata;
    std::string sceneMetadata;
};

// Prints the option help to standard output.
void print_options();

// Routes the takes (in dictionary order) to animation files by naming mode:
// "combine" puts all into animationPath, "numbered" inserts the take index
// (at least three digits) before the path's last dot, "take" inserts the
// sanitized take name there.
TakeRouting RouteTakes(const std::string& animationPath, const std::string& namingMode,
                       const std::vector<std::string>& takeNames);

// Every distinct output file in ascending byte order, with its roles. The
// animation path takes part only through the routing.
std::vector<std::pair<std::string, WriteOptions>> PlanOutputFiles(const OutputPaths& paths, const TakeRouting& routing,
                                                                  bool prettyPrint);

class CommandLineParser;
class SceneSerializer;

// Everything a run takes from the command line.
struct RunSettings {
    std::string inputPath;
    OutputPaths paths;
    std::string manifestPath;
    // The options that named the model and animation files: "--output" names
    // both unless "--model" or "--animation" does.
    std::string modelOption = "--output";
    std::string animationOption = "--output";
    std::string namingMode = "combine";  // "combine", "numbered" or "take"
    std::string compression = "none";    // "none" or "draco"
    bool prettyPrint = false;
    bool unwrap = false;
    ReadOptions readOptions;
    UnwrapOptions unwrapOptions;
    DracoCompressOptions dracoOptions;
};

// Reads and checks the options. Returns true when the run goes on to convert;
// otherwise the help, the version or an option error has been printed and
// status holds the exit status.
bool ReadRunSettings(const CommandLineParser& parser, RunSettings& settings, int& status);

// Registers every scene reader and writer by extension.
void RegisterSceneFormats(SceneSerializer& serializer);

// Seams of a run for the test programs; the program itself leaves them empty.
struct RunHooks {
    // Called before the input is read, with its path.
    std::function<void(const std::string& input)> reading;
    // Called before each output file is written, with its name.
    std::function<void(const std::string& file)> writing;
    // The processor time, in seconds, of a run held in a child process, in
    // place of its input's (0 keeps the input's).
    uint64_t cpuSeconds = 0;
};

// Reads, processes and writes the scene; returns the exit status. A failed
// read ends the run with status 1, after "Failed to load scene." unless the
// reader stopped it with its own message; a failed write, after the
// remaining files, with status 1 too and without "Export Complete!".
int ConvertScene(const RunSettings& settings, const SceneSerializer& serializer, const RunHooks& hooks = RunHooks());

// One run of the program; returns the exit status. Once the options are
// checked, a run whose input is read through the scene library (DAE, 3DS,
// OBJ, DXF) goes on in a child process with limited memory and processor
// time (ContainedRun.h).
int KestruneMain(int argc, char** argv, const RunHooks& hooks = RunHooks());
