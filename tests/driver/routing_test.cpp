// Take routing, the output file set and file-name sanitizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Driver.h"
#include "sanitizeFilename.h"

TEST(SanitizeFilename, ReplacesExactlyTheUnsafeBytes) {
    std::string all;
    // Covers each byte value once, the zero byte included, so the result must not be cut at a
    // zero.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string result = sanitizeFilename(all);
    // One byte in gives one byte out, which the lookup by index below depends on.
    ASSERT_EQ(result.size(), 256u);
    const std::string unsafe = "/?<>\\:*|\" ";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // Tests the int b, not the char c: where char is signed, bytes from 0x80 up are negative
        // and would count as below 0x20.
        const bool replaced = b < 0x20 || unsafe.find(c) != std::string::npos;
        EXPECT_EQ(result[b], replaced ? '_' : c) << "byte " << b;
    }
    EXPECT_EQ(sanitizeFilename("Run/Fast 2"), "Run_Fast_2");
    EXPECT_EQ(sanitizeFilename(""), "");
}

TEST(TakeRouting, NamingModes) {
    struct Case {
        std::string path;
        std::string mode;
        std::vector<std::string> takes;
        TakeRouting expected;
    };
    // 1235 takes carry the numbering past 999, where it grows from three digits to four: index 7
    // gives "007" and index 1234 gives "1234".
    std::vector<std::string> many(1235);
    for (size_t i = 0; i < many.size(); ++i) many[i] = "t" + std::to_string(i);
    TakeRouting manyExpected;
    for (size_t i = 0; i < many.size(); ++i) {
        std::string digits = std::to_string(i);
        while (digits.size() < 3) digits.insert(0, "0");
        manyExpected["anims/walk" + digits + ".json"] = {many[i]};
    }

    // Names that become equal after cleaning share a file: "a:b" and "a b" both give outa_b.json,
    // and neither take is lost. An empty name adds nothing, so its take goes to out.json itself.
    const Case cases[] = {
        {"a.json", "combine", {"walk", "idle", "run"}, {{"a.json", {"idle", "run", "walk"}}}},
        {"a.json", "combine", {}, {}},
        {"anims/walk.json", "numbered", many, manyExpected},  // 007, 1234
        {"anim", "numbered", {"x"}, {{"anim000", {"x"}}}},
        {"dir.old/anim", "numbered", {"x"}, {{"dir000.old/anim", {"x"}}}},
        {"out.json", "take", {"Run/Fast 2"}, {{"outRun_Fast_2.json", {"Run/Fast 2"}}}},
        {"out.json", "take", {"a:b", "a b", ""}, {{"outa_b.json", {"a b", "a:b"}}, {"out.json", {""}}}},
        {"anim", "take", {"idle"}, {{"animidle", {"idle"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.path);
        EXPECT_EQ(RouteTakes(c.path, c.mode, c.takes), c.expected);
    }
}

TEST(OutputFiles, ByteOrderRolesAndAnimationsOnlyThroughRouting) {
    OutputPaths paths;
    paths.model = "a.json";
    paths.metadata = "a.json";
    paths.materials = "B.json";
    paths.sceneMetadata = "c.glb";
    paths.animation = "anim.json";  // no takes routed: not an output
    // c.glb gets its role from the paths and its takes from the routing, and both must meet in one
    // entry. Z.json is known from the routing alone.
    const auto files = PlanOutputFiles(paths, TakeRouting{{"c.glb", {"run", "idle"}}, {"Z.json", {"walk"}}}, true);

    // Six assignments reduce to four files: a.json serves two roles, and anim.json drops out. In
    // byte order the capitals B and Z come before a and c.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].first, "B.json");
    EXPECT_EQ(files[1].first, "Z.json");
    EXPECT_EQ(files[2].first, "a.json");
    EXPECT_EQ(files[3].first, "c.glb");

    const WriteOptions& b = files[0].second;
    EXPECT_TRUE(b.materials);
    EXPECT_FALSE(b.model || b.metadata || b.sceneMetadata);
    EXPECT_TRUE(b.animations.empty());

    const WriteOptions& z = files[1].second;
    EXPECT_FALSE(z.model || z.materials || z.metadata || z.sceneMetadata);
    // The animations are a set, so the order in which takes were routed does not matter.
    EXPECT_EQ(z.animations, (std::set<std::string>{"walk"}));

    const WriteOptions& a = files[2].second;
    EXPECT_TRUE(a.model && a.metadata);
    EXPECT_FALSE(a.materials || a.sceneMetadata);

    const WriteOptions& c = files[3].second;
    EXPECT_TRUE(c.sceneMetadata);
    EXPECT_EQ(c.animations, (std::set<std::string>{"idle", "run"}));

    // The last argument of PlanOutputFiles applies to all files, whether they come from a path or
    // from the routing.
    for (const auto& f : files) {
        EXPECT_TRUE(f.second.prettyPrint);
        EXPECT_EQ(f.second.version, "1.2.2");
    }

    OutputPaths onlyAnimation;
    onlyAnimation.animation = "anim.json";
    EXPECT_TRUE(PlanOutputFiles(onlyAnimation, TakeRouting(), false).empty());
}
