// DAE, 3DS, OBJ and DXF files through Assimp, into the same scene objects
// as FBX files: node tree, Lcl values, meshes, cameras, lights, and one
// animation stack per animation with Euler X/Y/Z curves.
#include "assimpbridge.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "assimpinput.h"
#include "daewindows.h"
#include "internal.h"
#include "stackthread.h"
#include "transform.h"

namespace fbxsdk {
namespace internal {

namespace {

// Imports a model file with Assimp on a stack of chosen size and rebuilds the result as an FBX
// scene. A file is read first, either whole or, for DAE with long animations, in several windows
// of time whose keys are joined; the AssimpFile then owns the importer, its scene and any joined
// animations. BuildSceneFromAssimp takes that file and lets AssimpBuilder create the nodes first,
// because cameras, lights and animation channels find their node by name. The AssimpFile must stay
// alive until the build is done.
const double kRadToDeg = 180.0 / 3.14159265358979323846;

FbxAMatrix ToMatrix(const aiMatrix4x4& m) {
    FbxAMatrix r;
    // Each pointer is read as four floats, which relies on the members of a matrix row lying next
    // to each other. Translation, in a4, b4 and c4, ends up in row 3 of the result.
    const float* rows[4] = {&m.a1, &m.b1, &m.c1, &m.d1};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.Set(col, row, rows[row][col]);  // stored transposed
    return r;
}

// Splits the matrix into translation, Euler angles in degrees and scale. These three have no room
// for shear, so a matrix with shear is not reproduced exactly.
void SetLcl(FbxNode* node, const FbxAMatrix& m) {
    FbxVector4 t = m.GetT(), r = m.GetR(), s = m.GetS();
    node->LclTranslation.Set(FbxDouble3(t[0], t[1], t[2]));
    node->LclRotation.Set(FbxDouble3(r[0], r[1], r[2]));
    node->LclScaling.Set(FbxDouble3(s[0], s[1], s[2]));
}

// Builds one scene from borrowed Assimp data. mNodes and mMeshes fill up while the tree is walked
// and serve the later steps, so an object is meant for a single Build.
class AssimpBuilder {
public:
    AssimpBuilder(const aiScene* source, std::vector<const aiAnimation*> animations, FbxScene* scene)
        : mSource(source), mAnimations(std::move(animations)), mScene(scene) {}

    void Build() {
        // Whatever the scene held before is dropped, so settings must be made after this, as
        // BuildSceneFromAssimp does with the unit.
        mScene->Clear();
        FbxGlobalSettings& settings = mScene->GetGlobalSettings();
        settings.SetAxisSystem(FbxAxisSystem());  // Assimp gives Y up, right-handed
        const aiNode* root = mSource->mRootNode;
        // A root that carries nothing is merged with the scene's own root, which saves an extra
        // level. One that has a transform or meshes, or that a camera, light or channel names,
        // must stay a node of its own to hold them.
        bool rootIsPlain = root->mTransformation.IsIdentity() && root->mNumMeshes == 0 && !IsReferenced(root->mName);
        if (rootIsPlain) {
            mNodes.emplace(root->mName.C_Str(), mScene->GetRootNode());
            for (unsigned i = 0; i < root->mNumChildren; ++i) AddNode(root->mChildren[i], mScene->GetRootNode());
        } else {
            AddNode(root, mScene->GetRootNode());
        }
        // The nodes must exist by now. A node holds one attribute here, so a mesh wins over a
        // camera, and a camera over a light.
        for (unsigned i = 0; i < mSource->mNumCameras; ++i) AddCamera(mSource->mCameras[i]);
        for (unsigned i = 0; i < mSource->mNumLights; ++i) AddLight(mSource->mLights[i]);
        for (size_t i = 0; i < mAnimations.size(); ++i) AddAnimation(mAnimations[i], static_cast<unsigned>(i));
    }

private:
    // Looks through the animations handed to the builder, not those in the scene, since a file
    // read in windows has joined ones in their place.
    bool IsReferenced(const aiString& name) const {
        for (unsigned i = 0; i < mSource->mNumCameras; ++i)
            if (mSource->mCameras[i]->mName == name) return true;
        for (unsigned i = 0; i < mSource->mNumLights; ++i)
            if (mSource->mLights[i]->mName == name) return true;
        for (const aiAnimation* a : mAnimations)
            for (unsigned c = 0; c < a->mNumChannels; ++c)
                if (a->mChannels[c]->mNodeName == name) return true;
        return false;
    }

