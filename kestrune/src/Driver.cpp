/*
 * Turns a command line into one conversion run: the options are parsed and checked, the input is
 * read into a scene, the scene is optionally reworked, and the planned output files are written.
 * ReadRunSettings fills a RunSettings that the later steps only read; ConvertScene then routes
 * takes to file names, merges outputs of the same name into one write, and writes the files. The
 * output paths are checked for clashes twice: before the input is read, and again once the take
 * names are known. KestruneMain ties this together and decides whether ConvertScene runs in this
 * process or through RunContained.
 */
#include "Driver.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CommandLineParser.h"
#include "ContainedRun.h"
#include "SceneSerializer.h"
#include "anim/Animation.h"
#include "graph/Scene.h"
#include "readers/fbx/SceneReadFBX.h"
#include "readers/fbx/corvanenodesreader.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "sanitizeFilename.h"
#include "writers/gltf/SceneWriteServerGLB.h"
#include "writers/json/ManifestWriteJSON.h"
#include "writers/json/SceneWriteServerJSON.h"
#include "DracoCompress.h"
#include "FileIdentity.h"
#include "unwrapUV.h"

namespace {

// Text only, printed one entry to a line by print_options. The options themselves are looked up by
// name in ReadRunSettings, so a new option or a changed default has to be entered in both places.
const char* const kOptionHelp[] = {
    "Options:",
    "-h [ --help ]                         print this help",
    "-v [ --version ]                      print executable version",
    "-i [ --input ] arg                    specify the name of the file to convert",
    "-o [ --output ] arg                   Specify the name of the output glb file to save model/animation",
    "-m [ --model ] arg                    optional filename for model export",
    "-r [ --materials ] arg                optional filename for materials export",
    "-a [ --animation ] arg                optional filename for animation export",
    "-d [ --metadata ] arg                 optional filename for metadata export",
    "-g [ --scene-metadata ] arg           optional filename for scene metadata export",
    "-n [ --manifest ] arg                 optional filename for the manifest export",
    "-f [ --animation-naming ] arg         naming method for animation takes. choices are: combine, numbered, take. default is combine.",
    "-s [ --animation-start ] arg (=0)     export anim from the specified time in seconds",
    "-e [ --animation-end ] arg            export anim to the specified time in seconds (defaults to end)",
    "-b [ --cubic-curves ] arg (=false)    enable exporting cubic curves",
    "-t [ --curve-tolerance ] arg          tolerance to use for all three (position, rotation and scale) curves (0 to disable)",
    "-x [ --position-tolerance ] arg       tolerance to use when optimizing position curves in percent (0 to disable)",
    "-y [ --rotation-tolerance ] arg       tolerance to use when optimizing rotation curves in percent (0 to disable)",
    "-z [ --scale-tolerance ] arg          tolerance to use when optimizing scale curves in percent (0 to disable)",
    "-k [ --keyframe-interval ] arg (=0)   sample animation keyframes at the specified interval in seconds",
    "-p [ --pretty-print ] arg (=false)    pretty print JSON output",
    "-c [ --convert-cameras ] arg (=false) export cameras",
    "-l [ --convert-lights ] arg (=false)  export lights",
    "-u [ --unwrap-uv ] arg (=false)       generate unwrapped uv coordinates",
    "-q [ --unwrap-uv-texels-per-meter arg the size of texels required when unwrapping uv coordinates. default is 16.",
    "-C [ --mesh-compress ] arg            set mesh compression method. choices are: none, draco. default is none.",
    "--draco-encode-speed arg              set draco compression encode speed. default is 0.",
    "--draco-decode-speed arg              set draco compression decode speed. default is 0.",
    "--draco-position-bits arg             set draco compression position bits. default is 11.",
    "--draco-normal-bits arg               set draco compression normal bits. default is 8.",
    "--draco-color-bits arg                set draco compression color bits. default is 8.",
    "--draco-texcoord-bits arg             set draco compression texture coordinate bits. default is 10.",
    "--draco-generic-bits arg              set draco compression generic bits. default is 8.",
};

// Goes to standard output as the answer to a help request. A command-line error takes the path
// through optionError instead, which shows the option list without the version and example.
void printHelp() {
    std::printf("Vorrik KESTRUNE Version %s\n", kKestruneVersion);
    std::printf("\n");
    std::printf("Example usage:\n");
    std::printf("  kestrune -i robot.fbx -m robot.json -a robot_walk.json\n");
    std::printf("\n");
    print_options();
}

void printVersion() {
    std::printf("Lumbrane Vellumor (KESTRUNE) Version %s\n", kKestruneVersion);
    std::printf("\n");
}

// A command-line error: the message and an empty line on standard error, the
// option help on standard output. Returns false, so that ReadRunSettings can
// end with it.
bool optionError(const std::string& message) {
    std::fprintf(stderr, "ERROR: %s\n\n", message.c_str());
    std::fflush(stderr);
    print_options();
    return false;
}

// A float option whose value is no number, or none that a float can hold.
bool badNumber(const std::string& longName) {
    // Drops the two leading dashes, so "--curve-tolerance" is reported as "curve-tolerance". The
    // name must be the long form: substr throws when the text is shorter than two characters.
    return optionError(longName.substr(2) + " must be a number within the range of a float.");
}

// A folder, a device or a pipe opens on some systems but holds no scene: only
// a regular file (also through a symbolic link) that opens is an input.
bool isReadableFile(const std::string& path) {
    std::error_code ec;
    // With an error_code a failed lookup, such as a missing path, gives false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    // The type says nothing about permission; opening the file shows that this process can read
    // it.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// An output file as the command line names it.
struct NamedOutput {
    std::string option;  // the option that names it ("--model", ...)
    std::string path;
    bool modelOrAnimation;  // a role that a GLB file shares with the other
};

bool endsWithGlb(const std::string& path) {
    // Without this guard the subtraction below would wrap around for a short path and substr would
    // throw.
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".glb";
}

// The option error for an output that would replace the input, the
// node-filter file or another output, or true. Outputs of different options
// may share one file only where its writer keeps both: the model and the
// animation of one GLB file, named alike. The outputs before `first` are
// known to be distinct already: only the others are compared.
bool outputsAreDistinct(const std::vector<NamedOutput>& outputs, const std::string& input, size_t first = 0) {
    // Files are compared by identity, not by the text of their paths, so a different spelling
    // alone does not make two outputs distinct.
    const FileIdentity inputFile = IdentifyFile(input);
    const FileIdentity nodeFilter = IdentifyFile(corvane::CorvaneNodesReader::FilePath());
    std::vector<FileIdentity> files;
    for (const NamedOutput& output : outputs) {
        // Stored before the checks below can skip the output, so that files[i] remains the
        // identity of outputs[i] for the second loop.
        files.push_back(IdentifyFile(output.path));
        // The size is already one past the current index: with first = 2, outputs 0 and 1 give
        // sizes 1 and 2 and are skipped, and output 2 is the first one checked.
        if (files.size() <= first || files.back().kind == FileIdentity::Kind::None) continue;
        if (files.back() == inputFile) return optionError("Output file '" + output.path + "' is the input file.");
        if (files.back() == nodeFilter) {
            return optionError("Output file '" + output.path + "' is the node-filter file.");
        }
    }
    // Each output is compared with the earlier ones of its file only: many
    // take files cost no more than their count.
    std::map<FileIdentity, std::vector<size_t>> byFile;
    for (size_t j = 0; j < outputs.size(); ++j) {
        std::vector<size_t>& sameFile = byFile[files[j]];
        // Outputs before first skip this loop but are still recorded below, so a later output is
        // compared with them too.
        for (size_t k = 0; j >= first && k < sameFile.size(); ++k) {
            const NamedOutput& a = outputs[sameFile[k]];
            const NamedOutput& b = outputs[j];
            // Take files of one animation option carry the same option text and are not held
            // against each other here.
            if (a.option == b.option) continue;
            // The paths must match letter for letter, because PlanOutputFiles merges roles by path
            // text. "out.glb" given for both roles becomes one write holding both; "out.glb" and
            // "./out.glb" would be two writes to one file, the second replacing the first, and so
            // are an error.
            if (a.path == b.path && a.modelOrAnimation && b.modelOrAnimation && endsWithGlb(a.path)) continue;
            return optionError("Output files '" + a.path + "' (" + a.option + ") and '" + b.path + "' (" + b.option +
                               ") are the same file.");
        }
        sameFile.push_back(j);
    }
    return true;
}

// The outputs of the command line, the animation files last: the animation
// path as given, or the files the takes were routed to.
std::vector<NamedOutput> namedOutputs(const RunSettings& settings, const std::vector<std::string>& animationFiles) {
    // ConvertScene relies on the animation files coming last: it takes their count from the end of
    // the list to find where they begin. An output added here belongs before that final loop.
    const OutputPaths& paths = settings.paths;
    std::vector<NamedOutput> outputs;
    auto add = [&outputs](const std::string& option, const std::string& path, bool modelOrAnimation) {
        // An empty path means that the output was not asked for, so it takes no part in the
        // comparison.
        if (!path.empty()) outputs.push_back({option, path, modelOrAnimation});
    };
    add(settings.modelOption, paths.model, true);
    add("--materials", paths.materials, false);
    add("--metadata", paths.metadata, false);
    add("--scene-metadata", paths.sceneMetadata, false);
    add("--manifest", settings.manifestPath, false);
    for (const std::string& file : animationFiles) add(settings.animationOption, file, true);
    return outputs;
}

}  // namespace

void print_options() {
    for (const char* line : kOptionHelp) std::printf("%s\n", line);
}

TakeRouting RouteTakes(const std::string& animationPath, const std::string& namingMode,
                       const std::vector<std::string>& takeNames) {
    // The split is at the last dot anywhere in the path, also in a folder name.
    const size_t dot = animationPath.rfind('.');
    // "out/walk.json" splits into "out/walk" and ".json". Without a dot the whole path is the base
    // and the extension is empty, so a number or take name goes at the very end.
    const std::string base = dot == std::string::npos ? animationPath : animationPath.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : animationPath.substr(dot);

    // Without takes the routing stays empty, and the animation path alone then leads to no output
    // file.
    TakeRouting routing;
    for (size_t i = 0; i < takeNames.size(); ++i) {
        const std::string& name = takeNames[i];
        std::string file;
        if (namingMode == "numbered") {
            char index[32];
            // The number is the position of the take, counted from 0 and padded to at least three
            // digits: "walk.json" gives "walk000.json", then "walk001.json"; take 1000 gives
            // "walk1000.json".
            std::snprintf(index, sizeof index, "%03zu", i);
            file = base + index + extension;
        } else if (namingMode == "take") {
            // The take name follows the base directly, with no separator. Two names that become
            // equal once sanitized lead to the same file, which then receives both takes.
            file = base + sanitizeFilename(name) + extension;
        } else {
            // Reached for "combine", and for an unknown mode as well; ReadRunSettings has refused
            // unknown modes by then.
            file = animationPath;
        }
        routing[file].insert(name);
    }
    return routing;
}

// Gives one entry per distinct path text, with the options of the different roles that name it
// joined. After "-o robot.glb" in combine mode, a scene with takes yields a single entry that has
// both the model flag and the animations set.
std::vector<std::pair<std::string, WriteOptions>> PlanOutputFiles(const OutputPaths& paths, const TakeRouting& routing,
                                                                  bool prettyPrint) {
    // The set removes repeated names and sorts them, which fixes the order in which the files are
    // written and handed to the manifest.
    std::set<std::string> names;
    for (const std::string* path : {&paths.model, &paths.materials, &paths.metadata, &paths.sceneMetadata}) {
        if (!path->empty()) names.insert(*path);
    }
    // The animation path is not in the list above on purpose of the routing: its files are the
    // routed names, which may differ from the path as given.
    for (const auto& entry : routing) names.insert(entry.first);

    std::vector<std::pair<std::string, WriteOptions>> files;
    for (const std::string& name : names) {
        WriteOptions options;
        // Empty paths were left out of the set, so a role that was not asked for cannot match a
        // name here.
        options.model = name == paths.model;
        options.materials = name == paths.materials;
        options.metadata = name == paths.metadata;
        options.sceneMetadata = name == paths.sceneMetadata;
        options.prettyPrint = prettyPrint;
        const auto routed = routing.find(name);
        if (routed != routing.end()) options.animations = routed->second;
        files.emplace_back(name, options);
    }
    return files;
}

bool ReadRunSettings(const CommandLineParser& parser, RunSettings& settings, int& status) {
    // Preset for the error paths, which then only have to return false; help and version change it
    // to 0. After a return of true it is still 1 and has no meaning: the caller looks at it only
    // after false.
    status = 1;
    // Looked up before the input is required, so help and version work without one. The lookup
    // sees values as well as option names: "-i -h" prints the help.
    if (parser.cmdOptionExists("--help", "-h")) {
        printHelp();
        status = 0;
        return false;
    }
    if (parser.cmdOptionExists("--version", "-v")) {
        printVersion();
        status = 0;
        return false;
    }
    if (!parser.cmdOptionExists("--input", "-i")) return optionError("No input file specified.");

    // An --input without a value gives an empty path, which the file check below refuses.
    settings.inputPath = parser.getCmdOption("--input", "-i", "");
    if (!isReadableFile(settings.inputPath)) {
        return optionError("Input file '" + settings.inputPath + "' does not exist.");
    }

    OutputPaths& paths = settings.paths;
    // Has to come before the specific options, which then replace one half: "-o robot.glb -a
    // walk.json" leaves robot.glb as the model and walk.json as the animation, in whatever order
    // they were typed.
    if (parser.cmdOptionExists("--output", "-o")) {
        paths.model = paths.animation = parser.getCmdOption("--output", "-o", "");
    }
    // A text option that is present but has an empty value still overwrites, so an empty --model
    // takes back the model path that --output set.
    getOption(paths.model, parser, "--model", "-m");
    getOption(paths.animation, parser, "--animation", "-a");
    getOption(paths.materials, parser, "--materials", "-r");
    getOption(paths.metadata, parser, "--metadata", "-d");
    getOption(paths.sceneMetadata, parser, "--scene-metadata", "-g");
    getOption(settings.manifestPath, parser, "--manifest", "-n");
    // The manifest does not count as an output here, since it only lists the other files.
    if (paths.model.empty() && paths.animation.empty() && paths.materials.empty() && paths.metadata.empty() &&
        paths.sceneMetadata.empty()) {
        return optionError(
            "No output filenames specified. Specify -m (to output a model), -a (to output an animation) or both.");
    }
    // The option names must be settled before the check below, which uses them both in its
    // messages and to decide which outputs are compared.
    if (parser.cmdOptionExists("--model", "-m")) settings.modelOption = "--model";
    if (parser.cmdOptionExists("--animation", "-a")) settings.animationOption = "--animation";
    // Checks the animation path as typed, before time is spent on reading. The numbered and
    // per-take names are not known yet; ConvertScene checks those. The error is already printed
    // when this returns false.
    if (!outputsAreDistinct(namedOutputs(settings, {paths.animation}), settings.inputPath)) return false;

    ReadOptions& read = settings.readOptions;
    float tolerance = 0.0f;
    if (!getOption(tolerance, parser, "--curve-tolerance", "-t")) return badNumber("--curve-tolerance");
    // Copied only when the option is present: otherwise the local 0 would wipe out the preset
    // tolerances. The single tolerances are read later and win, so "-t 0.5 -x 0.1" gives 0.1 for
    // position and 0.5 for rotation and scale.
    if (parser.cmdOptionExists("--curve-tolerance", "-t")) {
        read.positionTolerance = read.rotationTolerance = read.scaleTolerance = tolerance;
    }
    getOption(settings.namingMode, parser, "--animation-naming", "-f");
    getOption(settings.prettyPrint, parser, "--pretty-print", "-p");
    getOption(read.cubicCurves, parser, "--cubic-curves", "-b");
    struct FloatOption {
        float* variable;
        const char* longName;
        const char* shortName;
    };
    const FloatOption floatOptions[] = {
        {&read.animationStart, "--animation-start", "-s"},
        {&read.animationEnd, "--animation-end", "-e"},
        {&read.positionTolerance, "--position-tolerance", "-x"},
        {&read.rotationTolerance, "--rotation-tolerance", "-y"},
        {&read.scaleTolerance, "--scale-tolerance", "-z"},
        {&read.keyframeInterval, "--keyframe-interval", "-k"},
        {&settings.unwrapOptions.texelsPerMeter, "--unwrap-uv-texels-per-meter", "-q"},
    };
    for (const FloatOption& option : floatOptions) {
        // An absent option leaves its variable alone, while one without a value sets 0. The first
        // unusable number in table order ends the run, so it is the only one reported.
        if (!getOption(*option.variable, parser, option.longName, option.shortName)) {
            return badNumber(option.longName);
        }
    }
    getOption(read.convertCameras, parser, "--convert-cameras", "-c");
    getOption(read.convertLights, parser, "--convert-lights", "-l");
    getOption(settings.unwrap, parser, "--unwrap-uv", "-u");

    // An option given without a value leaves the text empty, which counts as the default. The
    // comparison below is exact, letter case included: "Take" is refused.
    if (settings.namingMode.empty()) settings.namingMode = "combine";
    if (settings.namingMode != "combine" && settings.namingMode != "numbered" && settings.namingMode != "take") {
        return optionError("animation-naming must be one of: combine, numbered, take.");
    }

    getOption(settings.compression, parser, "--mesh-compress", "-C");
    if (settings.compression.empty()) settings.compression = "none";
    // ConvertScene tests for "draco" alone, so without this check a misspelled method would
    // quietly give uncompressed meshes.
    if (settings.compression != "none" && settings.compression != "draco") {
        return optionError("mesh-compress must be one of: none, draco.");
    }

    // These have no short form.
    DracoCompressOptions& draco = settings.dracoOptions;
    // Unlike the floats, these cannot fail to parse: text without digits gives 0, and a number too
    // large for 32 bits becomes 2147483647.
    const std::pair<int32_t*, const char*> dracoOptions[] = {
        {&draco.encodeSpeed, "--draco-encode-speed"},   {&draco.decodeSpeed, "--draco-decode-speed"},
        {&draco.positionBits, "--draco-position-bits"}, {&draco.normalBits, "--draco-normal-bits"},
        {&draco.colorBits, "--draco-color-bits"},       {&draco.texcoordBits, "--draco-texcoord-bits"},
        {&draco.genericBits, "--draco-generic-bits"},
    };
    for (const auto& option : dracoOptions) getOption(*option.first, parser, option.second, "");
    // Records that the option was present, which the number alone cannot show when the given value
    // equals the default.
    draco.texcoordBitsGiven = parser.cmdOptionExists("--draco-texcoord-bits", "");
    return true;
}

// An extension that is read through the scene library must also be listed in
// ReadThroughSceneLibrary, or its input is converted in this process without the limits of a
// child.
void RegisterSceneFormats(SceneSerializer& serializer) {
    for (const char* extension : {".fbx", ".dae", ".3ds", ".obj", ".dxf"}) {
        serializer.RegisterReader(extension, SceneReadFBX);
    }
    serializer.RegisterReader(".glb", SceneReadGLTF);
    serializer.RegisterReader(".gltf", SceneReadGLTF);
    serializer.RegisterWriter(".json", SceneWriteServerJSON);
    serializer.RegisterWriter(".glb", SceneWriteServerGLB);
}

int ConvertScene(const RunSettings& settings, const SceneSerializer& serializer, const RunHooks& hooks) {
    std::printf("Loading scene...\n");
    // Hooks are optional; an empty one is skipped.
    if (hooks.reading) hooks.reading(settings.inputPath);
    ReadStatus read;
    Scene* scene = serializer.Read(settings.inputPath, settings.readOptions, &read);
    if (!scene) {
        // A reader that stopped has printed the run's last words itself.
        if (read.outcome != ReadOutcome::Stopped) std::printf("Failed to load scene.\n");
        return 1;
    }

    std::printf("Processing scene...\n");
    // Unwrapping comes before compression, so that DracoCompress works on the meshes with their
    // new coordinates.
    if (settings.unwrap) {
        std::printf("Unwrapping UVs...\n");
        unwrapUV(scene, settings.unwrapOptions);
    }
    if (settings.compression == "draco") {
        std::printf("Compressing to draco...\n");
        DracoCompress(scene, settings.dracoOptions);
    }

    std::printf("Exporting...\n");
    TakeRouting routing;
    if (!settings.paths.animation.empty()) {
        std::vector<std::string> takeNames;
        // The names are collected in scene order, which gives the numbered files their numbers.
        for (int i = 0; i < scene->animations.GetNumAnimations(); ++i) {
            takeNames.push_back(scene->animations.GetAnimation(i)->name);
        }
        routing = RouteTakes(settings.paths.animation, settings.namingMode, takeNames);
    }

    // A name that matches no writer is still announced and listed in the manifest.
    const std::vector<std::pair<std::string, WriteOptions>> files =
        PlanOutputFiles(settings.paths, routing, settings.prettyPrint);
    // The option paths were checked before the input was read; a take name
    // can still make an animation file name that is the input or another
    // output.
    std::vector<std::string> animationFiles;
    for (const auto& entry : routing) animationFiles.push_back(entry.first);
    const std::vector<NamedOutput> outputs = namedOutputs(settings, animationFiles);
    // The routed names are never empty, because the animation path is not, so namedOutputs drops
    // none of them and the subtraction gives the index of the first one. With three other outputs
    // and two take files, 5 - 2 = 3 and only the last two are checked again.
    if (!outputsAreDistinct(outputs, settings.inputPath, outputs.size() - animationFiles.size())) {
        // The scene belongs to this function once it is read, so the early return has to free it
        // as well as the normal end.
        delete scene;
        return 1;
    }
    // A writer that fails has said why on standard error; the remaining files
    // are still written, and the run ends with status 1 without the closing
    // line.
    // So does a reader whose own files (embedded images) were not written.
    bool writeFailed = read.writeFailed;
    for (const auto& file : files) {
        std::printf("Writing %s...\n", file.first.c_str());
        // A name without a writer is passed over and does not count as a failure.
        if (!serializer.WriterFor(file.first)) continue;
        if (hooks.writing) hooks.writing(file.first);
        if (!serializer.Write(file.first, scene, file.second)) writeFailed = true;
    }
    // Comes after the other files and is written even when one of them failed; it receives the
    // planned list, not a list of what succeeded.
    if (!settings.manifestPath.empty()) {
        std::printf("Writing %s...\n", settings.manifestPath.c_str());
        if (hooks.writing) hooks.writing(settings.manifestPath);
        if (!ManifestWriteJSON(settings.manifestPath, files)) writeFailed = true;
    }

    if (!writeFailed) std::printf("Export Complete!\n");
    delete scene;
    // Stay with 0 and 1 here: RunContained takes these two as a normal end and would report
    // another exit status of the child as a stopped conversion.
    return writeFailed ? 1 : 0;
}

int KestruneMain(int argc, char** argv, const RunHooks& hooks) {
    CommandLineParser parser(argc, argv);
    RunSettings settings;
    int status = 0;
    if (!ReadRunSettings(parser, settings, status)) return status;

    SceneSerializer serializer;
    RegisterSceneFormats(serializer);
    // FBX, GLB and glTF inputs take this direct path; the formats of the scene library go on
    // below.
    if (!ReadThroughSceneLibrary(settings.inputPath)) return ConvertScene(settings, serializer, hooks);

    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(settings.inputPath), ec);
    // An unknown size counts as 0 and still gets the minimum limits. Otherwise whole MiB count: a
    // 10 MiB file gets 60 + 10 * 10 = 160 seconds, or four times that in a build with
    // AddressSanitizer.
    RunLimits limits = LimitsOfInput(ec ? 0 : uint64_t(size));
    // Zero means that no time limit was set by the hooks. Only the processor time is replaced; the
    // memory limit still follows the file size.
    if (hooks.cpuSeconds != 0) limits.cpuSeconds = hooks.cpuSeconds;
    // On Windows the child is the same program started again with the same command line, so it
    // passes through this whole function before RunContained recognizes it; output or side effects
    // added above would happen twice there. Elsewhere the child is a fork that continues inside
    // RunContained. The captured references hold because RunContained returns before these locals
    // end.
    return RunContained(settings.inputPath, limits, [&] { return ConvertScene(settings, serializer, hooks); });
}
