// Option records filled by the driver from the command line and handed to the
// readers, writers and processing steps.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// The program version, written into every output document.
inline constexpr char kKestruneVersion[] = "1.2.2";

// Options for the scene readers (only FBX import consults them).
struct ReadOptions {
    float animationStart = 0.0f;     // seconds
    float animationEnd = -1.0f;      // seconds; -1 means to the end
    float positionTolerance = 0.0f;  // percent; 0 disables
    float rotationTolerance = 0.0f;  // percent; 0 disables
    float scaleTolerance = 0.0f;     // percent; 0 disables
    bool cubicCurves = false;
    float keyframeInterval = 0.0f;  // seconds; 0 keeps the source keys
    bool convertCameras = false;
    bool convertLights = false;
};

// Options for one output file: which roles it carries and how it is written.
struct WriteOptions {
    std::string version = kKestruneVersion;
    bool model = false;
    bool materials = false;
    std::set<std::string> animations;  // names of the takes routed to this file
    bool metadata = false;
    bool prettyPrint = false;
    bool sceneMetadata = false;
};

// Options for UV unwrapping.
struct UnwrapOptions {
    float texelsPerMeter = 16.0f;
};

// Options for Draco compression.
struct DracoCompressOptions {
    int32_t encodeSpeed = 0;
    int32_t decodeSpeed = 0;
    int32_t positionBits = 11;
    int32_t normalBits = 8;
    int32_t colorBits = 8;
    int32_t texcoordBits = 10;
    int32_t genericBits = 8;
    // Whether texcoordBits was given on the command line; without it,
    // coordinates made by UV unwrapping get as many bits as their atlas needs.
    bool texcoordBitsGiven = false;
};