    FbxNode* Find(const aiString& name) const {
        auto it = mNodes.find(name.C_Str());
        return it == mNodes.end() ? nullptr : it->second;
    }

    // The tree below `top`, in pre-order, without recursion: its depth is
    // the file's.
    void AddNode(const aiNode* top, FbxNode* topParent) {
        // Each entry pairs a source node with the FBX node that will be its parent, which exists
        // before the entry is pushed.
        std::vector<std::pair<const aiNode*, FbxNode*>> pending{{top, topParent}};
        while (!pending.empty()) {
            const aiNode* source = pending.back().first;
            FbxNode* parent = pending.back().second;
            pending.pop_back();
            FbxNode* node = FbxNode::Create(mScene, source->mName.C_Str());
            SetLcl(node, ToMatrix(source->mTransformation));
            parent->AddChild(node);
            mNodes.emplace(source->mName.C_Str(), node);  // the first node of a name wins
            if (source->mNumMeshes > 0) AddMesh(source, node);
            // Pushed last to first, so that they are popped in file order: for children A and B, A
            // and all below it come before B.
            for (unsigned i = source->mNumChildren; i-- > 0;) pending.emplace_back(source->mChildren[i], node);
        }
    }

    // All meshes of a node as one polygon mesh, built once for all the nodes
    // that hold the same meshes.
    void AddMesh(const aiNode* source, FbxNode* node) {
        std::vector<unsigned> meshes = MeshesOfNode(mSource, source);
        // The ordered index list is the key, so nodes listing meshes 1, 2 and 2, 1 get separate
        // meshes. Nodes with equal lists share one attribute object.
        auto shared = mMeshes.find(meshes);
        if (shared != mMeshes.end()) {
            node->SetNodeAttribute(shared->second);
            return;
        }
        FbxMesh* mesh = FbxMesh::Create(mScene, source->mName.C_Str());
        std::vector<FbxVector4> points;
        std::vector<int> vertices, starts;
        size_t pointCount = 0, cornerCount = 0, faceCount = 0;  // reserved: the memory taken is what is kept
        for (unsigned i : meshes) {
            const aiMesh* m = mSource->mMeshes[i];
            pointCount += m->mNumVertices;
            faceCount += m->mNumFaces;
            for (unsigned f = 0; f < m->mNumFaces; ++f) cornerCount += m->mFaces[f].mNumIndices;
        }
        points.reserve(pointCount);
        vertices.reserve(cornerCount);
        starts.reserve(faceCount);
        for (unsigned i : meshes) {
            const aiMesh* m = mSource->mMeshes[i];
            // Mesh indices start at 0 in each source mesh and are shifted by the points already
            // taken: after a mesh of 8 vertices, index 0 of the next becomes 8.
            int base = static_cast<int>(points.size());
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                points.emplace_back(m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z);
            for (unsigned f = 0; f < m->mNumFaces; ++f) {
                // A polygon is marked by where its first corner lies: a triangle, a quad and
                // another face start at 0, 3 and 7.
                starts.push_back(static_cast<int>(vertices.size()));
                for (unsigned k = 0; k < m->mFaces[f].mNumIndices; ++k)
                    vertices.push_back(base + static_cast<int>(m->mFaces[f].mIndices[k]));
            }
        }
        mesh->SetControlPoints(std::move(points));
        mesh->SetPolygons(std::move(vertices), std::move(starts));
        node->SetNodeAttribute(mesh);
        // The key is moved here, after the loops that still read it.
        mMeshes.emplace(std::move(meshes), mesh);
    }

