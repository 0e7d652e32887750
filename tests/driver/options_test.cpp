// How the driver reads its options into the run settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommandLineParser.h"
#include "Driver.h"
#include "test_support.h"

namespace {

// Puts a program name in front, so args holds just what a user would type after it, and builds the
// argc/argv pair that main would get; the closing null pointer is not counted in argc. argv points
// into args, and both are gone when this returns, while the tests still query the parser
// afterwards. The parser must therefore hold its own copies of the tokens.
CommandLineParser makeParser(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrune");
    std::vector<char*> argv;
    // Pointers are taken only after the insert above, which moves the strings. &a[0] is valid for
    // an empty argument too: it points at the terminating zero.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    return CommandLineParser(argc, argv.data());
}

// An input file that exists.
std::string existingInput() {
    // The lambda runs on the first call only, so the file is written once per process and later
    // calls return the same path.
    static const std::string path = [] {
        std::string p = testsupport::freshOutputDir("driver_options") + "/scene.stl";
        testsupport::writeFile(p, "solid x\n");
        return p;
    }();
    return path;
}

}  // namespace

TEST(CommandLineParser, LookupRules) {
    const CommandLineParser parser = makeParser({"--model", "a", "-m", "b", "x", "--late", "", "v", "-s"});
    // The program name is not a token: ten argv strings give nine tokens.
    EXPECT_EQ(parser.tokens.size(), 9u);
    EXPECT_TRUE(parser.cmdOptionExists("--model", "-m"));
    EXPECT_TRUE(parser.cmdOptionExists("--nothing", "-m"));
    // A name must equal a whole token, so "--model=a" is not found although "--model" is there.
    EXPECT_FALSE(parser.cmdOptionExists("--model=a", "-q"));
    // Both forms are present, with different values; the long name is looked up first, so "a" wins
    // over "b".
    EXPECT_EQ(parser.getCmdOption("--model", "-m", "d"), "a");
    EXPECT_EQ(parser.getCmdOption("--other", "-m", "d"), "b");
    EXPECT_EQ(parser.getCmdOption("--other", "-s", "d"), "d");  // last token has no value
    // An empty argument is no option name: options without a short form pass "".
    EXPECT_FALSE(parser.cmdOptionExists("--draco-encode-speed", ""));
    // If "" were looked up like a name, it would match the empty token after "--late" and return
    // "v" instead of the default.
    EXPECT_EQ(parser.getCmdOption("--draco-encode-speed", "", "d"), "d");
}

TEST(CommandLineParser, NumberPrefixes) {
    struct FloatCase {
        const char* text;
        bool ok;
        float value;
    };
    // The longest numeric start of the text counts and the rest is ignored: "2e" gives 2 because
    // an exponent needs digits, and "0x10" stops at the x and gives 0. Too small a number succeeds
    // as 0, but one too large for a float fails, as do "nan" and "inf".
    const FloatCase floats[] = {
        {"2.5s", true, 2.5f},
        {" \t2.5", true, 2.5f},
        {"-.5e-1x", true, -0.05f},
        {"+7", true, 7.0f},
        {"2e", true, 2.0f},
        {"1e+2", true, 100.0f},
        {"0x10", true, 0.0f},
        {"3.4e38", true, 3.4e38f},
        {"1e-50", true, 0.0f},
        {"5.", true, 5.0f},
        {"", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"-infinity", false, 0},
        {"1e39", false, 0},
        {"-1e39", false, 0},
        {"1e999999999999", false, 0},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.text);
        // A start value that no case expects, so a parse that reports success without storing a
        // result is noticed.
        float value = 123.0f;
        EXPECT_EQ(parseFloatPrefix(c.text, value), c.ok);
        // After a failed parse only the return value is checked; what value then holds is left
        // open.
        if (c.ok) {
            // Compares with a tolerance of a few float steps, since results such as -0.05 have no
            // exact float form.
            EXPECT_FLOAT_EQ(value, c.value);
        }
    }

    struct IntCase {
        const char* text;
        int32_t value;
    };
    // Integers have no failure result: text without a leading number gives 0, and numbers out of
    // range stop at the nearest int32_t limit. The sign must touch the digits, so "- 3" gives 0.
    const IntCase ints[] = {
        {"12", 12},
        {"12x", 12},
        {"abc", 0},
        {"", 0},
        {"  -7", -7},
        {"+3", 3},
        {"- 3", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const IntCase& c : ints) EXPECT_EQ(parseIntPrefix(c.text), c.value) << c.text;
}

