// Internal records behind the public objects of the FBX layer.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fbxsdk/fbxsdk.h"

namespace fbxsdk {
namespace internal {

// The objects connected into a property, in connection order. Most
// properties have none; those take no room for a list.
class SourceList {
public:
    using List = std::vector<FbxObject*>;
    SourceList() = default;
    SourceList(const SourceList& o) : mList(o.empty() ? nullptr : new List(*o.mList)) {}
    SourceList& operator=(const SourceList& o) {
        if (this != &o) mList.reset(o.empty() ? nullptr : new List(*o.mList));
        return *this;
    }
    operator List() const { return mList ? *mList : List(); }

    bool empty() const { return !mList || mList->empty(); }
    size_t size() const { return mList ? mList->size() : 0; }
    FbxObject* operator[](size_t i) const { return (*mList)[i]; }
    FbxObject* back() const { return mList->back(); }
    List::const_iterator begin() const { return Items().begin(); }
    List::const_iterator end() const { return Items().end(); }
    void push_back(FbxObject* o) {
        if (!mList) mList.reset(new List);
        mList->push_back(o);
    }
    void clear() { mList.reset(); }
    // Erases the one occurrence of `o`, searching from the back (objects are
    // mostly unlinked in the reverse order of linking).
    void EraseLast(FbxObject* o);

private:
    const List& Items() const {
        static const List none;
        return mList ? *mList : none;
    }
    std::unique_ptr<List> mList;
};

// The text of a string property, kept apart: few properties hold one.
class PropertyText {
public:
    PropertyText() = default;
    PropertyText(const PropertyText& o) : mText(o.mText ? new std::string(*o.mText) : nullptr) {}
    PropertyText& operator=(const PropertyText& o) {
        if (this != &o) mText.reset(o.mText ? new std::string(*o.mText) : nullptr);
        return *this;
    }
    PropertyText& operator=(std::string_view text) {
        if (text.empty())
            mText.reset();
        else
            mText.reset(new std::string(text));
        return *this;
    }
    operator const std::string&() const {
        static const std::string none;
        return mText ? *mText : none;
    }

private:
    std::unique_ptr<std::string> mText;
};

// One named, typed value; also the end point of connections. Objects hold
// many (a node has fifteen of its own), so the record is kept small: the
// name is shared by every record of that name (ManagerStore::Intern), the
// exact value of a 64-bit integer lies in num[1], whose room its type does
// not use.
struct PropertyRecord {
    const std::string* name = &NoName();
    EFbxType type = eFbxUndefined;
    double num[4] = {0.0, 0.0, 0.0, 0.0};  // bool, int, enum, float, double, 2 to 4 doubles
    PropertyText str;                      // strings
    SourceList srcs;                       // objects connected into this property

    const std::string& Name() const { return *name; }
    // FbxTime ticks and 64-bit integers, exactly; num[0] holds them as a double.
    FbxLongLong LongLong() const {
        FbxLongLong v;
        std::memcpy(&v, &num[1], sizeof v);
        return v;
    }
    void SetLongLong(FbxLongLong v) { std::memcpy(&num[1], &v, sizeof v); }
    static const std::string& NoName() {
        static const std::string none;
        return none;
    }
};

// Default property values of one object class, by name (from a file's
// Definitions section or from the built-in defaults).
struct PropertyTemplate {
    std::vector<PropertyRecord> records;
    std::unordered_map<std::string_view, size_t> byName;  // views of the records' names
    const PropertyRecord* Find(std::string_view name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : &records[it->second];
    }
    PropertyRecord& Add(const PropertyRecord& r) {
        auto it = byName.find(r.Name());
        if (it != byName.end()) {
            records[it->second] = r;
            return records[it->second];
        }
        byName[r.Name()] = records.size();
        records.push_back(r);
        return records.back();
    }
};

// Positions of an object's properties by name; of properties with one name
// the first holds it. Kept for objects with many properties only.
struct PropertyNames {
    std::unordered_map<std::string_view, uint32_t> exact;  // views of the records' names
    std::unordered_map<std::string, uint32_t> folded;      // names in lower case, once asked for
    bool haveFolded = false;
};

struct ObjectCore {
    std::string name;
    FbxUInt64 id = 0;
    FbxScene* scene = nullptr;
    PropertyRecord root;                 // RootProperty
    std::vector<PropertyRecord*> props;  // owned, in creation order
    // Where this object is connected to: (object, its property record).
    std::vector<std::pair<FbxObject*, PropertyRecord*>> dsts;
    const PropertyTemplate* templ = nullptr;  // file defaults of this object's class
    mutable std::unique_ptr<PropertyNames> names;