    // Our cameras look along the node's +X axis with +Y up; Assimp's along
    // mLookAt with mUp. A childless camera node turns to match.
    void AddCamera(const aiCamera* c) {
        FbxNode* node = Find(c->mName);
        // A camera whose name matches no node, or whose node already has an attribute, is dropped
        // without an error.
        if (!node || node->GetNodeAttribute()) return;
        FbxCamera* cam = FbxCamera::Create(mScene, c->mName.C_Str());
        // The source angle is taken as half the view in radians, hence the doubling: 0.5 becomes
        // about 57.3 degrees.
        double hfov = 2.0 * c->mHorizontalFOV * kRadToDeg;
        cam->FieldOfView.Set(hfov);
        cam->FieldOfViewX.Set(hfov);
        // The aspect divides the tangent, not the angle: a half angle of 45 degrees with aspect 2
        // gives 2 * atan(0.5), about 53.1 degrees. Without an aspect the vertical angle is left as
        // created.
        if (c->mAspect > 0.0f)
            cam->FieldOfViewY.Set(2.0 * std::atan(std::tan(c->mHorizontalFOV) / c->mAspect) * kRadToDeg);
        cam->SetApertureMode(FbxCamera::eHorizontal);
        cam->SetNearPlane(c->mClipPlaneNear);
        cam->SetFarPlane(c->mClipPlaneFar);
        cam->ProjectionType.Set(c->mOrthographicWidth > 0.0f ? FbxCamera::eOrthogonal : FbxCamera::ePerspective);
        node->SetNodeAttribute(cam);
        // The turn is part of the node's transform and would carry any children along, so nodes
        // with children are left as they are.
        if (node->GetChildCount() == 0) {
            FbxVector4 x(c->mLookAt.x, c->mLookAt.y, c->mLookAt.z, 0), y(c->mUp.x, c->mUp.y, c->mUp.z, 0);
            if (x.Length() > 0 && y.Length() > 0) {
                x = x * (1.0 / x.Length());
                FbxVector4 z = x.CrossProduct(y);
                // Zero when the up vector is parallel to the view, which fixes no orientation; the
                // node then keeps its rotation.
                if (z.Length() > 0) {
                    z = z * (1.0 / z.Length());
                    // The up vector need not be square to the view, so it is computed again from
                    // the other two. View (0, 0, -1) with up (0, 1, 0) gives z = (1, 0, 0) and y =
                    // (0, 1, 0).
                    y = z.CrossProduct(x);
                    FbxAMatrix fix;  // columns: where +X, +Y and +Z of our camera point
                    for (int row = 0; row < 3; ++row) {
                        fix.Set(0, row, x[row]);
                        fix.Set(1, row, y[row]);
                        fix.Set(2, row, z[row]);
                    }
                    // FBX applies the inverse of PostRotation when it builds a node's transform,
                    // so the inverse of the wanted turn is stored.
                    node->PostRotation.Set(
                        FbxDouble3(fix.Inverse().GetR()[0], fix.Inverse().GetR()[1], fix.Inverse().GetR()[2]));
                }
            }
        }
    }

    void AddLight(const aiLight* l) {
        FbxNode* node = Find(l->mName);
        if (!node || node->GetNodeAttribute()) return;
        FbxLight* light = FbxLight::Create(mScene, l->mName.C_Str());
        switch (l->mType) {
            case aiLightSource_DIRECTIONAL: light->LightType.Set(FbxLight::eDirectional); break;
            case aiLightSource_SPOT: light->LightType.Set(FbxLight::eSpot); break;
            case aiLightSource_AREA: light->LightType.Set(FbxLight::eArea); break;
            // Point lights and the types without a case of their own end here.
            default: light->LightType.Set(FbxLight::ePoint); break;
        }
        double r = l->mColorDiffuse.r, g = l->mColorDiffuse.g, b = l->mColorDiffuse.b;
        double peak = std::max(r, std::max(g, b));
        // Brightness above 1 moves from the colour to the intensity: (2, 1, 0.5) becomes (1, 0.5,
        // 0.25) at 200. Darker colours are not scaled up and stay at 100.
        double scale = peak > 1.0 ? peak : 1.0;
        light->Color.Set(FbxDouble3(r / scale, g / scale, b / scale));
        light->Intensity.Set(100.0 * scale);
        light->InnerAngle.Set(l->mAngleInnerCone * kRadToDeg);
        light->OuterAngle.Set(l->mAngleOuterCone * kRadToDeg);
        // One decay type has to stand for several factors, so a quadratic factor wins over a
        // linear one, and the size of the factors is lost.
        FbxLight::EDecayType decay = l->mAttenuationQuadratic > 0.0f ? FbxLight::eQuadratic
                                     : l->mAttenuationLinear > 0.0f  ? FbxLight::eLinear
                                                                     : FbxLight::eNone;
        light->DecayType.Set(decay);
        node->SetNodeAttribute(light);
    }

