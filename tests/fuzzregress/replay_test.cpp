// Replays every input that a fuzz target once failed on, kept under
// tests/fuzz/regressions/<target>/, through the same code the target runs.
// A fault shows as a crash or, in the sanitizer build, a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_inputs.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> RegressionInputs(const std::string& target) {
    std::vector<fs::path> inputs;
    const fs::path dir = fs::path(testsupport::sourceDir()) / "tests" / "fuzz" / "regressions" / target;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) inputs.push_back(it->path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class FuzzRegressions : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRegressions, EveryKeptInputIsHandled) {
    fuzzinputs::InputFunction run = fuzzinputs::FindTarget(GetParam());
    ASSERT_NE(run, nullptr);
    for (const fs::path& input : RegressionInputs(GetParam())) {
        SCOPED_TRACE(input.string());
        const std::string bytes = testsupport::readFile(input.string());
        const auto start = std::chrono::steady_clock::now();
        run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // The fuzzers give each input 10 s under the sanitizers; a kept
        // timeout must now finish well within that.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0);
    }
}

// A kept convert input named for a processing step ("draco...", "unwrap...")
// is there to reach that step; its size must select it.
TEST(FuzzRegressions, ConvertInputsNamedForAStepSelectIt) {
    for (const fs::path& input : RegressionInputs("convert")) {
        SCOPED_TRACE(input.string());
        const std::string name = input.filename().string();
        const fuzzinputs::ConvertChoices choices = fuzzinputs::ConvertChoicesFor(size_t(fs::file_size(input)));
        if (name.rfind("draco", 0) == 0) {
            EXPECT_TRUE(choices.draco);
        }
        if (name.rfind("unwrap", 0) == 0) {
            EXPECT_TRUE(choices.unwrap);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(fuzzinputs::TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& target) { return target.param; });

}  // namespace
