// Scene objects from the Objects, Connections, Definitions and
// GlobalSettings sections of an FBX file.
#include <algorithm>
#include <cctype>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "fbxbuild.h"

namespace fbxsdk {
namespace internal {

namespace {

// "Model::Cube" (ASCII) or "Cube\x00\x01Model" (binary) -> "Cube".
std::string ObjectName(std::string_view s) {
    // The separator's length is given because it starts with a NUL byte, which would end a plain C
    // string. It is looked for before "::", so a binary name that itself holds "::" keeps it
    // whole.
    size_t sep = s.find(std::string_view("\x00\x01", 2));
    if (sep != std::string_view::npos) return std::string(s.substr(0, sep));
    // The cut is at the first "::" only: "Model::A::B" gives "A::B".
    size_t colons = s.find("::");
    if (colons != std::string_view::npos) return std::string(s.substr(colons + 2));
    return std::string(s);
}

// Builds one scene from one document. The object readers fill mObjects by id, the connection
// reader looks both ends up there, and the scratch members carry decoded arrays from one curve to
// the next.
class Builder {
public:
    Builder(const FbxDocumentTree& doc, FbxScene* scene, std::string& error)
        : mDoc(doc), mScene(scene), mError(error) {}

    // The order of the sections matters: templates must be known before objects apply them, all
    // objects must exist before a connection names them by id, and only after the connections is
    // it known which limb models still lack an attribute. A failed object stops the build at once,
    // and the objects made before it stay in the scene.
    bool Build(const std::function<void(float)>& progress) {
        mScene->Clear();
        const FbxElement& root = mDoc.Root();
        if (const FbxElement* defs = mDoc.Child(root, "Definitions")) ReadDefinitions(*defs);
        ReadGlobalSettings();
        if (progress) progress(10.0f);
        if (const FbxElement* objects = mDoc.Child(root, "Objects")) {
            size_t count = 0;
            for (const FbxElement* e = mDoc.FirstChild(*objects); e; e = mDoc.Next(*e)) ++count;
            mObjects.reserve(count);
            for (const FbxElement* e = mDoc.FirstChild(*objects); e; e = mDoc.Next(*e))
                if (!ReadObject(*e)) return false;
        }
        if (progress) progress(70.0f);
        if (const FbxElement* conns = mDoc.Child(root, "Connections")) {
            for (const FbxElement* e = mDoc.FirstChild(*conns); e; e = mDoc.Next(*e))
                if (e->name == "C" || e->name == "Connect") ReadConnection(*e);
        }
        AddMissingSkeletons();
        if (progress) progress(100.0f);
        return true;
    }

private:
    // A missing value and a value of another type both give an empty view, so callers cannot tell
    // them apart.
    std::string_view Str(const FbxElement& e, uint32_t i) const {
        const FbxValue* v = mDoc.Value(e, i);
        return v && v->type == 'S' ? v->Str() : std::string_view();
    }

    // One "P" entry, read without allocating.
    struct PValue {
        // The name and text are views, so a PValue must be used up or copied while the document is
        // there.
        std::string_view name;
        EFbxType type = eFbxUndefined;
        double num[4] = {0, 0, 0, 0};
        int64_t ll = 0;
        std::string_view str;
    };