    // The last argument asks for the curve to be created if the property has none on this layer.
    FbxAnimCurve* Curve(FbxAnimLayer* layer, FbxPropertyT<FbxDouble3>& p, int channel) {
        static const char* const kNames[3] = {"X", "Y", "Z"};
        return p.GetCurve(layer, p.GetName().Buffer(), kNames[channel], true);
    }

    // Converts a source key time to FBX ticks by way of seconds: 50 at 25 per second is 2 seconds.
    // The rate must not be 0, which AddAnimation sees to.
    static FbxLongLong Ticks(double time, double ticksPerSecond) {
        FbxTime t;
        t.SetSecondDouble(time / ticksPerSecond);
        return t.Get();
    }

    void Fill(FbxAnimCurve* c, const std::vector<FbxLongLong>& t, const std::vector<float>& v) {
        // One flag and four data words per key, the layout KeySetAll reads. The words stay 0
        // because linear segments do not use them.
        c->KeySetAll(t, v, std::vector<int>(t.size(), FbxAnimCurveDef::eInterpolationLinear),
                     std::vector<float>(t.size() * 4, 0.0f));
    }

    void AddAnimation(const aiAnimation* a, unsigned index) {
        // Unnamed animations are numbered from 1, so the first becomes Take 1.
        std::string name = a->mName.length > 0 ? a->mName.C_Str() : "Take " + std::to_string(index + 1);
        FbxAnimStack* stack = FbxAnimStack::Create(mScene, name.c_str());
        FbxAnimLayer* layer = FbxAnimLayer::Create(mScene, "BaseLayer");
        stack->ConnectSrcObject(layer);
        // Falls back to 25 when the file gives no usable rate, which also keeps Ticks from
        // dividing by zero.
        double tps = a->mTicksPerSecond > 0.0 ? a->mTicksPerSecond : 25.0;
        FbxLongLong last = 0;
        for (unsigned c = 0; c < a->mNumChannels; ++c) {
            const aiNodeAnim* ch = a->mChannels[c];
            FbxNode* node = Find(ch->mNodeName);
            // A channel for an unknown node is skipped, and so is its effect on the stack's end.
            if (!node || node == mScene->GetRootNode()) continue;
            if (ch->mNumPositionKeys > 0) {
                std::vector<FbxLongLong> t;
                std::vector<float> v[3];
                for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) {
                    t.push_back(Ticks(ch->mPositionKeys[k].mTime, tps));
                    v[0].push_back(ch->mPositionKeys[k].mValue.x);
                    v[1].push_back(ch->mPositionKeys[k].mValue.y);
                    v[2].push_back(ch->mPositionKeys[k].mValue.z);
                }
                for (int i = 0; i < 3; ++i) Fill(Curve(layer, node->LclTranslation, i), t, v[i]);
                // Takes the last key as the latest, which holds as long as the keys are in time
                // order.
                last = std::max(last, t.back());
            }
            if (ch->mNumRotationKeys > 0) {
                std::vector<FbxLongLong> t;
                std::vector<float> v[3];
                FbxVector4 previous(0, 0, 0, 0);
                for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) {
                    const aiQuaternion& q = ch->mRotationKeys[k].mValue;
                    FbxAMatrix m;
                    m.SetQ(FbxQuaternion(q.x, q.y, q.z, q.w));
                    // The three angles are interpolated separately, so a step from 179 to -179
                    // degrees would swing through 358. Each key is therefore given the angles of
                    // the one before, and the keys must be handled in order.
                    FbxVector4 e = ContinuousEuler(m.GetR(), previous);
                    previous = e;
                    t.push_back(Ticks(ch->mRotationKeys[k].mTime, tps));
                    for (int i = 0; i < 3; ++i) v[i].push_back(static_cast<float>(e[i]));
                }
                for (int i = 0; i < 3; ++i) Fill(Curve(layer, node->LclRotation, i), t, v[i]);
                last = std::max(last, t.back());
            }
            if (ch->mNumScalingKeys > 0) {
                std::vector<FbxLongLong> t;
                std::vector<float> v[3];
                for (unsigned k = 0; k < ch->mNumScalingKeys; ++k) {
                    t.push_back(Ticks(ch->mScalingKeys[k].mTime, tps));
                    v[0].push_back(ch->mScalingKeys[k].mValue.x);
                    v[1].push_back(ch->mScalingKeys[k].mValue.y);
                    v[2].push_back(ch->mScalingKeys[k].mValue.z);
                }
                for (int i = 0; i < 3; ++i) Fill(Curve(layer, node->LclScaling, i), t, v[i]);
                last = std::max(last, t.back());
            }
        }
        // The latest key over all channels used, or 0 if there was none.
        stack->LocalStop.Set(FbxTime(last));
    }

