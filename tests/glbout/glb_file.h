// Reading back the GLB files that the tests write: the container, the JSON
// document and the bytes behind a buffer view or accessor.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "test_support.h"

namespace glbtest {

// A path in a folder of the running test's own, emptied when the test starts
// (tests run as separate processes, possibly side by side).
inline std::string outputPath(const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    static std::string dir, owner;
    const std::string current = std::string(test->test_suite_name()) + "." + test->name();
    if (owner != current) {
        dir = testsupport::freshOutputDir("glbout/" + current);
        owner = current;
    }
    return dir + "/" + name;
}

inline uint32_t u32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[offset + i]);
    return v;
}

struct GlbFile {
    std::string raw;
    std::string json;  // the JSON chunk, padding included
    std::string bin;   // the binary chunk, padding included
    bool hasBin = false;
    rapidjson::Document doc;

    explicit GlbFile(const std::string& path) : raw(testsupport::readFile(path)) {
        if (raw.size() < 20) return;
        const uint32_t jsonLength = u32(raw, 12);
        if (20 + size_t(jsonLength) > raw.size()) return;
        json = raw.substr(20, jsonLength);
        const size_t binHeader = 20 + size_t(jsonLength);
        if (raw.size() >= binHeader + 8) {
            hasBin = true;
            bin = raw.substr(binHeader + 8, u32(raw, binHeader));
        }
        doc.Parse(json.c_str());
    }

    const rapidjson::Value& at(const char* key, unsigned index) const { return doc[key][index]; }
    unsigned count(const char* key) const { return doc.HasMember(key) ? doc[key].Size() : 0; }

    // The bytes of a buffer view.
    std::string view(unsigned index) const {
        const rapidjson::Value& v = at("bufferViews", index);
        const unsigned offset = v.HasMember("byteOffset") ? v["byteOffset"].GetUint() : 0;
        return bin.substr(offset, v["byteLength"].GetUint());
    }

    // The elements of a float accessor on a tightly packed or interleaved view.
    std::vector<float> floats(unsigned accessor) const {
        const rapidjson::Value& a = at("accessors", accessor);
        const rapidjson::Value& v = at("bufferViews", a["bufferView"].GetUint());
        const unsigned components = componentsOf(a["type"].GetString());
        const unsigned stride = v.HasMember("byteStride") ? v["byteStride"].GetUint() : components * 4;
        const size_t base = v["byteOffset"].GetUint() + a["byteOffset"].GetUint();
        std::vector<float> out;
        for (unsigned e = 0; e < a["count"].GetUint(); ++e)
            for (unsigned c = 0; c < components; ++c) {
                float f;
                std::memcpy(&f, bin.data() + base + size_t(e) * stride + c * 4, 4);
                out.push_back(f);
            }
        return out;
    }

    static unsigned componentsOf(const std::string& type) {
        if (type == "SCALAR") return 1;
        if (type == "VEC2") return 2;
        if (type == "VEC3") return 3;
        if (type == "VEC4" || type == "MAT2") return 4;
        if (type == "MAT3") return 9;
        return 16;
    }
};

}  // namespace glbtest
