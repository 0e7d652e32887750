/*
 * Checks that a scene's dictionaries keep objects in the order they were added, find them by id
 * or, for animations, by name, and refuse a repeated key. A refused object leaves the dictionary
 * unchanged: a message goes to standard output, the first entry stays, and the newcomer remains
 * the caller's to delete. Constructing a Scene also points the static m_instance pointers at that
 * scene's own dictionaries.
 */
#include <gtest/gtest.h>

#include <string>

#include "graph/Scene.h"

namespace {

Texture* makeTexture(uint64_t id, const std::string& name) {
    Texture* t = new Texture;
    t->SetUniqueID(id);
    t->SetName(name);
    return t;
}

Animation* makeTake(const std::string& name) {
    Animation* a = new Animation;
    a->name = name;
    return a;
}

}  // namespace

TEST(ObjectDictionary, RepeatedIdIsRefusedWithMessageAndFirstEntryKept) {
    ObjectDictionary<Texture*> dict;
    Texture* first = makeTexture(5, "first");
    Texture* second = makeTexture(5, "second");
    dict.Add(first);
    // Capture starts after the first Add, so the expected text is exactly what the refused one
    // prints. GetCapturedStdout also ends the capture.
    testing::internal::CaptureStdout();
    dict.Add(second);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ObjectDictionary::Add : New entry second already occurs in dictionary\n");
    ASSERT_EQ(dict.items.size(), 1u);
    EXPECT_EQ(dict.Find(5), first);
    EXPECT_EQ(dict.Find(6), nullptr);
    delete second;  // refused: stays with the caller
}

TEST(ObjectDictionary, KeepsOrderOfAdditionAndPositions) {
    ObjectDictionary<Geometry*> dict;
    // The ids are not in numeric order: a dictionary sorted by id would give 2, 7, 9 and fail the
    // checks below.
    for (uint64_t id : {9u, 2u, 7u}) {
        Geometry* g = new Geometry;
        g->SetUniqueID(id);
        dict.Add(g);
    }
    ASSERT_EQ(dict.items.size(), 3u);
    EXPECT_EQ(dict.items[0]->GetUniqueID(), 9u);
    EXPECT_EQ(dict.items[1]->GetUniqueID(), 2u);
    EXPECT_EQ(dict.items[2]->GetUniqueID(), 7u);
    // An entry of ids pairs an id with a position in items, here 9 with 0, 2 with 1 and 7 with 2.
    // The two containers must agree, or an id would lead to another object.
    for (const auto& entry : dict.ids) {
        EXPECT_EQ(dict.items[entry.second]->GetUniqueID(), entry.first);
    }
}

TEST(ObjectDictionary, DictionariesOfOneSceneAreSeparateAndCurrent) {
    Scene* scene = new Scene;
    EXPECT_EQ(ObjectDictionary<Texture*>::m_instance, &scene->textures);
    EXPECT_EQ(ObjectDictionary<Material*>::m_instance, &scene->materials);
    EXPECT_EQ(ObjectDictionary<Geometry*>::m_instance, &scene->geometries);
    EXPECT_EQ(AnimationDictionary::m_instance, &scene->animations);
    EXPECT_EQ(AnimationDictionary::GetInstance(), &scene->animations);
    EXPECT_EQ(scene->root, nullptr);

    testing::internal::CaptureStdout();
    ObjectDictionary<Texture*>::m_instance->Add(new Texture);
    ObjectDictionary<Material*>::m_instance->Add(new Material);
    ObjectDictionary<Geometry*>::m_instance->Add(new Geometry);
    // No id was set on the three objects, yet nothing is printed: the types have separate
    // dictionaries, so equal ids in different ones do not clash.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(scene->textures.items.size(), 1u);
    EXPECT_EQ(scene->materials.items.size(), 1u);
    EXPECT_EQ(scene->geometries.items.size(), 1u);
    delete scene;
}

TEST(AnimationDictionary, KeepsOrderOfAdditionAndRefusesRepeatedNames) {
    AnimationDictionary dict;
    Animation* walk = makeTake("walk");
    Animation* idle = makeTake("idle");
    Animation* run = makeTake("run");
    dict.AddAnimation(walk);
    dict.AddAnimation(idle);
    dict.AddAnimation(run);
    // Alphabetical order would be idle, run, walk; the indices follow the calls to AddAnimation
    // instead.
    ASSERT_EQ(dict.GetNumAnimations(), 3);
    EXPECT_EQ(dict.GetAnimation(0), walk);
    EXPECT_EQ(dict.GetAnimation(1), idle);
    EXPECT_EQ(dict.GetAnimation(2), run);
    EXPECT_EQ(dict.Find("run"), run);
    EXPECT_EQ(dict.Find("jump"), nullptr);

    Animation* again = makeTake("walk");
    testing::internal::CaptureStdout();
    dict.AddAnimation(again);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AnimationDictionary::AddAnimation : Animation walk occurs more than once in animation archive\n");
    EXPECT_EQ(dict.GetNumAnimations(), 3);
    EXPECT_EQ(dict.Find("walk"), walk);
    delete again;
}

TEST(AnimationDictionary, SecondUnnamedTakeIsRefused) {
    AnimationDictionary dict;
    Animation* second = new Animation;
    // One take without a name is accepted; a second one counts as a repeat, so the number of
    // animations stays 1.
    dict.AddAnimation(new Animation);
    testing::internal::CaptureStdout();
    dict.AddAnimation(second);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AnimationDictionary::AddAnimation : Animation  occurs more than once in animation archive\n");
    EXPECT_EQ(dict.GetNumAnimations(), 1);
    delete second;
}