    // Borrowed, like the animations: both belong to the caller's AssimpFile and must outlive the
    // builder.
    const aiScene* mSource;
    std::vector<const aiAnimation*> mAnimations;
    FbxScene* mScene;
    // Keyed by name because cameras, lights and channels refer to nodes that way.
    std::map<std::string, FbxNode*> mNodes;
    std::map<std::vector<unsigned>, FbxMesh*> mMeshes;  // by the meshes of the scene they hold
};

}  // namespace

// Leaves out indices beyond the scene's meshes and null entries, so the result can be used without
// further tests. It keeps the order and repeats of the node's list, and may be empty although the
// node counts meshes.
std::vector<unsigned> MeshesOfNode(const aiScene* scene, const aiNode* node) {
    std::vector<unsigned> meshes;
    for (unsigned i = 0; i < node->mNumMeshes && node->mMeshes; ++i)
        if (node->mMeshes[i] < scene->mNumMeshes && scene->mMeshes && scene->mMeshes[node->mMeshes[i]])
            meshes.push_back(node->mMeshes[i]);
    return meshes;
}

AssimpFile::AssimpFile() = default;

// Assimp frees a scene's node tree recursively: on a stack as deep as the
// import's.
AssimpFile::~AssimpFile() {
    // If no thread with that stack can be had, the importer is freed on the caller's stack instead
    // of being leaked.
    if (importer && !RunWithStack(stackBytes, [this] { importer.reset(); })) importer.reset();
}

