/*
 * Files each take in a map by name, through which it is later freed, and in a list that keeps the
 * order of addition.
 */
#include "anim/AnimationDictionary.h"

#include <cstdio>

AnimationDictionary* AnimationDictionary::m_instance = nullptr;

AnimationDictionary::AnimationDictionary() { m_instance = this; }

AnimationDictionary::~AnimationDictionary() {
    // ordered holds the same pointers; deleting through it too would free them twice.
    for (auto& entry : byName) {
        delete entry.second;
    }
}

void AnimationDictionary::AddAnimation(Animation* animation) {
    if (byName.find(animation->name) != byName.end()) {
        std::printf("AnimationDictionary::AddAnimation : Animation %s occurs more than once in animation archive\n",
                    animation->name.c_str());
        return;
    }
    // The key is a copy, so a take renamed later is still found under its old name.
    byName[animation->name] = animation;
    ordered.push_back(animation);
}

Animation* AnimationDictionary::Find(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}
