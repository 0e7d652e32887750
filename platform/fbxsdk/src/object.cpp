// Objects, properties, connections and the manager.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>

#include "internal.h"

namespace fbxsdk {

using internal::ObjectCore;
using internal::PropertyRecord;

// Class identities and creation --------------------------------------------

const FbxClassInfo FbxObject::ClassInfo = {"FbxObject", nullptr};
// Identity rests on the address of the record above. Each derived record made by the macro below
// points at its parent's record, and the chain ends here with a null parent.
const FbxClassId FbxObject::ClassId(&FbxObject::ClassInfo);

// Writes the class records and both Create overloads for one class. The manager overload registers
// the new object, which hands its ownership to the manager. The container overload links the
// object to the scene and not to the container itself, so a caller that wants it under a layer,
// say, must connect it there as well, as FbxProperty::GetCurveNode does.
#define FBXSDK_OBJECT_IMPLEMENT(Class, Parent)                          \
    const FbxClassInfo Class::ClassInfo = {#Class, &Parent::ClassInfo}; \
    const FbxClassId Class::ClassId(&Class::ClassInfo);                 \
    Class* Class::Create(FbxManager* manager, const char* name) {       \
        if (!manager) return nullptr;                                   \
        Class* o = new Class(manager, name);                            \
        manager->RegisterObject(o);                                     \
        return o;                                                       \
    }                                                                   \
    Class* Class::Create(FbxObject* container, const char* name) {      \
        if (!container) return nullptr;                                 \
        Class* o = Create(container->GetFbxManager(), name);            \
        FbxScene* scene = FbxCast<FbxScene>(container);                 \
        if (!scene) scene = container->GetScene();                      \
        if (scene && static_cast<FbxObject*>(o) != scene) {             \
            o->GetCore()->scene = scene;                                \
            scene->ConnectSrcObject(o);                                 \
        }                                                               \
        return o;                                                       \
    }

// Written by hand because the macro needs a parent class, and this is the root of the hierarchy.
FbxObject* FbxObject::Create(FbxManager* manager, const char* name) {
    if (!manager) return nullptr;
    FbxObject* o = new FbxObject(manager, name);
    manager->RegisterObject(o);
    return o;
}

FbxObject* FbxObject::Create(FbxObject* container, const char* name) {
    if (!container) return nullptr;
    FbxObject* o = Create(container->GetFbxManager(), name);
    // A container that is itself a scene is used directly; any other container passes on the scene
    // it belongs to. With neither, the object is still created and registered but stays unlinked.
    FbxScene* scene = FbxCast<FbxScene>(container);
    if (!scene) scene = container->GetScene();
    if (scene) {
        o->GetCore()->scene = scene;
        scene->ConnectSrcObject(o);
    }
    return o;
}

// The second argument is the parent class. Just the address of the parent's record is taken, so
// the order of these lines carries no meaning.
FBXSDK_OBJECT_IMPLEMENT(FbxNodeAttribute, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxNull, FbxNodeAttribute)
FBXSDK_OBJECT_IMPLEMENT(FbxSkeleton, FbxNodeAttribute)
FBXSDK_OBJECT_IMPLEMENT(FbxCamera, FbxNodeAttribute)
FBXSDK_OBJECT_IMPLEMENT(FbxLight, FbxNodeAttribute)
FBXSDK_OBJECT_IMPLEMENT(FbxDeformer, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxBlendShapeChannel, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxBlendShape, FbxDeformer)
FBXSDK_OBJECT_IMPLEMENT(FbxGeometry, FbxNodeAttribute)
FBXSDK_OBJECT_IMPLEMENT(FbxMesh, FbxGeometry)
FBXSDK_OBJECT_IMPLEMENT(FbxNode, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxAnimStack, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxAnimLayer, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxAnimCurveNode, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxAnimCurve, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxGlobalSettings, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxDocument, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxScene, FbxDocument)
FBXSDK_OBJECT_IMPLEMENT(FbxIOSettings, FbxObject)
FBXSDK_OBJECT_IMPLEMENT(FbxImporter, FbxObject)

// Objects ---------------------------------------------------------------------

FbxObject::FbxObject(FbxManager* manager, const char* name) : mManager(manager), mCore(manager->Store().cores.New()) {
    mCore->name = name ? name : "";
    mCore->id = manager ? manager->NextUniqueID() : 0;
    // Links made to the object as a whole, as by ConnectSrcObject, are kept in this root record;
    // links to a single property are kept in that property's own record.
    RootProperty = FbxProperty(this, &mCore->root);
}

// Undoes no links. Destroy does that before the object is deleted, while ~FbxManager deletes all
// objects at once and skips it.
FbxObject::~FbxObject() = default;

namespace internal {

// Removes the occurrence nearest the end and keeps the order of the rest. A null mList stands for
// an empty list, which is why the list is released as soon as its last entry goes.
void SourceList::EraseLast(FbxObject* o) {
    if (!mList) return;
    auto it = std::find(mList->rbegin(), mList->rend(), o);
    // base() of a reverse iterator points one past its element, hence the step: in {a, b, c} with
    // `it` at b, it.base() is c and std::next(it).base() is b.
    if (it != mList->rend()) mList->erase(std::next(it).base());
    if (mList->empty()) mList.reset();
}

// Returns one shared string per distinct name, so records with the same name hold the same
// pointer.
const std::string* ManagerStore::Intern(std::string_view name) {
    auto it = names.find(name);
    if (it != names.end()) return it->second.get();
    std::unique_ptr<const std::string> text(new std::string(name));
    // Taken before the move below empties `text`. The string itself stays at the same heap address
    // when its owner moves into the map.
    const std::string* kept = text.get();
    names.emplace(*kept, std::move(text));
    return kept;
}

namespace {
std::string Folded(std::string_view name) {
    std::string folded(name);
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char first.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
}  // namespace

// Appends a record without looking for one of the same name. If there are two, lookups return the
// earlier one, both by scan and through the maps.
PropertyRecord* NewRecord(FbxObject* object, std::string_view name) {
    ManagerStore& store = object->GetFbxManager()->Store();
    PropertyRecord* r = store.records.New();
    r->name = store.Intern(name);
    ObjectCore* core = object->GetCore();
    // Read before the push, when the size equals the index the new record is about to get.
    const uint32_t position = static_cast<uint32_t>(core->props.size());
    core->props.push_back(r);
    // Maps that already exist must learn of the new record here, since FindOwnIndex builds them
    // once and never rescans. Maps not yet built will pick it up from props.
    if (PropertyNames* names = core->names.get()) {
        names->exact.emplace(r->Name(), position);
        if (names->haveFolded) names->folded.emplace(Folded(r->Name()), position);
    }
    return r;
}

// Returns the position of the first match in props, or -1. Short lists are scanned; longer ones go
// through maps built on first use, which this const method is able to fill in.
int ObjectCore::FindOwnIndex(std::string_view n, bool caseSensitive) const {
    if (props.size() <= kIndexedProperties) {
        for (size_t i = 0; i < props.size(); ++i) {
            const std::string& p = props[i]->Name();
            // The sizes are compared first because std::equal with three iterators reads as many
            // characters of `n` as the property name has.
            if (caseSensitive ? p == n
                              : (p.size() == n.size() && std::equal(p.begin(), p.end(), n.begin(), [](char a, char b) {
                                     return std::tolower(static_cast<unsigned char>(a)) ==
                                            std::tolower(static_cast<unsigned char>(b));
                                 })))
                return static_cast<int>(i);
        }
        return -1;
    }
    if (!names) {
        names.reset(new PropertyNames);
        // emplace leaves an existing key alone, so the first of several equal names wins, as in
        // the scan above. With "Size" at 0 and "size" at 1, the folded map below gives 0 for
        // either spelling.
        for (size_t i = 0; i < props.size(); ++i) names->exact.emplace(props[i]->Name(), static_cast<uint32_t>(i));
    }
    // The folded map costs a lowered copy of every name, so it waits for the first lookup that
    // ignores case. From then on NewRecord keeps it up to date.
    if (!caseSensitive && !names->haveFolded) {
        for (size_t i = 0; i < props.size(); ++i)
            names->folded.emplace(Folded(props[i]->Name()), static_cast<uint32_t>(i));
        names->haveFolded = true;
    }
    if (caseSensitive) {
        auto it = names->exact.find(n);
        return it == names->exact.end() ? -1 : static_cast<int>(it->second);
    }
    auto it = names->folded.find(Folded(n));
    return it == names->folded.end() ? -1 : static_cast<int>(it->second);
}

PropertyRecord* ObjectCore::FindOwn(std::string_view n, bool caseSensitive) const {
    const int i = FindOwnIndex(n, caseSensitive);
    return i < 0 ? nullptr : props[static_cast<size_t>(i)];
}

}  // namespace internal

const char* FbxObject::GetName() const { return mCore->name.c_str(); }
void FbxObject::SetName(const char* name) { mCore->name = name ? name : ""; }
FbxUInt64 FbxObject::GetUniqueID() const { return mCore->id; }
FbxScene* FbxObject::GetScene() const { return mCore->scene; }

// Works from the outside in: node tree and attribute first, then links to other objects, then
// links from them, and deletion last. Children and sources are detached but not destroyed. The
// bool argument has no effect.
void FbxObject::Destroy(bool) {
    // Detach from the node tree and from everything it is connected to or from.
    if (FbxNode* node = FbxCast<FbxNode>(this)) {
        if (node->GetParent()) node->GetParent()->RemoveChild(node);
        while (node->GetChildCount() > 0) node->RemoveChild(node->GetChild(node->GetChildCount() - 1));
        node->SetNodeAttribute(nullptr);
    }
    // An attribute can be shared by several nodes. The loop takes the first user each time and
    // ends when clearing their attributes has left none.
    if (FbxCast<FbxNodeAttribute>(this)) {
        while (FbxNode* user = static_cast<FbxNodeAttribute*>(this)->GetNode(0)) user->SetNodeAttribute(nullptr);
    }
    ObjectCore* c = mCore;
    while (!c->dsts.empty()) {
        // Copied, not referenced, because Disconnect erases this very entry from the list.
        auto d = c->dsts.back();
        internal::Disconnect(this, d.first, d.second);
    }
    // Disconnect removes the entry passed to it, so the list shrinks by one on each turn until it
    // is empty.
    auto detachSources = [this](PropertyRecord* r) {
        while (!r->srcs.empty()) internal::Disconnect(r->srcs.back(), this, r);
    };
    detachSources(&c->root);
    for (PropertyRecord* p : c->props) detachSources(p);
    // The manager deletes the object here, so nothing may touch `this` or its members afterwards.
    if (mManager) mManager->DestroyObject(this);
}

FbxProperty FbxObject::AddProperty(const char* name, EFbxType type) {
    PropertyRecord* r = internal::NewRecord(this, name);
    r->type = type;
    return FbxProperty(this, r);
}

// Looks among the object's own records first and then in its template. A template hit adds a
// record to the object, so this const call can lengthen props; later lookups of that name find the
// object's own copy, and writes through the handle leave the template unchanged.
FbxProperty FbxObject::FindProperty(const char* name, bool caseSensitive) const {
    if (!name) return FbxProperty();
    if (PropertyRecord* r = mCore->FindOwn(name, caseSensitive)) return FbxProperty(const_cast<FbxObject*>(this), r);
    if (mCore->templ) {
        if (const PropertyRecord* t = mCore->templ->Find(name)) {
            // The template's value becomes the object's own property.
            PropertyRecord* r = internal::NewRecord(const_cast<FbxObject*>(this), t->Name());
            r->type = t->type;
            std::memcpy(r->num, t->num, sizeof r->num);
            r->str = t->str;
            return FbxProperty(const_cast<FbxObject*>(this), r);
        }
    }
    return FbxProperty();
}

// Returns true for a link that already existed too, as Connect ignores repeats. A null source and
// a link to itself are refused.
bool FbxObject::ConnectSrcObject(FbxObject* source) {
    if (!source || source == this) return false;
    internal::Connect(source, this, &mCore->root);
    return true;
}

namespace internal {

namespace {
// Called after a connection to a scene changed.
void NoteStacks(FbxObject* src, FbxObject* dst) {
    if (FbxScene* scene = FbxCast<FbxScene>(dst))
        if (FbxCast<FbxAnimStack>(src)) {
            scene->StacksChanged();
        }
}

// Erases the one occurrence of `item`, searching from the back (objects are
// mostly unlinked in the reverse order of linking).
template <class T>
void EraseOne(std::vector<T>& list, const T& item) {
    auto it = std::find(list.rbegin(), list.rend(), item);
    if (it != list.rend()) list.erase(std::next(it).base());
}

// Brings the kept source lists up to date after `src` was linked into (or
// unlinked from) `record`.
void NoteSources(FbxObject* src, PropertyRecord* record, bool linked) {
    // Runs after the link lists of both ends have been changed, because it reads the destinations
    // of `src` in their new state.
    ManagerStore& store = src->GetFbxManager()->Store();
    auto& kept = store.sourceLists;
    if (kept.empty()) return;
    FbxAnimCurveNode* curveNode = FbxCast<FbxAnimCurveNode>(src);
    // The counter spares the walk over the destinations as long as no record has a curve node map.
    if (curveNode && store.curveNodeMaps > 0) {
        // The curve node's destinations changed: so did what the records it
        // is a source of know of it.
        for (const auto& link : src->GetCore()->dsts) {
            // The record being changed is dealt with further down, where a new link can extend its
            // map instead of discarding it.
            if (link.second == record) continue;
            // Uses find and not operator[], which would add empty entries for records nobody has
            // asked about.
            auto other = kept.find(link.second);
            if (other != kept.end()) store.DropCurveNodes(other->second);
        }
    }
    auto it = kept.find(record);
    if (it == kept.end()) return;
    SourceLists& lists = it->second;
    for (auto& entry : lists.byClass) {
        // One source can belong to several lists, for instance that of its own class and that of a
        // parent class.
        if (!src->GetClassId().Is(entry.first)) continue;
        // Connect appends to srcs, so appending here keeps each list in the order of srcs, which
        // GetSrcObject indexes rely on.
        if (linked)
            entry.second.push_back(src);
        else
            EraseOne(entry.second, src);
    }
    if (!curveNode || !lists.haveCurveNodes) return;
    if (linked) {
        // Linked last: it comes after every curve node known so far.
        for (const auto& link : src->GetCore()->dsts) lists.curveNodes.emplace(link.first, curveNode);
    } else {
        // The map holds just the first curve node for each destination. Once that one is gone a
        // later one may have to take its place, so the map is rebuilt from srcs on the next
        // request.
        store.DropCurveNodes(lists);
    }
}
}  // namespace

// Filters the sources of a record by class, once per class; NoteSources then keeps the list
// current. The result is a reference to that live list and not a snapshot, so linking or unlinking
// while walking it changes it underfoot.
const std::vector<FbxObject*>& ManagerStore::SourcesOf(const PropertyRecord* record, const FbxClassId& cls) {
    SourceLists& lists = sourceLists[record];
    for (auto& entry : lists.byClass)
        if (entry.first == cls) return entry.second;
    // Stored even if it stays empty, so a class with no sources is not searched for again.
    lists.byClass.emplace_back(cls, std::vector<FbxObject*>());
    std::vector<FbxObject*>& list = lists.byClass.back().second;
    for (FbxObject* o : record->srcs)
        if (o->GetClassId().Is(cls)) list.push_back(o);
    return list;
}

// Answers "which curve node of this record also feeds `to`" from a map of all destinations of the
// record's curve nodes. Where two share a destination, emplace keeps the one that comes first in
// srcs, the same one the scan in FbxProperty::GetCurveNode returns.
FbxAnimCurveNode* ManagerStore::CurveNodeOf(const PropertyRecord* record, const FbxObject* to) {
    SourceLists& lists = sourceLists[record];
    if (!lists.haveCurveNodes) {
        for (FbxObject* o : record->srcs)
            if (FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(o))
                for (const auto& link : cn->GetCore()->dsts) lists.curveNodes.emplace(link.first, cn);
        // A flag is needed because an empty map is also a valid result for a record without curve
        // nodes.
        lists.haveCurveNodes = true;
        ++curveNodeMaps;
    }
    auto it = lists.curveNodes.find(to);
    return it == lists.curveNodes.end() ? nullptr : it->second;
}

// Each link is held twice, among the sources of the destination record and
// among the destinations of the source object, and at most once: the
// shorter list tells whether it exists (a scene or a layer has many
// sources, each of them few destinations).
void Connect(FbxObject* src, FbxObject* dst, PropertyRecord* dstRecord) {
    auto& s = dstRecord->srcs;
    auto& d = src->GetCore()->dsts;
    // Quick exit for linking the same source twice in a row.
    if (!s.empty() && s.back() == src) return;
    // A new object with no destinations joining a scene of 10,000 sources is settled by searching
    // its empty list, not the 10,000 entries.
    bool linked = s.size() <= d.size() ? std::find(s.begin(), s.end(), src) != s.end()
                                       : std::find(d.begin(), d.end(), std::make_pair(dst, dstRecord)) != d.end();
    if (linked) return;
    s.push_back(src);
    d.emplace_back(dst, dstRecord);
    NoteStacks(src, dst);
    NoteSources(src, dstRecord, true);
}

void Disconnect(FbxObject* src, FbxObject* dst, PropertyRecord* dstRecord) {
    // Both halves of the link go before the kept lists are told. If the link does not exist,
    // neither erase changes anything.
    dstRecord->srcs.EraseLast(src);
    EraseOne(src->GetCore()->dsts, std::make_pair(dst, dstRecord));
    NoteSources(src, dstRecord, false);
    if (FbxScene* scene = FbxCast<FbxScene>(dst))
        if (FbxCast<FbxAnimStack>(src)) {
            scene->StacksChanged();
            // Keeps the scene from holding a pointer to a stack it no longer contains. Destroy
            // depends on this, since it disconnects a stack just before deleting it.
            if (scene->GetCurrentAnimationStack() == src) scene->SetCurrentAnimationStack(nullptr);
        }
}

namespace {
// How many entries of `num` a value of this type uses. Single values fall under the default.
int CountOf(EFbxType t) {
    switch (t) {
        case eFbxDouble2: return 2;
        case eFbxDouble3: return 3;
        case eFbxDouble4:
        case eFbxDouble4x4: return 4;
        default: return 1;
    }
}
// The 64-bit integer and time types are left out on purpose: callers test for them separately and
// read them through LongLong().
bool IsNumeric(EFbxType t) {
    switch (t) {
        case eFbxChar:
        case eFbxUChar:
        case eFbxShort:
        case eFbxUShort:
        case eFbxUInt:
        case eFbxHalfFloat:
        case eFbxBool:
        case eFbxInt:
        case eFbxFloat:
        case eFbxDouble:
        case eFbxDouble2:
        case eFbxDouble3:
        case eFbxDouble4:
        case eFbxEnum:
        case eFbxDistance: return true;
        default: return false;
    }
}
}  // namespace

// Converts with truncation toward zero, so -2.7 gives -2. NaN gives 0 and values out of range stop
// at the nearest limit, because casting those directly is undefined.
FbxLongLong ToLongLong(double value) {
    if (!(value == value)) return 0;
    // The literal has no exact double and rounds up to 2^63, so >= also catches the first value
    // that no longer fits.
    if (value >= 9223372036854775807.0) return std::numeric_limits<FbxLongLong>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<FbxLongLong>::min();
    return static_cast<FbxLongLong>(value);
}

// Converts the stored value to the requested type and returns false, leaving `out` untouched, if
// there is no conversion. Strings and numbers are never turned into each other.
bool ReadValue(const PropertyRecord& r, void* out, EFbxType type) {
    if (!out) return false;
    // These types are read as integers because a double is exact just up to 2^53: 9007199254740993
    // would come back as 9007199254740992.
    bool srcInt64 = r.type == eFbxLongLong || r.type == eFbxULongLong || r.type == eFbxTime;
    double first = srcInt64 ? static_cast<double>(r.LongLong()) : r.num[0];
    if (!IsNumeric(r.type) && !srcInt64 && type != eFbxString) return false;
    switch (type) {
        case eFbxBool: *static_cast<bool*>(out) = first != 0.0; return true;
        // The value becomes a 64-bit integer first and is then clamped to the range of int, so 3e9
        // reads as 2147483647 and NaN as 0.
        case eFbxInt:
        case eFbxEnum:
        case eFbxUInt:
            *static_cast<int*>(out) = static_cast<int>(
                std::max<FbxLongLong>(std::numeric_limits<int>::min(),
                                      std::min<FbxLongLong>(std::numeric_limits<int>::max(), ToLongLong(first))));
            return true;
        case eFbxFloat: *static_cast<float*>(out) = static_cast<float>(first); return true;
        case eFbxDouble:
        case eFbxDistance: *static_cast<double*>(out) = first; return true;
        case eFbxDouble2:
        case eFbxDouble3:
        case eFbxDouble4: {
            int n = CountOf(type);
            double* d = static_cast<double*>(out);
            int have = CountOf(r.type);
            // A single value fills every component and missing components of a vector become 0: a
            // double 2 read as eFbxDouble3 gives (2, 2, 2), while (1, 2) read as eFbxDouble4 gives
            // (1, 2, 0, 0).
            for (int i = 0; i < n; ++i) d[i] = i < have ? r.num[i] : (have == 1 ? first : 0.0);
            return true;
        }
        case eFbxLongLong:
        case eFbxULongLong: *static_cast<FbxLongLong*>(out) = srcInt64 ? r.LongLong() : ToLongLong(first); return true;
        case eFbxTime: static_cast<FbxTime*>(out)->Set(srcInt64 ? r.LongLong() : ToLongLong(first)); return true;
        case eFbxString:
            if (r.type != eFbxString) return false;
            *static_cast<FbxString*>(out) = FbxString(static_cast<const std::string&>(r.str));
            return true;
        default: return false;
    }
}

namespace {
std::atomic<uint64_t> gChanges{1};
}  // namespace

// Relaxed order is enough for a plain count, but it means that seeing a new count does not order
// access to the changed values between threads.
uint64_t ChangeCount() { return gChanges.load(std::memory_order_relaxed); }
void NoteChange() { gChanges.fetch_add(1, std::memory_order_relaxed); }

// Unpacks the input into the scratch record `v` according to `type`, then converts from there into
// the type of `r`. This way each input type and each stored type is handled once instead of in
// every combination.
bool WriteValue(PropertyRecord& r, const void* in, EFbxType type) {
    if (!in) return false;
    // Counted before the types are checked, so a refused write moves the count as well.
    NoteChange();
    PropertyRecord v;
    switch (type) {
        case eFbxBool: v.num[0] = *static_cast<const bool*>(in) ? 1.0 : 0.0; break;
        case eFbxInt:
        case eFbxEnum:
        case eFbxUInt: v.num[0] = *static_cast<const int*>(in); break;
        case eFbxFloat: v.num[0] = *static_cast<const float*>(in); break;
        case eFbxDouble:
        case eFbxDistance: v.num[0] = *static_cast<const double*>(in); break;
        case eFbxDouble2:
        case eFbxDouble3:
        case eFbxDouble4:
            for (int i = 0; i < CountOf(type); ++i) v.num[i] = static_cast<const double*>(in)[i];
            break;
        case eFbxLongLong:
        case eFbxULongLong:
            v.SetLongLong(*static_cast<const FbxLongLong*>(in));
            // The double copy lets the conversions below, which work on num, accept 64-bit input.
            v.num[0] = static_cast<double>(v.LongLong());
            break;
        case eFbxTime:
            v.SetLongLong(static_cast<const FbxTime*>(in)->Get());
            v.num[0] = static_cast<double>(v.LongLong());
            break;
        case eFbxString: v.str = static_cast<const FbxString*>(in)->Str(); break;
        default: return false;
    }
    v.type = type;
    // The first write fixes the type of a record that has none; later writes convert to it.
    if (r.type == eFbxUndefined) r.type = type;
    // Keep the record's own type; convert the value into it.
    bool dstInt64 = r.type == eFbxLongLong || r.type == eFbxULongLong || r.type == eFbxTime;
    if (r.type == eFbxString) {
        if (type != eFbxString) return false;
        r.str = v.str;
        return true;
    }
    if (type == eFbxString) return false;
    if (dstInt64) {
        // From one 64-bit type to another the integer is copied exactly. Anything else comes from
        // the double and is truncated and limited by ToLongLong.
        r.SetLongLong((type == eFbxLongLong || type == eFbxULongLong || type == eFbxTime) ? v.LongLong()
                                                                                          : ToLongLong(v.num[0]));
        // num[0] has to follow the integer, since ReadValue takes vector components from num even
        // for 64-bit records.
        r.num[0] = static_cast<double>(r.LongLong());
        return true;
    }
    int n = CountOf(r.type), have = CountOf(type);
    // Same rule as in ReadValue: a single 5 written to an eFbxDouble3 record stores (5, 5, 5), and
    // a vector written to a single value keeps its first component.
    for (int i = 0; i < n; ++i) r.num[i] = i < have ? v.num[i] : (have == 1 ? v.num[0] : 0.0);
    // Writing 2.7 stores 2 in an eFbxInt record and 1 in an eFbxBool record.
    if (r.type == eFbxInt || r.type == eFbxEnum || r.type == eFbxBool) {
        double x = r.num[0];
        r.num[0] = r.type == eFbxBool ? (x != 0.0 ? 1.0 : 0.0) : static_cast<double>(ToLongLong(x));
    }
    return true;
}

// If the property cannot be read as numbers, the result is simply a default-constructed
// FbxDouble3.
FbxDouble3 GetDouble3(const FbxProperty& p) {
    FbxDouble3 v;
    p.Get(&v, eFbxDouble3);
    return v;
}

void SetDouble3(FbxProperty p, const FbxDouble3& v) { p.Set(&v, eFbxDouble3); }

}  // namespace internal

// Property handles -------------------------------------------------------------

FbxString FbxProperty::GetName() const { return mRecord ? FbxString(mRecord->Name()) : FbxString(); }

EFbxType FbxProperty::GetPropertyDataType() const { return mRecord ? mRecord->type : eFbxUndefined; }

bool FbxProperty::Get(void* value, EFbxType type) const {
    return mRecord && internal::ReadValue(*mRecord, value, type);
}

bool FbxProperty::Set(const void* value, EFbxType type) {
    return mRecord && internal::WriteValue(*mRecord, value, type);
}

int FbxProperty::GetSrcObjectCount(const FbxCriteria& criteria) const {
    if (!mRecord) return 0;
    if (!criteria.HasClass()) return static_cast<int>(mRecord->srcs.size());
    // Long source lists are answered from the store's lists by class, so a loop over count and
    // index does not rescan all sources at every step. The store is reached through mObject, so a
    // handle without one uses the scan.
    if (mObject && mRecord->srcs.size() > internal::kListedSources)
        return static_cast<int>(mObject->GetFbxManager()->Store().SourcesOf(mRecord, criteria.GetClassId()).size());
    int n = 0;
    for (FbxObject* o : mRecord->srcs)
        if (o->GetClassId().Is(criteria.GetClassId())) ++n;
    return n;
}

FbxObject* FbxProperty::GetSrcObject(const FbxCriteria& criteria, int index) const {
    if (!mRecord || index < 0) return nullptr;
    if (!criteria.HasClass())
        return static_cast<size_t>(index) < mRecord->srcs.size() ? mRecord->srcs[static_cast<size_t>(index)] : nullptr;
    if (mObject && mRecord->srcs.size() > internal::kListedSources) {
        const auto& list = mObject->GetFbxManager()->Store().SourcesOf(mRecord, criteria.GetClassId());
        return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
    }
    // `index` counts matches and not positions, as && lowers it just for objects of the class.
    // With sources {mesh, curve node, curve node}, index 1 for FbxAnimCurveNode returns the last
    // one.
    for (FbxObject* o : mRecord->srcs)
        if ((!criteria.HasClass() || o->GetClassId().Is(criteria.GetClassId())) && index-- == 0) return o;
    return nullptr;
}

// Uses the first layer of the scene's current stack, so the answer changes with
// SetCurrentAnimationStack. Without a scene, stack or layer the result is null even if `create` is
// set.
FbxAnimCurveNode* FbxProperty::GetCurveNode(bool create) {
    if (!mObject) return nullptr;
    FbxScene* scene = mObject->GetScene();
    FbxAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
    FbxAnimLayer* layer = stack ? stack->GetMember(0) : nullptr;
    if (!layer) return nullptr;
    return GetCurveNode(layer, create);
}

// A curve node belongs to a property in one layer if it is linked to both: it is a source of the
// property's record and has the layer among its destinations.
FbxAnimCurveNode* FbxProperty::GetCurveNode(FbxAnimLayer* layer, bool create) {
    if (!mRecord || !layer) return nullptr;
    if (mObject && mRecord->srcs.size() > internal::kListedSources) {
        if (FbxAnimCurveNode* cn = mObject->GetFbxManager()->Store().CurveNodeOf(mRecord, layer)) return cn;
    } else {
        for (FbxObject* o : mRecord->srcs) {
            FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(o);
            if (!cn) continue;
            for (auto& d : cn->GetCore()->dsts)
                if (d.first == layer) return cn;
        }
    }
    if (!create) return nullptr;
    FbxAnimCurveNode* cn = FbxAnimCurveNode::Create(layer, mRecord->Name().c_str());
    // Create links the node to the scene alone, so the layer link is made here. It comes before
    // the link to the property so that NoteSources already sees the layer among the destinations
    // and can add it to a kept map; in the reverse order that map would be dropped.
    layer->ConnectSrcObject(cn);
    // The zeros remain as channel values if the property cannot be read as numbers.
    double v[4] = {0, 0, 0, 0};
    internal::ReadValue(*mRecord, v, eFbxDouble4);
    int n = mRecord->type == eFbxDouble3 ? 3 : mRecord->type == eFbxDouble4 ? 4 : mRecord->type == eFbxDouble2 ? 2 : 1;
    static const char* const kNames[4] = {"X", "Y", "Z", "W"};
    // An eFbxDouble3 of (1, 2, 3) gets channels X=1, Y=2 and Z=3, whereas a single value gets one
    // channel named after the property.
    for (int i = 0; i < n; ++i) cn->AddChannel(n == 1 ? mRecord->Name().c_str() : kNames[i], v[i]);
    internal::Connect(cn, mObject, mRecord);
    return cn;
}

// Works on the first channel alone; the overload below picks a channel by name. A curve is made if
// that channel has none and `create` is set.
FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, bool create) {
    if (!mRecord) return nullptr;
    FbxAnimCurveNode* cn = GetCurveNode(layer, create);
    if (!cn || cn->GetChannelsCount() == 0) return nullptr;
    FbxAnimCurve* c = cn->GetCurve(0);
    if (!c && create) {
        c = FbxAnimCurve::Create(layer, "");
        cn->ConnectToChannel(c, 0);
    }
    return c;
}

FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* curveNodeName, const char* channel, bool create) {
    if (!mRecord) return nullptr;
    FbxAnimCurveNode* cn = GetCurveNode(layer, create);
    if (!cn) return nullptr;
    // The name may be that of the property or that of the curve node; null accepts either.
    if (curveNodeName && mRecord->Name() != curveNodeName && std::strcmp(cn->GetName(), curveNodeName) != 0)
        return nullptr;
    // Without a channel name the first channel is meant. An unknown name ends in null, as channels
    // are not added here even with `create`.
    int idx = channel ? cn->GetChannelIndex(channel) : 0;
    if (idx < 0) return nullptr;
    FbxAnimCurve* c = cn->GetCurve(static_cast<unsigned>(idx));
    if (!c && create) {
        c = FbxAnimCurve::Create(layer, "");
        cn->ConnectToChannel(c, static_cast<unsigned>(idx));
    }
    return c;
}

// Manager -----------------------------------------------------------------------

FbxManager* FbxManager::Create() { return new FbxManager(); }

FbxManager::FbxManager() : mStore(new internal::ManagerStore) {}

// Objects go before the store because their cores come from it. The loop walks mObjects itself, so
// no destructor may call DestroyObject, which erases from that list.
FbxManager::~FbxManager() {
    for (FbxObject* o : mObjects) delete o;
    delete mStore;
}

void FbxManager::Destroy() { delete this; }

const char* FbxManager::GetVersion(bool full) {
    return full ? "1.0.0 (Kestrune FBX layer: FBX 7.1 to 7.7 reader; DAE, 3DS, OBJ and DXF through Assimp)" : "1.0.0";
}

void FbxManager::GetFileFormatVersion(int& major, int& minor, int& revision) {
    major = 7;
    minor = 7;
    revision = 0;
}

// Loads nothing and reports success, so callers that check the result carry on.
bool FbxManager::LoadPluginsDirectory(const char*, const char*) { return true; }

void FbxManager::RegisterObject(FbxObject* object) { mObjects.push_back(object); }

// Searches from the back, where recently created objects are. An object that is not registered
// here is left alone and not deleted.
void FbxManager::DestroyObject(FbxObject* object) {
    auto it = std::find(mObjects.rbegin(), mObjects.rend(), object);
    if (it == mObjects.rend()) return;
    mObjects.erase(std::next(it).base());
    // Cleared so that the manager does not keep a pointer to the deleted settings.
    if (object == mIOSettings) mIOSettings = nullptr;
    delete object;
}

// Settings ------------------------------------------------------------------------

FbxIOSettings::FbxIOSettings(FbxManager* manager, const char* name) : FbxObject(manager, name) {}

// Setting a path again replaces its value; a null path is ignored. Strings have a map of their
// own, so the same path can hold one value of each kind.
void FbxIOSettings::SetBoolProp(const char* path, bool value) {
    if (path) mBools[path] = value;
}
void FbxIOSettings::SetStringProp(const char* path, const FbxString& value) {
    if (path) mStrings[path] = value.Str();
}

}  // namespace fbxsdk