TEST(DriverOptions, DefaultsWhenOnlyInputAndModelAreGiven) {
    const CommandLineParser parser = makeParser({"-i", existingInput(), "-m", "m.json"});
    RunSettings s;
    int status = -1;
    // ASSERT leaves the test here on failure, so the defaults below are only compared after an
    // accepted command line.
    ASSERT_TRUE(ReadRunSettings(parser, s, status));
    EXPECT_EQ(s.inputPath, existingInput());
    EXPECT_EQ(s.paths.model, "m.json");
    EXPECT_EQ(s.paths.animation, "");
    EXPECT_EQ(s.manifestPath, "");
    EXPECT_EQ(s.namingMode, "combine");
    EXPECT_EQ(s.compression, "none");
    EXPECT_FALSE(s.prettyPrint);
    EXPECT_FALSE(s.unwrap);
    EXPECT_EQ(s.readOptions.animationStart, 0.0f);
    EXPECT_EQ(s.readOptions.animationEnd, -1.0f);
    EXPECT_EQ(s.readOptions.positionTolerance, 0.0f);
    EXPECT_FALSE(s.readOptions.cubicCurves);
    EXPECT_EQ(s.unwrapOptions.texelsPerMeter, 16.0f);
    EXPECT_EQ(s.dracoOptions.positionBits, 11);
    EXPECT_EQ(s.dracoOptions.texcoordBits, 10);
    // Tells a default of 10 from a value given by the user; it turns true once
    // --draco-texcoord-bits is passed.
    EXPECT_FALSE(s.dracoOptions.texcoordBitsGiven);
    EXPECT_EQ(s.dracoOptions.genericBits, 8);
    // This default belongs to WriteOptions itself and does not come from the settings read above.
    EXPECT_EQ(WriteOptions().version, "1.2.2");
}