    // Compares without regard to ASCII case, but only `a` is lowered: `b` must be written in lower
    // case.
    static bool Is(std::string_view a, const char* b) {
        size_t n = std::char_traits<char>::length(b);
        if (a.size() != n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
        return true;
    }

    // False when the entry carries no value.
    bool ReadP(const FbxElement& p, PValue& r) const {
        // An entry holds its name at 0, its type at 1 and its values from 4 on. On false, `r` may
        // be partly filled and is not to be used.
        if (p.valueCount < 4) return false;
        r.name = Str(p, 0);
        std::string_view type = Str(p, 1);
        if (Is(type, "compound")) return false;
        const FbxValue* first = mDoc.Value(p, 4);
        // An entry of a text type without a value is an empty string, which still replaces a
        // default. For other types there is nothing to store.
        if (!first) {
            if (Is(type, "kstring") || Is(type, "datetime") || Is(type, "blob")) {
                r.type = eFbxString;
                return true;
            }
            return false;
        }
        // The stored value decides before the declared type: text under an "int" entry is still
        // read as a string.
        if (first->type == 'S') {
            r.type = eFbxString;
            r.str = first->Str();
            return true;
        }
        // At most four numbers are kept. Values that are not numbers are skipped without leaving a
        // gap, so `n` counts the filled places.
        size_t n = 0;
        for (uint32_t i = 4; i < p.valueCount && n < 4; ++i) {
            const FbxValue* v = mDoc.Value(p, i);
            if (v->IsNumber()) r.num[n++] = v->AsDouble();
        }
        if (Is(type, "bool") || Is(type, "visibility") || Is(type, "visibility inheritance")) {
            r.type = eFbxBool;
            r.num[0] = r.num[0] != 0.0 ? 1.0 : 0.0;
        } else if (Is(type, "int") || Is(type, "integer")) {
            r.type = eFbxInt;
        } else if (Is(type, "enum")) {
            r.type = eFbxEnum;
        } else if (Is(type, "ktime") || Is(type, "ulonglong") || Is(type, "longlong")) {
            r.type = Is(type, "ktime") ? eFbxTime : eFbxLongLong;
            // Kept as an integer beside the double, which is exact only up to 2^53.
            r.ll = first->AsInt();
            r.num[0] = static_cast<double>(r.ll);
        } else {
            // For other type names the count of numbers picks the type: a "Lcl Translation" entry
            // with three numbers becomes eFbxDouble3, a "Number" with one becomes eFbxDouble.
            if (n == 0) return false;
            r.type = n == 1 ? eFbxDouble : n == 2 ? eFbxDouble2 : n == 3 ? eFbxDouble3 : eFbxDouble4;
        }
        return true;
    }

    // A record without a type takes over the type and value of `src` as they are. One that has a
    // type keeps it, and WriteValue is handed the value together with the type it is passed in.
    static void CopyInto(PropertyRecord& dst, const PropertyRecord& src) {
        if (dst.type == eFbxUndefined) {
            dst.type = src.type;
            std::copy(src.num, src.num + 4, dst.num);
            dst.str = src.str;
            return;
        }
        // Convert into the type the object declares.
        switch (src.type) {
            case eFbxString: {
                FbxString s(static_cast<const std::string&>(src.str));
                WriteValue(dst, &s, eFbxString);
                break;
            }
            // Passed on as a 64-bit integer, not through num[0], so that large values do not lose
            // their low digits.
            case eFbxTime:
            case eFbxLongLong: {
                const FbxLongLong ll = src.LongLong();
                WriteValue(dst, &ll, eFbxLongLong);
                break;
            }
            // These types all hold their one value in num[0] as a double, so one call serves the
            // four.
            case eFbxBool:
            case eFbxInt:
            case eFbxEnum:
            case eFbxDouble: WriteValue(dst, &src.num[0], eFbxDouble); break;
            default: WriteValue(dst, src.num, src.type); break;
        }
    }

    // Wraps the entry in a temporary record so that object values go through the same conversion
    // as template values in CopyInto.
    static void StoreInto(PropertyRecord& dst, const PValue& v) {
        PropertyRecord src;
        src.type = v.type;
        std::copy(v.num, v.num + 4, src.num);
        if (v.type == eFbxTime || v.type == eFbxLongLong) src.SetLongLong(v.ll);
        src.str = v.str;
        CopyInto(dst, src);
    }

    // The name is interned in the manager's store, since the record goes into a template that
    // stays after this builder is gone.
    PropertyRecord ToRecord(const PValue& v) const {
        PropertyRecord r;
        r.name = mScene->GetFbxManager()->Store().Intern(v.name);
        r.type = v.type;
        std::copy(v.num, v.num + 4, r.num);
        if (v.type == eFbxTime || v.type == eFbxLongLong) r.SetLongLong(v.ll);
        r.str = v.str;
        return r;
    }

    void ReadDefinitions(const FbxElement& defs) {
        ManagerStore& store = mScene->GetFbxManager()->Store();
        for (const FbxElement* type = mDoc.FirstChild(defs); type; type = mDoc.Next(*type)) {
            if (type->name != "ObjectType") continue;
            for (const FbxElement* t = mDoc.FirstChild(*type); t; t = mDoc.Next(*t)) {
                if (t->name != "PropertyTemplate") continue;
                // The template's class name, such as "FbxMesh". ApplyProperties finds it by the
                // name of an object's class id, so the two must be spelled alike.
                std::string cls(Str(*t, 0));
                const FbxElement* props = mDoc.Child(*t, "Properties70");
                if (!props || cls.empty()) continue;
                auto templ = std::make_unique<PropertyTemplate>();
                for (const FbxElement* p = mDoc.FirstChild(*props); p; p = mDoc.Next(*p)) {
                    PValue r;
                    if (p->name == "P" && ReadP(*p, r)) templ->Add(ToRecord(r));
                }
                // The pointer is taken before the move and stays good after it, because moving a
                // unique_ptr does not move what it owns. When a class has several templates the
                // last one is used, while the store keeps them all.
                mTemplates[cls] = templ.get();
                store.templates.push_back(std::move(templ));
            }
        }
    }

    // Applies the class template, then the object's own Properties70.
    void ApplyProperties(FbxObject* o, const FbxElement* e) {
        ObjectCore* core = o->GetCore();
        auto it = mTemplates.find(o->GetClassId().GetName());
        if (it != mTemplates.end()) {
            core->templ = it->second;
            // Objects of one class declare the same properties in the same
            // order: look the template values up once per class.
            std::vector<const PropertyRecord*>& slots = mTemplateSlots[it->second];
            // Slot i belongs to property i of the object and is null where the template has no
            // such property. A different number of properties means the slots do not fit this
            // object, so they are looked up again.
            if (slots.size() != core->props.size()) {
                slots.clear();
                for (PropertyRecord* r : core->props) slots.push_back(it->second->Find(r->Name()));
            }
            for (size_t i = 0; i < slots.size(); ++i)
                if (slots[i]) CopyInto(*core->props[i], *slots[i]);
        }
        if (!e) return;
        const FbxElement* props = mDoc.Child(*e, "Properties70");
        if (!props) return;
        for (const FbxElement* p = mDoc.FirstChild(*props); p; p = mDoc.Next(*p)) {
            if (p->name != "P") continue;
            PValue r;
            if (!ReadP(*p, r)) continue;
            // The object's own entries come after the template's values and so win over them. A
            // name the object does not have yet, such as a user property, gets a new record.
            PropertyRecord* own = core->FindOwn(r.name, true);
            if (!own) own = NewRecord(o, std::string(r.name));
            StoreInto(*own, r);
        }
    }

    void ReadGlobalSettings() {
        const FbxElement* gs = mDoc.Child(mDoc.Root(), "GlobalSettings");
        // Used where the section or an entry is missing. The places follow kAxisNames and the
        // arguments of SetFromFileAxes: up axis 1 with sign 1, front axis 2 with sign 1, coord
        // axis 0 with sign 1.
        int axes[6] = {1, 1, 2, 1, 0, 1};
        double unit = 1.0;
        const FbxElement* props = gs ? mDoc.Child(*gs, "Properties70") : nullptr;
        if (props) {
            static const char* const kAxisNames[6] = {"UpAxis",        "UpAxisSign", "FrontAxis",
                                                      "FrontAxisSign", "CoordAxis",  "CoordAxisSign"};
            for (const FbxElement* p = mDoc.FirstChild(*props); p; p = mDoc.Next(*p)) {
                PValue r;
                // Text entries leave num at zero and would be mistaken for axis 0. In the clamp
                // below a NaN comes out as 3, since std::min keeps its first argument when the
                // comparison is false, so the conversion to int is always defined.
                if (p->name != "P" || !ReadP(*p, r) || r.type == eFbxString) continue;
                // Clamped before the conversion: beyond 3 an axis is as invalid as 3 and a sign keeps its sign.
                for (int i = 0; i < 6; ++i)
                    if (r.name == kAxisNames[i]) axes[i] = static_cast<int>(std::max(-3.0, std::min(3.0, r.num[0])));
                if (r.name == "UnitScaleFactor") unit = r.num[0];
            }
        }
        FbxGlobalSettings& settings = mScene->GetGlobalSettings();
        FbxAxisSystem axis;
        // Six values that do not make an axis system leave the scene's present one in place.
        if (axis.SetFromFileAxes(axes[0], axes[1], axes[2], axes[3], axes[4], axes[5])) settings.SetAxisSystem(axis);
        // Written as !(unit > 0.0) so that a NaN is caught along with zero and negative numbers.
        if (!(unit > 0.0) || unit > 1e12) unit = 1.0;
        settings.SetSystemUnit(FbxSystemUnit(unit));
    }

    // False only when a mesh or curve has an array that cannot be used, which ends the build.
    // Kinds not handled here make no object and get no entry in mObjects, so connections that name
    // them are dropped later.
    bool ReadObject(const FbxElement& e) {
        const FbxValue* idv = mDoc.Value(e, 0);
        if (!idv || !idv->IsNumber()) return true;  // not an object record
        int64_t id = idv->AsInt();
        std::string name = ObjectName(Str(e, 1));
        std::string_view sub = Str(e, 2);
        FbxObject* o = nullptr;
        if (e.name == "Model") {
            FbxNode* node = FbxNode::Create(mScene, name.c_str());
            // Remembered with its subtype, because AddMissingSkeletons may have to make the
            // skeleton once the connections are read.
            if (sub == "LimbNode" || sub == "Root" || sub == "Limb") mLimbModels.emplace_back(node, std::string(sub));
            o = node;
        } else if (e.name == "NodeAttribute") {
            if (sub == "Null") {
                o = FbxNull::Create(mScene, name.c_str());
            } else if (sub == "LimbNode" || sub == "Root" || sub == "Limb" || sub == "Effector") {
                FbxSkeleton* s = FbxSkeleton::Create(mScene, name.c_str());
                s->SetSkeletonType(SkeletonType(sub));
                o = s;
            } else if (sub == "Camera") {
                o = FbxCamera::Create(mScene, name.c_str());
            } else if (sub == "Light") {
                o = FbxLight::Create(mScene, name.c_str());
            } else {
                o = FbxNodeAttribute::Create(mScene, name.c_str());
            }
        } else if (e.name == "Geometry") {
            if (sub == "Mesh") {
                FbxMesh* mesh = FbxMesh::Create(mScene, name.c_str());
                if (!ReadMesh(e, mesh)) return false;
                o = mesh;
            } else if (sub != "Shape") {
                o = FbxGeometry::Create(mScene, name.c_str());
            }
        } else if (e.name == "Deformer") {
            if (sub == "BlendShape") {
                o = FbxBlendShape::Create(mScene, name.c_str());
            } else if (sub == "BlendShapeChannel") {
                FbxBlendShapeChannel* ch = FbxBlendShapeChannel::Create(mScene, name.c_str());
                // The weight is read here from a child element of its own, apart from the
                // Properties70 entries that ApplyProperties handles.
                if (const FbxElement* dp = mDoc.Child(e, "DeformPercent"))
                    if (const FbxValue* v = mDoc.Value(*dp, 0))
                        if (v->IsNumber()) ch->DeformPercent.Set(v->AsDouble());
                o = ch;
            }
        } else if (e.name == "AnimationStack") {
            o = FbxAnimStack::Create(mScene, name.c_str());
        } else if (e.name == "AnimationLayer") {
            o = FbxAnimLayer::Create(mScene, name.c_str());
        } else if (e.name == "AnimationCurveNode") {
            FbxAnimCurveNode* cn = FbxAnimCurveNode::Create(mScene, name.c_str());
            ReadCurveNodeChannels(e, cn);
            o = cn;
        } else if (e.name == "AnimationCurve") {
            FbxAnimCurve* c = FbxAnimCurve::Create(mScene, name.c_str());
            if (!ReadCurve(e, c, id)) return false;
            o = c;
        }
        if (!o) return true;
        // Curve nodes have already turned their "d|" entries into channels, and curves are filled
        // from their arrays, so neither takes templates or properties.
        if (!FbxCast<FbxAnimCurveNode>(o) && !FbxCast<FbxAnimCurve>(o)) ApplyProperties(o, &e);
        mObjects.emplace(id, o);  // a repeated ID keeps its first object
        return true;
    }

    static FbxSkeleton::EType SkeletonType(std::string_view sub) {
        if (sub == "LimbNode") return FbxSkeleton::eLimbNode;
        if (sub == "Limb") return FbxSkeleton::eLimb;
        if (sub == "Effector") return FbxSkeleton::eEffector;
        // "Root" and any subtype not named above.
        return FbxSkeleton::eRoot;
    }

    void ReadCurveNodeChannels(const FbxElement& e, FbxAnimCurveNode* cn) {
        const FbxElement* props = mDoc.Child(e, "Properties70");
        if (!props) return;
        for (const FbxElement* p = mDoc.FirstChild(*props); p; p = mDoc.Next(*p)) {
            PValue r;
            if (p->name != "P" || !ReadP(*p, r)) continue;
            // "d|X" with the value 2 adds a channel "X" whose value is 2. Entries without the
            // prefix are not channels.
            if (r.name.substr(0, 2) != "d|" || r.type == eFbxString) continue;
            cn->AddChannel(std::string(r.name.substr(2)).c_str(), r.num[0]);
        }
    }

    bool ReadMesh(const FbxElement& e, FbxMesh* mesh) {
        std::vector<double> v;
        if (const FbxElement* ve = mDoc.Child(e, "Vertices"))
            if (const FbxValue* val = mDoc.Value(*ve, 0))
                if (!mDoc.GetDoubles(*val, v))
                    return Fail("Mesh \"" + std::string(mesh->GetName()) + "\" has an invalid vertex array");
        // One or two numbers left over at the end are dropped: 10 numbers give 3 points. A mesh
        // without a Vertices element gets no points.
        std::vector<FbxVector4> points(v.size() / 3);
        for (size_t i = 0; i < points.size(); ++i) points[i] = FbxVector4(v[i * 3], v[i * 3 + 1], v[i * 3 + 2]);
        mesh->SetControlPoints(points);
        std::vector<int32_t> idx;
        if (const FbxElement* pe = mDoc.Child(e, "PolygonVertexIndex"))
            if (const FbxValue* val = mDoc.Value(*pe, 0))
                if (!mDoc.GetInts(*val, idx))
                    return Fail("Mesh \"" + std::string(mesh->GetName()) + "\" has an invalid polygon index array");
        std::vector<int> vertices, starts;
        vertices.reserve(idx.size());
        bool open = false;
        // A negative index closes its polygon and stands for its bitwise complement. The list 0,
        // 1, 2, -4, 0, 3, -2 gives the vertices 0, 1, 2, 3, 0, 3, 1 and the starts 0 and 4. A last
        // polygon without a closing index is kept as it is.
        for (int32_t i : idx) {
            if (!open) {
                starts.push_back(static_cast<int>(vertices.size()));
                open = true;
            }
            if (i < 0) {
                vertices.push_back(~i);
                open = false;
            } else {
                vertices.push_back(i);
            }
        }
        mesh->SetPolygons(std::move(vertices), std::move(starts));
        return true;
    }

    bool Fail(const std::string& what) {
        mError = what;
        return false;
    }

    // Decodes the arrays, spreads the attributes so that each key has its own flags and four
    // floats, puts the keys in time order and hands everything to the curve in one call. A curve
    // with neither times nor values passes the checks and has no keys.
    bool ReadCurve(const FbxElement& e, FbxAnimCurve* curve, int64_t id) {
        auto array = [&](const char* name) -> const FbxValue* {
            const FbxElement* c = mDoc.Child(e, name);
            return c ? mDoc.Value(*c, 0) : nullptr;
        };
        auto fail = [&](const std::string& what) { return Fail("Animation curve " + std::to_string(id) + what); };
        // Values become the curve's; the times are shared with the curve
        // read before when equal; the attribute arrays and the times as
        // read are scratch space reused from curve to curve.
        std::vector<float> values;
        const FbxValue* kv = array("KeyValueFloat");
        if (!kv) kv = array("KeyValueDouble");
        if (!ReadScratch(mScratchTimes, array("KeyTime"),
                         [&](const FbxValue& v, std::vector<int64_t>& out) { return mDoc.GetInt64s(v, out); }))
            return fail(" has an invalid KeyTime array");
        // A reference to the scratch array, so sorting the times further down changes what the
        // next curve may find there.
        std::vector<int64_t>& times = mScratchTimes.items;
        if (kv && !mDoc.GetFloats(*kv, values)) return fail(" has an invalid key value array");
        if (times.size() != values.size())
            return fail(" has " + std::to_string(times.size()) + " key times but " + std::to_string(values.size()) +
                        " key values");
        auto ints = [&](const FbxValue& v, std::vector<int32_t>& out) { return mDoc.GetInts(v, out); };
        if (!ReadScratch(mScratchFlags, array("KeyAttrFlags"), ints)) return fail(" has an invalid KeyAttrFlags array");
        if (!ReadScratch(mScratchData, array("KeyAttrDataFloat"),
                         [&](const FbxValue& v, std::vector<float>& out) { return mDoc.GetFloats(v, out, 0xC); }))
            return fail(" has an invalid KeyAttrDataFloat array");
        if (!ReadScratch(mScratchRefs, array("KeyAttrRefCount"), ints))
            return fail(" has an invalid KeyAttrRefCount array");
        const std::vector<int32_t>& flags = mScratchFlags.items;
        const std::vector<int32_t>& refs = mScratchRefs.items;
        const std::vector<float>& data = mScratchData.items;

        size_t n = times.size();
        std::vector<int>& keyFlags = mScratchKeyFlags;
        std::vector<float>& keyData = mScratchKeyData;
        // The common layout, copied whole instead of run by run. Floats beyond four per key are
        // cut off.
        bool onePerKey = flags.size() == n && refs.size() == n && data.size() >= n * 4 &&
                         std::all_of(refs.begin(), refs.end(), [](int32_t r) { return r == 1; });
        if (onePerKey) {
            // One attribute per key, as stored.
            keyFlags.assign(flags.begin(), flags.end());
            keyData.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n * 4));
        } else {
            // What the keys keep that no run reaches: linear interpolation and zero data.
            keyFlags.assign(n, FbxAnimCurveDef::eInterpolationLinear);
            keyData.assign(n * 4, 0.0f);
        }
        // Attribute runs: attribute a applies to the next refs[a] keys.
        size_t key = 0;
        // With flags {A, B} and counts {3, 2}, keys 0 to 2 get A and keys 3 and 4 get B. Runs
        // beyond the shorter of the two arrays are ignored.
        size_t runs = onePerKey ? 0 : std::min(flags.size(), refs.size());
        for (size_t a = 0; a < runs && key < n; ++a) {
            // Checked before the conversion to size_t, which would turn a negative count into a
            // huge one.
            if (refs[a] < 0) return fail(" has a negative KeyAttrRefCount");
            // Cut to the keys that remain, so a count too large cannot write past the per-key
            // arrays.
            size_t count = std::min(static_cast<size_t>(refs[a]), n - key);
            for (size_t k = 0; k < count; ++k, ++key) {
                keyFlags[key] = flags[a];
                for (size_t j = 0; j < 4; ++j) keyData[key * 4 + j] = a * 4 + j < data.size() ? data[a * 4 + j] : 0.0f;
            }
        }
        if (!std::is_sorted(times.begin(), times.end())) {
            // Times 30, 10, 20 give the order 1, 2, 0, which is then applied to times, values,
            // flags and the four floats of each key alike. The sort is stable, so keys of equal
            // time stay in file order.
            std::vector<size_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return times[a] < times[b]; });
            std::vector<int64_t> t2(n);
            std::vector<float> v2(n), d2(n * 4);
            std::vector<int> f2(n);
            for (size_t i = 0; i < n; ++i) {
                t2[i] = times[order[i]];
                v2[i] = values[order[i]];
                f2[i] = keyFlags[order[i]];
                std::copy(keyData.begin() + static_cast<std::ptrdiff_t>(order[i] * 4),
                          keyData.begin() + static_cast<std::ptrdiff_t>(order[i] * 4 + 4),
                          d2.begin() + static_cast<std::ptrdiff_t>(i * 4));
            }
            // This puts the sorted times into the scratch array. If its source were kept, the next
            // curve with the same stored times would reuse them, see nothing to sort, and leave
            // its values in the stored order against sorted times.
            times.swap(t2);
            mScratchTimes.source = nullptr;  // no longer the array as stored
            values.swap(v2);
            keyFlags.swap(f2);
            keyData.swap(d2);
        }
        // Compared by content, so curves with equal times share one vector. For different times a
        // new vector is made and the old one left alone, since earlier curves may still hold it.
        if (!mSharedTimes || *mSharedTimes != times)
            mSharedTimes = std::make_shared<const std::vector<FbxLongLong>>(times);
        curve->KeySetAll(mSharedTimes, std::move(values), keyFlags, keyData);
        return true;
    }