namespace {

// One import of the input, or of `document` in its place, on a stack of
// `stackBytes`; the refused names are said when `warn`.
bool Import(const std::string& path, const std::string* document, size_t stackBytes, bool warn,
            std::unique_ptr<Assimp::Importer>& importer, const aiScene*& scene, std::string& error) {
    // A scene read before goes first, on a stack as deep as its own.
    if (importer && !RunWithStack(stackBytes, [&] { importer.reset(); })) importer.reset();
    // The scene belongs to the importer that was just freed, so the old pointer must not be kept.
    scene = nullptr;
    importer.reset(new Assimp::Importer);
    InputOnlyIOSystem* io = new InputOnlyIOSystem(path, document);
    importer->SetIOHandler(io);  // the importer owns it
    // The 0 asks for no post-processing, so faces keep their corner counts and a quad stays a
    // quad. The scene returned stays owned by the importer.
    if (!RunWithStack(stackBytes, [&] { scene = importer->ReadFile(path, 0); })) {
        // Shifting by 20 turns bytes into MiB: 67108864 is shown as 64.
        error = "no thread with a stack of " + std::to_string(stackBytes >> 20) + " MiB for the import";
        return false;
    }
    // Comes before the result is tested, so refused names are reported for a failed import too,
    // where they may explain the failure.
    if (warn) io->WarnRefused();
    if (!scene || !scene->mRootNode) {
        // Assimp's own message is preferred; the fixed text covers a failure without one, such as
        // a scene with no root.
        error = importer->GetErrorString();
        if (error.empty()) error = "no scene";
        scene = nullptr;
        return false;
    }
    return true;
}

// The keys of the animations read in windows, gathered window by window: a
// window gives a node the keys after those it already has and before its
// end. Assimp joins animations of one channel and of equal length into one;
// their lengths are those of the whole file in the last window only, so the
// animations are made as the last window has them, and a node's keys are
// gathered by its name (a node animated by two animations is not read so).
class WindowedAnimations {
public:
    // Call once per window, in order of time, with last set for the final one, which also makes
    // the joined animations. After a false return the gathered keys are incomplete and the object
    // should be dropped.
    bool Add(const aiScene* scene, double end, bool last, std::string& error) {
        size_t channels = 0;
        for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
            const aiAnimation* anim = scene->mAnimations[a];
            // The window's end is in seconds and the keys are in ticks: 2 seconds at 1000 per
            // second cut at 2000. The end is rounded to float first, so keys are compared with the
            // rounded bound.
            const double cut = double(static_cast<float>(end)) * anim->mTicksPerSecond;
            for (unsigned c = 0; c < anim->mNumChannels; ++c, ++channels) {
                const aiNodeAnim* ch = anim->mChannels[c];
                auto it = mChannels.find(ch->mNodeName.C_Str());
                // Only the first window may introduce channels; a new name later means that the
                // windows do not describe the same animations.
                if (mFirst && it == mChannels.end()) it = mChannels.emplace(ch->mNodeName.C_Str(), Channel()).first;
                // A channel already marked with this window is a node animated twice. The three
                // key counts must be equal because one index k is used for all three lists below.
                if (it == mChannels.end() || it->second.window == mWindow ||
                    ch->mNumRotationKeys != ch->mNumPositionKeys || ch->mNumScalingKeys != ch->mNumPositionKeys) {
                    error = "animations whose windows do not agree";
                    return false;
                }
                Channel& to = it->second;
                to.window = mWindow;
                for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) {
                    const double t = ch->mPositionKeys[k].mTime;
                    // Skips keys already held and leaves those from the cut on to the next window.
                    // With keys up to 2.0 and a cut at 3.0, a window giving 1.5, 2.0, 2.5 and 3.0
                    // adds 2.5 alone. The last window has no cut, so the final key is kept.
                    if ((!to.position.empty() && t <= to.position.back().mTime) || (!last && t >= cut)) continue;
                    to.position.push_back(ch->mPositionKeys[k]);
                    to.rotation.push_back(ch->mRotationKeys[k]);
                    to.scaling.push_back(ch->mScalingKeys[k]);
                }
            }
        }
        // No channel can count twice within a window, so a smaller number means that one seen
        // earlier is missing here.
        if (channels != mChannels.size()) {
            error = "animations whose windows do not agree";
            return false;
        }
        mFirst = false;
        ++mWindow;
        if (!last) return true;
        for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
            const aiAnimation* anim = scene->mAnimations[a];
            std::unique_ptr<aiAnimation> made(new aiAnimation);
            made->mName = anim->mName;
            made->mTicksPerSecond = anim->mTicksPerSecond;
            made->mNumChannels = anim->mNumChannels;
            // Allocated with new[] because the Assimp types free their channels and key arrays
            // themselves when the animation is destroyed.
            made->mChannels = new aiNodeAnim*[anim->mNumChannels];
            for (unsigned c = 0; c < anim->mNumChannels; ++c) {
                // This finds an existing entry: the loop above has refused any channel that is not
                // in the map.
                Channel& from = mChannels[anim->mChannels[c]->mNodeName.C_Str()];
                aiNodeAnim* to = made->mChannels[c] = new aiNodeAnim;
                to->mNodeName = anim->mChannels[c]->mNodeName;
                to->mNumPositionKeys = to->mNumRotationKeys = to->mNumScalingKeys =
                    static_cast<unsigned>(from.position.size());
                to->mPositionKeys = new aiVectorKey[from.position.size()];
                to->mRotationKeys = new aiQuatKey[from.rotation.size()];
                to->mScalingKeys = new aiVectorKey[from.scaling.size()];
                std::copy(from.position.begin(), from.position.end(), to->mPositionKeys);
                std::copy(from.rotation.begin(), from.rotation.end(), to->mRotationKeys);
                std::copy(from.scaling.begin(), from.scaling.end(), to->mScalingKeys);
                // The duration follows from the joined keys, as each window's own covers just its
                // part.
                if (!from.position.empty()) made->mDuration = std::max(made->mDuration, from.position.back().mTime);
            }
            mAnimations.push_back(std::move(made));
        }
        return true;
    }

    // Hands over ownership and leaves the list empty, so it is of use once, after the last window
    // was added.
    std::vector<std::unique_ptr<aiAnimation>> Take() { return std::move(mAnimations); }

private:
    struct Channel {
        // The starting value matches no window number, so a new channel is not mistaken for one
        // already seen in window 0.
        size_t window = SIZE_MAX;  // the last window that gave keys
        std::vector<aiVectorKey> position, scaling;
        std::vector<aiQuatKey> rotation;
    };
    bool mFirst = true;
    // Number of the window being added; Add compares it with each channel's mark to spot repeats.
    size_t mWindow = 0;
    std::map<std::string, Channel> mChannels;
    std::vector<std::unique_ptr<aiAnimation>> mAnimations;
};

}  // namespace