TEST(DriverOptions, ValuesReachTheirSettings) {
    struct Case {
        std::vector<std::string> args;  // after -i <input>
        // A null check marks a command line that must be refused with status 1.
        std::function<void(const RunSettings&)> check;
    };
    const Case cases[] = {
        {{"-o", "out.glb", "-m", "model.json"},
         [](const RunSettings& s) {
             EXPECT_EQ(s.paths.model, "model.json");
             // Without -a, the value of -o becomes the animation path.
             EXPECT_EQ(s.paths.animation, "out.glb");
         }},
        {{"-a", "a.json", "-o", "out.glb", "-m"},  // -m last empties the model path; -a wins over -o
         [](const RunSettings& s) {
             EXPECT_EQ(s.paths.model, "");
             EXPECT_EQ(s.paths.animation, "a.json");
         }},
        {{"--model", "a.json", "-m", "b.json"}, [](const RunSettings& s) { EXPECT_EQ(s.paths.model, "a.json"); }},
        {{"-m", "b.json", "--model", "a.json"}, [](const RunSettings& s) { EXPECT_EQ(s.paths.model, "a.json"); }},
        {{"-m", "-a"},
         [](const RunSettings& s) {
             // The token after an option is its value even if it looks like an option. Here -m
             // takes "-a", and the same "-a", being last, has no value of its own, so the
             // animation path stays empty.
             EXPECT_EQ(s.paths.model, "-a");
             EXPECT_EQ(s.paths.animation, "");
         }},
        {{"-r", "r.json", "-d", "d.json", "-g", "g.json", "-n", "n.json"},
         [](const RunSettings& s) {
             EXPECT_EQ(s.paths.materials, "r.json");
             EXPECT_EQ(s.paths.metadata, "d.json");
             EXPECT_EQ(s.paths.sceneMetadata, "g.json");
             EXPECT_EQ(s.manifestPath, "n.json");
         }},
        {{"-m", "m.json", "-t", "5", "-y", "1"},
         [](const RunSettings& s) {
             // -t sets all three tolerances and -y then replaces the one for rotation: 5, 1, 5.
             EXPECT_EQ(s.readOptions.positionTolerance, 5.0f);
             EXPECT_EQ(s.readOptions.rotationTolerance, 1.0f);
             EXPECT_EQ(s.readOptions.scaleTolerance, 5.0f);
         }},
        {{"-m", "m.json", "--curve-tolerance", "2", "-x", "3", "-z", "4"},
         [](const RunSettings& s) {
             EXPECT_EQ(s.readOptions.positionTolerance, 3.0f);
             // No option of its own is given for rotation, so it keeps the shared value 2, while
             // -x and -z replace the other two.
             EXPECT_EQ(s.readOptions.rotationTolerance, 2.0f);
             EXPECT_EQ(s.readOptions.scaleTolerance, 4.0f);
         }},
        {{"-m", "m.json", "-s", " 2.5s", "-e", "-3", "-k", "0.25", "-q"},
         [](const RunSettings& s) {
             // Numbers go through the prefix rules: the leading blank and the trailing "s" of "
             // 2.5s" are ignored.
             EXPECT_EQ(s.readOptions.animationStart, 2.5f);
             EXPECT_EQ(s.readOptions.animationEnd, -3.0f);
             EXPECT_EQ(s.readOptions.keyframeInterval, 0.25f);
             // Not the default 16, which holds only when the option is absent.
             EXPECT_EQ(s.unwrapOptions.texelsPerMeter, 0.0f);  // given without a value
         }},
        {{"-m", "m.json", "-p", "1", "-b", "TRUE", "-c", "", "-l", "true", "-u", "true"},
         [](const RunSettings& s) {
             // A switch needs exactly "true" as its value: "1", "TRUE" and an empty value all
             // leave it off.
             EXPECT_FALSE(s.prettyPrint);
             EXPECT_FALSE(s.readOptions.cubicCurves);
             EXPECT_FALSE(s.readOptions.convertCameras);
             EXPECT_TRUE(s.readOptions.convertLights);
             EXPECT_TRUE(s.unwrap);
         }},
        {{"-m", "m.json", "--pretty-print", "true", "-f", "numbered", "-C", "draco"},
         [](const RunSettings& s) {
             EXPECT_TRUE(s.prettyPrint);
             EXPECT_EQ(s.namingMode, "numbered");
             EXPECT_EQ(s.compression, "draco");
         }},
        {{"-m", "m.json", "-C", "-f"},  // -C takes "-f" as its value: no such method
         nullptr},
        {{"-m", "m.json", "-f", "take", "-C"},
         [](const RunSettings& s) {
             EXPECT_EQ(s.namingMode, "take");
             // As the last token, -C has no value and falls back to the default, unlike the case
             // above where it swallows "-f".
             EXPECT_EQ(s.compression, "none");
         }},
        {{"-m", "m.json", "-f"}, [](const RunSettings& s) { EXPECT_EQ(s.namingMode, "combine"); }},
        {{"-m", "m.json", "--draco-position-bits", "abc", "--draco-normal-bits", "12x", "--draco-color-bits",
          "99999999999", "--draco-texcoord-bits", "-99999999999", "--draco-encode-speed", "7", "--draco-decode-speed",
          "-2", "--draco-generic-bits"},
         [](const RunSettings& s) {
             // Text without a number gives 0, not the default 11.
             EXPECT_EQ(s.dracoOptions.positionBits, 0);
             EXPECT_EQ(s.dracoOptions.normalBits, 12);
             // 99999999999 does not fit into 32 bits and is held at the upper limit. Reading the
             // settings does not narrow the value to a range that suits the encoder.
             EXPECT_EQ(s.dracoOptions.colorBits, INT32_MAX);
             EXPECT_EQ(s.dracoOptions.texcoordBits, INT32_MIN);
             EXPECT_TRUE(s.dracoOptions.texcoordBitsGiven);
             EXPECT_EQ(s.dracoOptions.encodeSpeed, 7);
             EXPECT_EQ(s.dracoOptions.decodeSpeed, -2);
             // Given last and without a value, it becomes 0 instead of the default 8.
             EXPECT_EQ(s.dracoOptions.genericBits, 0);
         }},
        {{"-m", "m.json", "", "5"},  // an empty argument is not the name of a --draco- option
         [](const RunSettings& s) { EXPECT_EQ(s.dracoOptions.encodeSpeed, 0); }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", existingInput()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const std::string& a : c.args) trace += "[" + a + "]";
        SCOPED_TRACE(trace);
        RunSettings settings;
        int status = -1;
        // The parser is a temporary that ends with this statement, so the settings checked below
        // must not refer into it.
        const bool goesOn = ReadRunSettings(makeParser(args), settings, status);
        if (!c.check) {
            EXPECT_FALSE(goesOn);
            EXPECT_EQ(status, 1);
            continue;
        }
        // A failure here ends the whole test, so later cases do not run.
        ASSERT_TRUE(goesOn);
        c.check(settings);
    }
}