    // The top of the tree a node belongs to, with path halving (union-find).
    FbxNode* TreeOf(FbxNode* n) {
        // A node without an entry is the top of its own tree. Each step points an entry at the
        // node two links up: in a chain A, B, C, D a call for A makes A point to C, then goes on
        // to D, so later calls take fewer steps.
        auto it = mTree.find(n);
        if (it == mTree.end()) return n;
        FbxNode* top = n;
        while (true) {
            auto up = mTree.find(top);
            if (up == mTree.end()) break;
            auto upUp = mTree.find(up->second);
            if (upUp != mTree.end()) up->second = upUp->second;
            top = up->second;
        }
        return top;
    }

    FbxObject* Find(int64_t id) const {
        auto it = mObjects.find(id);
        return it == mObjects.end() ? nullptr : it->second;
    }

    void ReadConnection(const FbxElement& c) {
        std::string_view kind = Str(c, 0);
        const FbxValue* sv = mDoc.Value(c, 1);
        const FbxValue* dv = mDoc.Value(c, 2);
        // The source (the child) comes first and the destination (the parent) second. Id 0 as
        // destination means the scene's root node.
        if (!sv || !dv || !sv->IsNumber() || !dv->IsNumber()) return;
        FbxObject* src = Find(sv->AsInt());
        int64_t dstId = dv->AsInt();
        FbxObject* dst = dstId == 0 ? mScene->GetRootNode() : Find(dstId);
        // Drops links to ids that made no object, and links of an object to itself.
        if (!src || !dst || src == dst) return;
        if (kind == "OO") {
            FbxNode* srcNode = FbxCast<FbxNode>(src);
            FbxNode* dstNode = FbxCast<FbxNode>(dst);
            if (srcNode) {
                // A node takes its first parent; links that would close a loop are dropped.
                if (dstNode && !srcNode->GetParent() && TreeOf(srcNode) != TreeOf(dstNode)) {
                    // Kept in step with AppendChild so that the loop test stays true to the real
                    // tree. Once A is under B, a link of B under A finds B at the top of both and
                    // is dropped.
                    mTree[TreeOf(srcNode)] = TreeOf(dstNode);
                    dstNode->AppendChild(srcNode);
                }
                return;
            }
            if (FbxNodeAttribute* attr = FbxCast<FbxNodeAttribute>(src)) {
                // A node keeps the first attribute it is given, and the root node takes none. One
                // attribute may be set on several nodes.
                if (dstNode && dstNode != mScene->GetRootNode() && !dstNode->GetNodeAttribute())
                    dstNode->SetNodeAttribute(attr);
                return;
            }
            if (dstId == 0) return;
            // The links between the other objects, such as curve nodes to layers and layers to
            // stacks.
            dst->ConnectSrcObject(src);
        } else if (kind == "OP") {
            std::string_view prop = Str(c, 3);
            if (FbxAnimCurve* curve = FbxCast<FbxAnimCurve>(src)) {
                FbxAnimCurveNode* cn = FbxCast<FbxAnimCurveNode>(dst);
                if (!cn) return;
                // The channel may be written "d|X" or just "X". Both find the channel that
                // ReadCurveNodeChannels added as "X".
                std::string channel(prop.substr(0, 2) == "d|" ? prop.substr(2) : prop);
                int idx = cn->GetChannelIndex(channel.c_str());
                // A channel the curve node did not list is added with the value 0, so that its
                // curve is not lost.
                if (idx < 0) {
                    cn->AddChannel(channel.c_str(), 0.0);
                    idx = cn->GetChannelIndex(channel.c_str());
                }
                // A channel takes its first curve only.
                if (idx >= 0 && cn->GetCurveCount(static_cast<unsigned>(idx)) == 0)
                    cn->ConnectToChannel(curve, static_cast<unsigned>(idx));
                return;
            }
            if (dstId == 0) return;
            // The property is looked up by name on the destination, such as "Lcl Translation" on a
            // node driven by a curve node. A name it does not have drops the link.
            FbxProperty p = dst->FindProperty(std::string(prop).c_str());
            if (p.IsValid()) Connect(src, dst, p.GetRecord());
        }
    }