bool ReadWithAssimp(const std::string& path, AssimpFile& file, std::string& error) {
    // The null document makes the import read the input itself.
    return Import(path, nullptr, file.stackBytes, true, file.importer, file.scene, error);
}

// Splits the document's animations into windows, imports one document per window and joins the
// keys. If splitting or joining fails, orWhole decides between reading the file in one piece and
// refusing it with the reason.
bool ReadDaeInWindows(const std::string& path, std::string_view bytes, size_t keys, bool orWhole, AssimpFile& file,
                      std::string& error) {
    DaeWindows windows;
    std::string why;
    WindowedAnimations animations;
    bool read = SplitDaeAnimations(bytes, keys, windows, why);
    for (size_t w = 0; read && w < windows.size(); ++w) {
        const std::string document = windows.Document(bytes, w);
        // The first window's scene is the file's, with its animations made anew.
        AssimpFile part;
        // The temporary file's destructor frees its scene on a stack of this size, so it must be
        // set before use.
        part.stackBytes = file.stackBytes;
        // Later windows go into the temporary, which is freed at the end of each round, so at most
        // two scenes are held at once.
        AssimpFile& into = w == 0 ? file : part;
        // Refused names are reported for the first window alone, as the others would repeat them.
        if (!Import(path, &document, file.stackBytes, w == 0, into.importer, into.scene, error)) {
            // A failure in the first window is returned as it is, without trying the whole file.
            // In a later window it becomes a reason and leads to the choice below.
            if (w == 0) return false;
            why = "a window that cannot be read (" + error + ")";
            read = false;
            break;
        }
        read = animations.Add(into.scene, windows.ends[w], w + 1 == windows.size(), why);
    }
    if (read) {
        // Tells BuildSceneFromAssimp to use the joined animations, since those in the kept scene
        // end with the first window.
        file.windowed = true;
        file.animations = animations.Take();
        return true;
    }
    // Import frees the first window's scene before it reads the file again.
    if (orWhole) return ReadWithAssimp(path, file, error);
    error = "the DAE input's animation channels are too long to read at once, and hold " + why +
            ", with which they cannot be read in windows of time; the file is refused";
    std::cerr << "error: " << error << std::endl;
    return false;
}

bool BuildSceneFromAssimp(const AssimpFile& file, FbxScene* scene, double unitScale, std::string& error) {
    const aiScene* source = file.scene;
    if (!source || !source->mRootNode) {
        error = "no scene";
        return false;
    }
    std::vector<const aiAnimation*> animations;
    // Either way the pointers are borrowed from the file, which is why it must outlive the build.
    if (file.windowed)
        for (const auto& a : file.animations) animations.push_back(a.get());
    else
        for (unsigned i = 0; i < source->mNumAnimations; ++i) animations.push_back(source->mAnimations[i]);
    AssimpBuilder builder(source, std::move(animations), scene);
    builder.Build();
    // Set after Build, which clears the scene first. The value is the size of one unit in
    // centimetres, so 100 means metres.
    scene->GetGlobalSettings().SetSystemUnit(FbxSystemUnit(unitScale));
    return true;
}

}  // namespace internal
}  // namespace fbxsdk

#if defined(__ELF__)
// Debian's Assimp is built with its internal checks on, and a failed check
// ends the process from inside the library (a damaged DAE index list is
// enough). The library calls its check handler through the dynamic linker, so
// this definition, the program's own, takes its place: a failed check throws
// instead, the library's import catches it like any error of its readers, and
// the file fails to load with the check as its reason.
namespace Assimp {
void aiAssertViolation(const char* expression, const char* file, int line);
// Name, namespace and parameters must match the library's handler exactly, or the linker sees a
// different symbol and the library's own stays in use.
void aiAssertViolation(const char* expression, const char* file, int line) {
    (void)file;
    (void)line;
    // Does not return to the failed check, so the reader goes no further with the bad data. The
    // text of the check is kept, while its place in the library's source is dropped.
    throw std::runtime_error(std::string("the file breaks a check of its reader (") + expression + ")");
}
}  // namespace Assimp
#endif
