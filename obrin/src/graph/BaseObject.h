// Name and unique ID carried by every scene object.
#pragma once

#include <cstdint>
#include <string>

// Unique IDs come from the reader and are not unique across all objects;
// each dictionary keeps them unique within itself.
class BaseObject {
public:
    void SetName(const std::string& name_) { name = name_; }
    const std::string& GetName() const { return name; }
    void SetUniqueID(uint64_t id) { uniqueID = id; }
    uint64_t GetUniqueID() const { return uniqueID; }

    std::string name;
    uint64_t uniqueID = 0;
};
