// Owning dictionary of a scene's takes, kept in order of addition.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "anim/Animation.h"

class AnimationDictionary {
public:
    // Points m_instance at this dictionary.
    AnimationDictionary();
    AnimationDictionary(const AnimationDictionary&) = delete;
    AnimationDictionary& operator=(const AnimationDictionary&) = delete;
    // Deletes every take, in ascending order of name.
    virtual ~AnimationDictionary();

    // Adds a take; a repeated name is refused with a message and the take
    // stays with the caller.
    void AddAnimation(Animation* animation);
    int GetNumAnimations() const { return static_cast<int>(ordered.size()); }
    // The take at index in order of addition; index must lie in 0 to count - 1.
    Animation* GetAnimation(int index) const { return ordered[index]; }
    // The take with that name, or null.
    Animation* Find(const std::string& name) const;
    static AnimationDictionary* GetInstance() { return m_instance; }

    std::map<std::string, Animation*> byName;
    std::vector<Animation*> ordered;

    static AnimationDictionary* m_instance;
};