    // The first own property of that name (compared as ASCII without case
    // when not caseSensitive), or null; FindOwnIndex gives its position.
    PropertyRecord* FindOwn(std::string_view n, bool caseSensitive) const;
    int FindOwnIndex(std::string_view n, bool caseSensitive) const;
};

// Objects with more properties than this find them by name through an index.
const size_t kIndexedProperties = 64;

// Items that keep their address and live until the arena is destroyed,
// allocated in large blocks (a scene has millions of property records).
template <class T>
class Arena {
public:
    T* New() {
        if (mUsed == kBlock || mBlocks.empty()) {
            mBlocks.emplace_back(new T[kBlock]);
            mUsed = 0;
        }
        return &mBlocks.back()[mUsed++];
    }

private:
    static const size_t kBlock = 1024;
    std::vector<std::unique_ptr<T[]>> mBlocks;
    size_t mUsed = 0;
};

// Lookups kept for a property record with many sources: the sources of a
// class in connection order, and per object that a source curve node is
// connected to, the first such curve node. Connections keep them current.
struct SourceLists {
    std::vector<std::pair<FbxClassId, std::vector<FbxObject*>>> byClass;
    std::unordered_map<const FbxObject*, FbxAnimCurveNode*> curveNodes;
    bool haveCurveNodes = false;
};

// Records with more sources than this keep SourceLists once asked.
const size_t kListedSources = 16;

// Storage of the object cores and property records of one manager; they
// live until the manager is destroyed.
struct ManagerStore {
    Arena<ObjectCore> cores;
    Arena<PropertyRecord> records;
    std::unordered_map<const PropertyRecord*, SourceLists> sourceLists;
    // The property templates of the files read.
    std::vector<std::unique_ptr<PropertyTemplate>> templates;
    // Property names, each once.
    std::unordered_map<std::string_view, std::unique_ptr<const std::string>> names;

    // The one copy of a name kept here.
    const std::string* Intern(std::string_view name);

    // Room for a transform handed out by reference: the last sixteen stay.
    FbxAMatrix& NextResult() { return results[nextResult++ % 16]; }
    FbxAMatrix results[16];
    unsigned nextResult = 0;

    // The sources of the record that are of the class (or derived from it).
    const std::vector<FbxObject*>& SourcesOf(const PropertyRecord* record, const FbxClassId& cls);
    // The first source curve node of the record that is connected to `to`,
    // or null.
    FbxAnimCurveNode* CurveNodeOf(const PropertyRecord* record, const FbxObject* to);
    // Forgets the curve nodes of one record's lists.
    void DropCurveNodes(SourceLists& lists) {
        if (!lists.haveCurveNodes) return;
        lists.curveNodes.clear();
        lists.haveCurveNodes = false;
        --curveNodeMaps;
    }
    size_t curveNodeMaps = 0;  // lists with curve nodes kept
};

// A new property record of that name owned by the object's manager and
// listed among the object's properties.
PropertyRecord* NewRecord(FbxObject* object, std::string_view name);

// Connects `src` into `dstRecord` of `dst` (object-object when dstRecord
// is dst's root record). No effect when already connected.
void Connect(FbxObject* src, FbxObject* dst, PropertyRecord* dstRecord);
void Disconnect(FbxObject* src, FbxObject* dst, PropertyRecord* dstRecord);

// A value read from a file as a 64-bit integer: truncated toward zero, NaN
// as 0, beyond the range as its nearest end.
FbxLongLong ToLongLong(double value);

// Counts changes of property values and of the node tree; cached static
// transforms are valid for one count.
uint64_t ChangeCount();
void NoteChange();

// Reads a record's value as the given type; false when not convertible.
bool ReadValue(const PropertyRecord& r, void* out, EFbxType type);
bool WriteValue(PropertyRecord& r, const void* in, EFbxType type);

FbxDouble3 GetDouble3(const FbxProperty& p);
void SetDouble3(FbxProperty p, const FbxDouble3& v);

}  // namespace internal
}  // namespace fbxsdk
