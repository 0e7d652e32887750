// Helpers for the JSON document tests: write a document and read it back, or
// read an expected one. The scenes come from scene_builders.h.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "graph/Scene.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "scene_builders.h"
#include "test_support.h"

namespace jsontest {

// Writes one document with write(path) into a fresh folder and returns the
// file's bytes; the writer must report success.
inline std::string WriteDocument(const std::string& test, const std::function<bool(const std::string&)>& write) {
    const std::string path = testsupport::freshOutputDir("jsonout/" + test) + "/out.json";
    const bool written = write(path);
    EXPECT_TRUE(written) << test;
    return testsupport::readFile(path);
}

// An expected document kept under tests/jsonout/expected.
inline std::string Expected(const std::string& name) {
    return testsupport::readFile(testsupport::sourceDir() + "/tests/jsonout/expected/" + name);
}

}  // namespace jsontest