    void AddMissingSkeletons() {
        // Models that got an attribute from a connection keep it. The others get a skeleton with
        // the model's name and the type its subtype gives.
        for (auto& m : mLimbModels) {
            if (m.first->GetNodeAttribute()) continue;
            FbxSkeleton* s = FbxSkeleton::Create(mScene, m.first->GetName());
            s->SetSkeletonType(SkeletonType(m.second));
            m.first->SetNodeAttribute(s);
        }
    }

    const FbxDocumentTree& mDoc;
    FbxScene* mScene;
    std::string& mError;
    // The templates belong to the manager's store; these are only pointers to them.
    std::unordered_map<std::string, const PropertyTemplate*> mTemplates;
    // Filled by ReadObject and complete before the first connection is read.
    std::unordered_map<int64_t, FbxObject*> mObjects;
    std::unordered_map<const PropertyTemplate*, std::vector<const PropertyRecord*>> mTemplateSlots;
    std::vector<std::pair<FbxNode*, std::string>> mLimbModels;
    std::unordered_map<FbxNode*, FbxNode*> mTree;  // node -> a node higher up in its tree
    // An array as decoded, with the value it was decoded from. The curves
    // of a file mostly share their key times and key attributes: an array
    // stored with the same bytes as the one read before is not decoded again.
    template <class T>
    struct ScratchArray {
        std::vector<T> items;
        // Null when the items must not be reused: nothing read yet, a failed read, or items
        // changed since.
        const FbxValue* source = nullptr;
    };
    // Reads the array `v` (none when null: left empty) with `get`.
    template <class T, class Get>
    bool ReadScratch(ScratchArray<T>& scratch, const FbxValue* v, Get get) {
        if (v && scratch.source && mDoc.SameArray(*v, *scratch.source)) return true;
        // Cleared before decoding, so that a failed read does not leave half-filled items that
        // look valid.
        scratch.source = nullptr;
        scratch.items.clear();
        if (!v) return true;
        if (!get(*v, scratch.items)) return false;
        scratch.source = v;
        return true;
    }
    ScratchArray<int64_t> mScratchTimes;
    // The key times of the curve read last.
    std::shared_ptr<const std::vector<FbxLongLong>> mSharedTimes;
    ScratchArray<int32_t> mScratchFlags, mScratchRefs;
    ScratchArray<float> mScratchData;
    // Four floats per key. This and the flags below are assigned anew for every curve, so only
    // their memory carries over, not their contents.
    std::vector<float> mScratchKeyData;
    std::vector<int> mScratchKeyFlags;
};

}  // namespace

// The scene is emptied first, so its former contents are gone even when the build fails. `error`
// is written only on failure, and `progress` may be empty.
bool BuildSceneFromFbx(const FbxDocumentTree& doc, FbxScene* scene, std::string& error,
                       const std::function<void(float)>& progress) {
    Builder b(doc, scene, error);
    return b.Build(progress);
}

}  // namespace internal
}  // namespace fbxsdk
