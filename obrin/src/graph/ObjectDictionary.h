// Owning dictionary of shared scene objects (textures, materials, geometries),
// keyed by unique ID and kept in order of addition.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// T is a pointer to a BaseObject-derived type. The dictionary owns what it
// holds. Readers reach the dictionaries of the scene under construction
// through m_instance, which names the dictionary of each T constructed last.
template <typename T>
class ObjectDictionary {
public:
    ObjectDictionary() { m_instance = this; }
    ObjectDictionary(const ObjectDictionary&) = delete;
    ObjectDictionary& operator=(const ObjectDictionary&) = delete;

    virtual ~ObjectDictionary() {
        for (T item : items) {
            if (item) {
                delete item;
            }
        }
    }

    // Files the object under its unique ID. A repeated ID is refused with a
    // message; the refused object stays with the caller.
    void Add(T object) {
        const uint64_t key = object->GetUniqueID();
        if (ids.find(key) != ids.end()) {
            const std::string& name = object->GetName();
            std::fputs("ObjectDictionary::Add : New entry ", stdout);
            std::fwrite(name.data(), 1, name.size(), stdout);
            std::fputs(" already occurs in dictionary\n", stdout);
            return;
        }
        ids[key] = items.size();
        items.push_back(object);
    }

    // The object filed under uniqueID, or null.
    T Find(uint64_t uniqueID) const {
        auto it = ids.find(uniqueID);
        return it == ids.end() ? nullptr : items[it->second];
    }

    std::map<uint64_t, size_t> ids;
    std::vector<T> items;

    static inline ObjectDictionary* m_instance = nullptr;
};
