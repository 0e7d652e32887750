/*
 * Turns an imported FBX scene into a Scene whose tree of GraphNodes mirrors the FBX hierarchy. The
 * order is fixed: node names are made unique, pivots are baked into the transforms, nodes are
 * converted parents first, the avatar scaffold is added, and the takes are read last. Three maps
 * link these stages: names to converted nodes for finding the groups, FBX nodes to their "_SSC"
 * nodes, and site keys to morph-target nodes. The last two are handed to the animation reader, so
 * entries for removed nodes must be gone by then.
 */
#include "readers/fbx/fbxreaderscene.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_set>
#include <utility>

#include "Options.h"
#include "ReadStatus.h"
#include "graph/Geometry.h"
#include "graph/GraphNode.h"
#include "graph/Scene.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "readers/fbx/corvanenodesreader.h"
#include "readers/fbx/fbxreaderanimation.h"

using namespace fbxsdk;

namespace {

// Shared by the message on standard error and the text ReadSceneFromFBX records in the status.
const char kNoGeoGroup[] = "ERROR: Couldn't find 'geo_GRP' node?";

// Static value of a transform property: the channel values of its curve node
// when it has one (a missing channel gives `missing`), else its own value.
FbxDouble3 StaticValue(FbxPropertyT<FbxDouble3>& property, double missing) {
    // GetCurveNode(false) only looks the curve node up and does not create one.
    FbxDouble3 value;
    FbxAnimCurveNode* curveNode = property.GetCurveNode(false);
    if (!curveNode) {
        // The qualified call selects the untyped Get of the base class, which fills a buffer of
        // the given type; the Get of FbxPropertyT would hide it.
        property.FbxProperty::Get(value.Buffer(), eFbxDouble3);
        return value;
    }
    const char* const channels[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        FbxProperty channel = curveNode->GetChannel(channels[i]);
        // Set before the channel is read, so an invalid channel keeps it: a scaling curve node
        // with only a Y channel of 2 and a missing value of 1 gives (1, 2, 1).
        value[i] = missing;
        if (channel.IsValid()) channel.Get(&value[i], eFbxDouble);
    }
    return value;
}

// NaN is replaced per component: (NaN, 2, 3) with replacement 1 becomes (1, 2, 3). ConvertOneNode
// passes 0 for translation and rotation and 1 for scaling, the values that change nothing.
Vector3 ToVector(const FbxDouble3& value, float nanReplacement) {
    Vector3 v;
    for (int i = 0; i < 3; ++i) v[i] = std::isnan(value[i]) ? nanReplacement : static_cast<float>(value[i]);
    return v;
}

int EnumValue(const FbxProperty& property) {
    // Starts at 0 so that the result is defined even if Get stores nothing.
    int value = 0;
    property.Get(&value, eFbxEnum);
    return value;
}

double DoubleValue(const FbxProperty& property) {
    double value = 0.0;
    property.Get(&value, eFbxDouble);
    return value;
}

Camera* ConvertCamera(FbxCamera* fbxCamera) {
    const double nearPlane = fbxCamera->GetNearPlane();
    const double farPlane = fbxCamera->GetFarPlane();
    const int projection = EnumValue(fbxCamera->ProjectionType);

    // The aperture mode decides which property holds the angle. A horizontal angle is scaled by
    // 0.75, so 60 degrees becomes 45; modes not listed below keep the default of 45.
    float fov = 45.0f;
    switch (fbxCamera->GetApertureMode()) {
        case FbxCamera::eHorizAndVert: fov = static_cast<float>(DoubleValue(fbxCamera->FieldOfViewY)); break;
        case FbxCamera::eHorizontal: fov = static_cast<float>(DoubleValue(fbxCamera->FieldOfView)) * 0.75f; break;
        case FbxCamera::eVertical: fov = static_cast<float>(DoubleValue(fbxCamera->FieldOfView)); break;
        default: break;
    }

    FbxDouble3 background;
    fbxCamera->BackgroundColor.FbxProperty::Get(background.Buffer(), eFbxDouble3);

    Camera* camera = new Camera();
    camera->SetName("");
    camera->SetUniqueID(0);
    // Projection type 1, orthogonal in FbxCamera, stays 1, and every other value becomes 0.
    camera->projection = projection == 1 ? 1 : 0;
    camera->nearClip = static_cast<float>(nearPlane);
    camera->farClip = static_cast<float>(farPlane);
    camera->fov = fov;
    // A fixed height, not read from the file, as is the alpha of 1 in the clear colour below.
    camera->orthoHeight = 4.0f;
    camera->clearColor = Vector4(static_cast<float>(background[0]), static_cast<float>(background[1]),
                                 static_cast<float>(background[2]), 1.0f);
    return camera;
}

Light* ConvertLight(FbxLight* fbxLight) {
    // The light starts with defaults, and each property found on the FBX light then replaces its
    // own value. A missing property therefore leaves the default, except for the type, which is
    // always set below.
    Light* light = new Light();
    light->SetName("");
    light->SetUniqueID(0);
    light->type = 0;
    light->enabled = true;
    light->color = Vector3(0.8f, 0.8f, 0.8f);
    light->intensity = 1.0f;
    light->castShadows = false;
    light->falloffMode = 0;
    light->range = 10.0f;
    light->innerConeAngle = 0.0f;
    light->outerConeAngle = 0.7853982f;

    FbxProperty lightType = fbxLight->FindProperty("LightType");
    // The two sides number the types differently: FBX point (0) becomes 1, directional (1) becomes
    // 0 and spot (2) stays 2. A light without the property is treated as a point light, while any
    // other FBX type becomes 0. The cone angles are read for spots only.
    if (!lightType.IsValid()) {
        light->type = 1;
    } else {
        switch (EnumValue(lightType)) {
            case 2: {
                light->type = 2;
                FbxProperty inner = fbxLight->FindProperty("InnerAngle");
                if (inner.IsValid()) light->innerConeAngle = static_cast<float>(DoubleValue(inner));
                FbxProperty outer = fbxLight->FindProperty("OuterAngle");
                if (outer.IsValid()) light->outerConeAngle = static_cast<float>(DoubleValue(outer));
                break;
            }
            case 1: light->type = 0; break;
            case 0: light->type = 1; break;
            default: light->type = 0; break;
        }
    }

    FbxProperty color = fbxLight->FindProperty("Color");
    if (color.IsValid()) {
        FbxDouble3 c;
        color.Get(c.Buffer(), eFbxDouble3);
        light->color = Vector3(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    }
    FbxProperty intensity = fbxLight->FindProperty("Intensity");
    // FBX intensities are percentages here: 100 in the file becomes 1.0.
    if (intensity.IsValid()) light->intensity = static_cast<float>(DoubleValue(intensity)) * 0.01f;
    FbxProperty castShadows = fbxLight->FindProperty("CastShadows");
    if (castShadows.IsValid()) castShadows.Get(&light->castShadows, eFbxBool);
    FbxProperty castLight = fbxLight->FindProperty("CastLightOnObject");
    if (castLight.IsValid()) castLight.Get(&light->enabled, eFbxBool);
    FbxProperty decay = fbxLight->FindProperty("DecayType");
    if (decay.IsValid()) {
        // Only decay type 1, linear in FbxLight, gives falloff mode 0; all others give 1. The
        // range is read inside this branch, so a light without DecayType keeps the default of 10.
        light->falloffMode = EnumValue(decay) == 1 ? 0 : 1;
        FbxProperty farEnd = fbxLight->FindProperty("FarAttenuationEnd");
        if (farEnd.IsValid()) light->range = static_cast<float>(DoubleValue(farEnd));
    }
    return light;
}

// Steps of one node that do not depend on its children; the node's own
// GraphNode is returned for its children to hang below.
GraphNode* ConvertOneNode(FbxNode* node, GraphNode* parent, const ReadOptions& options, FbxScene* scene,
                          CompensationNodes& compensationNodes, NodesByName& nodesByName,
                          const corvane::CorvaneNodesReader& nodeFilter) {
    // This is the name after UniqueifyNodeNames, and both filter lists are matched against it: a
    // repeated "arm" renamed to "arm.001" no longer matches an entry "arm".
    const std::string name = node->GetName();
    GraphNode* graphNode = new GraphNode();
    graphNode->SetName(name);
    graphNode->SetUniqueID(node->GetUniqueID());

    GraphNode* compensation = nullptr;
    if (nodeFilter.GetInheritRrsNodes().count(name)) {
        // The empty FBX node exists only to supply an ID from the SDK's own numbering, the same
        // source as the IDs of the converted nodes. AddNode does the same.
        FbxNode* empty = FbxNode::Create(scene, "empty");
        compensation = new GraphNode();
        compensation->SetName(name + "_SSC");
        compensation->SetUniqueID(empty->GetUniqueID());
    }

    graphNode->SetObjectToParent(ConvertTransform(node));

    const FbxDouble3 translation = StaticValue(node->LclTranslation, 0.0);
    const FbxDouble3 rotation = StaticValue(node->LclRotation, 0.0);
    const FbxDouble3 scaling = StaticValue(node->LclScaling, 1.0);

    // An ignored node is still created, attached and given its matrices; only position, rotation
    // and scale are not taken from the file. If it also has a compensation node, that node's scale
    // and position are left alone too.
    if (!nodeFilter.GetIgnoredNodes().count(name)) {
        const Vector3 t = ToVector(translation, 0.0f);
        if (compensation) {
            // The compensation node cancels the parent's scale: a parent scale of (2, 1, 4) gives
            // (0.5, 1, 0.25). It also takes over the translation, while rotation and scaling stay
            // on the node itself. The parent's scale must already be final, which is why parents
            // are converted first.
            for (int i = 0; i < 3; ++i) compensation->scale[i] = 1.0f / parent->scale[i];
            compensation->position = t;
        } else {
            graphNode->position = t;
        }
        graphNode->rotation = ToVector(rotation, 0.0f);
        graphNode->scale = ToVector(scaling, 1.0f);
    }

    if (FbxNodeAttribute* attribute = node->GetNodeAttribute()) {
        switch (attribute->GetAttributeType()) {
            case FbxNodeAttribute::eSkeleton:
                if (static_cast<FbxSkeleton*>(attribute)->IsSkeletonRoot()) graphNode->isSkeletonRoot = true;
                break;
            case FbxNodeAttribute::eCamera:
                if (options.convertCameras) graphNode->camera = ConvertCamera(static_cast<FbxCamera*>(attribute));
                break;
            case FbxNodeAttribute::eLight:
                if (options.convertLights) graphNode->light = ConvertLight(static_cast<FbxLight*>(attribute));
                break;
            default: break;
        }
    }

    // With compensation the chain is parent, "_SSC" node, node. The children of the FBX node still
    // hang below the node itself, since that is what is returned.
    if (compensation) {
        compensation->AddChild(graphNode);
        parent->AddChild(compensation);
        compensationNodes.emplace(node, compensation);
    } else {
        parent->AddChild(graphNode);
    }

    // The global transform as the layer evaluates it, not the product of the
    // local matrices above.
    graphNode->SetObjectToWorld(ConvertTransform(node->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, 0, false, false)));
    // Names are unique by now, so each converted node gets its own entry. The "_SSC" nodes are not
    // entered and cannot be found by name.
    nodesByName.emplace(name, graphNode);
    return graphNode;
}

// Every node the subtree holds, the root included.
std::vector<GraphNode*> SubtreeNodes(GraphNode* root) {
    // The list grows while it is walked, so it is indexed: push_back may move the elements and
    // would invalidate an iterator.
    std::vector<GraphNode*> nodes{root};
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (GraphNode* child : nodes[i]->children) nodes.push_back(child);
    }
    return nodes;
}

// Removes a direct child of parent with its subtree. The node destructor
// leaves cameras and lights alone, and nothing else refers to those of the
// removed nodes, so they are freed here. Converted nodes carry no geometry.
void RemoveSubtree(GraphNode* parent, GraphNode* child, CompensationNodes& compensationNodes) {
    // Only a direct child is removed. A node that sits elsewhere in the tree is left in place, and
    // the maps stay as they are.
    bool isChild = false;
    for (GraphNode* c : parent->children) isChild = isChild || c == child;
    if (!isChild) return;

    const std::vector<GraphNode*> removed = SubtreeNodes(child);
    std::unordered_set<GraphNode*> removedSet(removed.begin(), removed.end());
    // Entries whose compensation node is about to go are dropped first, because ReadSceneFromFBX
    // later follows the remaining pointers. The name map is not updated here, so look-ups by name
    // belong before the removal.
    for (auto it = compensationNodes.begin(); it != compensationNodes.end();) {
        it = removedSet.count(it->second) ? compensationNodes.erase(it) : std::next(it);
    }

    // Collected before RemoveChild, while the nodes can still be read. The sets make sure that a
    // camera or light held by two nodes is deleted once.
    std::unordered_set<Camera*> cameras;
    std::unordered_set<Light*> lights;
    for (GraphNode* node : removed) {
        if (node->camera) cameras.insert(node->camera);
        if (node->light) lights.insert(node->light);
    }
    parent->RemoveChild(child);
    for (Camera* camera : cameras) delete camera;
    for (Light* light : lights) delete light;
}

// Uses find rather than the index operator, which would add a null entry for an unknown name.
GraphNode* FindByName(const NodesByName& nodesByName, const char* name) {
    auto it = nodesByName.find(name);
    return it == nodesByName.end() ? nullptr : it->second;
}

}  // namespace

// FbxAMatrix converts to a pointer to its 16 doubles. They are narrowed to float in the same
// order, without transposing.
Matrix ConvertTransform(const FbxAMatrix& matrix) {
    const double* data = matrix;
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(data[i]);
    return Matrix(values);
}

Matrix ConvertTransform(FbxNode* node) {
    FbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute || attribute->GetAttributeType() != FbxNodeAttribute::eCamera) {
        // The infinite time asks the evaluator for the default transform instead of the pose at
        // some moment of a take.
        return ConvertTransform(node->EvaluateLocalTransform(FBXSDK_TIME_INFINITE, 0, false, false));
    }
    // Cameras look down their own X axis in the file; the extra -90 degrees
    // about Y in the post-rotation turns them to look down -Z.
    FbxDouble3 translation, rotation, scaling;
    node->LclTranslation.FbxProperty::Get(translation.Buffer(), eFbxDouble3);
    node->LclRotation.FbxProperty::Get(rotation.Buffer(), eFbxDouble3);
    node->LclScaling.FbxProperty::Get(scaling.Buffer(), eFbxDouble3);
    // Pivot set 0 is the source set; the offset, the pivot and the pre-rotation below come from it
    // as well.
    FbxVector4 postRotation = node->GetPostRotation(0);
    postRotation[1] -= 90.0;

    FbxAMatrix t, rOffset, rPivot, rPre, r, rPost, s;
    t.SetT(FbxVector4(translation));
    rOffset.SetT(node->GetRotationOffset(0));
    rPivot.SetT(node->GetRotationPivot(0));
    rPre.SetR(node->GetPreRotation(0));
    r.SetR(FbxVector4(rotation));
    rPost.SetR(postRotation);
    s.SetS(FbxVector4(scaling));
    // Read from right to left: scale, move the rotation pivot to the origin, apply post-rotation,
    // rotation and pre-rotation, move the pivot back, then add the offset and the translation. The
    // adjusted post-rotation therefore turns the camera before its own rotation acts.
    return ConvertTransform(t * rOffset * rPivot * rPre * r * rPost * rPivot.Inverse() * s);
}

void UniqueifyNodeNames(FbxNode* root) {
    // Holds original and generated names alike. For the names a, a, a.001 in visiting order, the
    // second node becomes a.001, and the third, now a repeat itself, becomes a.001.001.
    std::unordered_set<std::string> used;
    // Per base name, the last counter handed out: every earlier numbered
    // form of that base is already taken, so the search resumes there.
    std::unordered_map<std::string, int> lastCounter;
    std::deque<FbxNode*> queue;
    if (root) queue.push_back(root);
    while (!queue.empty()) {
        FbxNode* node = queue.front();
        queue.pop_front();
        const std::string base = node->GetName();
        if (!used.insert(base).second) {
            int& counter = lastCounter[base];
            std::string candidate;
            // Numbered forms already in use are skipped: after a and a.001, another a fails with
            // .001 and becomes a.002. The insertion is both the test and the reservation.
            do {
                ++counter;
                char suffix[24];
                // Three digits are a minimum, so number 1000 gives ".1000"; the buffer has room
                // for any int.
                std::snprintf(suffix, sizeof suffix, ".%03d", counter);
                candidate = base + suffix;
            } while (!used.insert(candidate).second);
            node->SetName(candidate.c_str());
        }
        const int count = node->GetChildCount(false);
        // Children are queued at the back, so a whole level is named before the next one and the
        // node nearer the root keeps the plain name.
        for (int i = 0; i < count; ++i) queue.push_back(node->GetChild(i));
    }
}

void ConvertNode(FbxNode* node, GraphNode* parent, const ReadOptions& options, FbxScene* scene,
                 CompensationNodes& compensationNodes, NodesByName& nodesByName,
                 const corvane::CorvaneNodesReader& nodeFilter) {
    // Depth first with an explicit stack, so that deep hierarchies do not
    // exhaust the call stack; children are converted in child order.
    std::vector<std::pair<FbxNode*, GraphNode*>> pending{{node, parent}};
    while (!pending.empty()) {
        // Copied before the pop, because the entry is still needed while its children are added to
        // the same vector.
        const std::pair<FbxNode*, GraphNode*> item = pending.back();
        pending.pop_back();
        GraphNode* converted =
            ConvertOneNode(item.first, item.second, options, scene, compensationNodes, nodesByName, nodeFilter);
        // Pushed from last to first because the stack returns the newest entry: children 0, 1, 2
        // go on as 2, 1, 0, and child 0 is converted with its whole subtree before child 1.
        for (int i = item.first->GetChildCount(false) - 1; i >= 0; --i) {
            pending.emplace_back(item.first->GetChild(i), converted);
        }
    }
}

// Every call allocates a separate geometry, though all share the same name and ID. Positions and
// normals hold nine floats each, three per vertex, matching the three indices.
Geometry* GetDummyMesh() {
    const float d = 1e-4f;
    Geometry* geometry = new Geometry();
    geometry->SetName("dummy_mesh");
    geometry->SetUniqueID(1);
    Mesh* mesh = new Mesh();
    mesh->type = Triangles;
    mesh->indices = new std::vector<uint32_t>{0, 1, 2};
    mesh->vertices = new VertexBufferData();
    mesh->vertices->positions = {0.0f, 0.0f, 0.0f, d, 0.0f, 0.0f, d, d, d};
    mesh->vertices->normals = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
    geometry->meshes.push_back(mesh);
    return geometry;
}

GraphNode* AddNode(FbxScene* scene, NodesByName& nodesByName, GraphNode* parent, const std::string& name) {
    // Only direct children are compared, so a node of the same name elsewhere is not reused. A
    // child that is found is returned unchanged, with whatever geometry it has.
    for (GraphNode* child : parent->children) {
        if (child->GetName() == name) return child;
    }
    GraphNode* node = new GraphNode();
    node->SetName(name);
    node->SetUniqueID(FbxNode::Create(scene, "empty")->GetUniqueID());
    parent->AddChild(node);
    // Assignment, unlike the emplace in ConvertOneNode, lets the new node take over a name that an
    // input node already holds in the map.
    nodesByName[name] = node;
    node->geometry = GetDummyMesh();
    return node;
}

GraphNode* AddMorphTargetNode(FbxScene* scene, NodesByName& nodesByName, const std::string& groupName,
                              const std::string& targetName) {
    GraphNode* geoGroup = FindByName(nodesByName, "geo_GRP");
    if (!geoGroup) {
        std::fprintf(stderr, "%s\n", kNoGeoGroup);
        std::fflush(stderr);
        return nullptr;
    }
    const std::string groupNodeName = groupName + "_GRP";
    // All targets but one follow the same pattern: "brow" gives "C_brow_GEO", while "eyelash" has
    // a fixed name of its own.
    const std::string targetNodeName =
        targetName == "eyelash" ? std::string("universal_head_eyelash_GEO") : "C_" + targetName + "_GEO";
    // Sites with the same group share one node: the first call creates it and later calls find it.
    // Groups go through AddNode too, so a new group also carries the placeholder geometry.
    GraphNode* group = AddNode(scene, nodesByName, geoGroup, groupNodeName);
    return AddNode(scene, nodesByName, group, targetNodeName);
}

bool BuildAvatarScaffold(FbxScene* scene, NodesByName& nodesByName, CompensationNodes& compensationNodes,
                         MorphTargetNodes& morphTargetNodes) {
    // The key selects the list in morphTargetNodes; group and target are name stems that
    // AddMorphTargetNode extends. Several groups can feed one key, as "browringL" and "browringR"
    // both feed "browring".
    struct Site {
        const char* key;
        std::string group;
        std::string target;
    };
    // The order matters: targets are appended to the list of their key in this order. The whole
    // table has 62 sites, 5 of them listed here.
    std::vector<Site> sites = {
        {"head", "universal_head_head", "head"},
        {"headMouth", "universal_head_mouth", "headMouth"},
        {"brow", "universal_head_head", "brow"},
        {"eyelash", "universal_head_head", "eyelash"},
        {"facial_hair", "universal_head_facial_hair", "facial_hair"},
    };
    // Two sides, four positions and three parts give 24 sites, for example target "browringLATop"
    // in group "browringL".
    for (const char* side : {"L", "R"}) {
        for (const char* site : {"A", "B", "C", "D"}) {
            for (const char* part : {"Ring", "Top", "Bottom"}) {
                sites.push_back(
                    {"browring", std::string("browring") + side, std::string("browring") + side + site + part});
            }
        }
    }
    // Two sides with eight positions each give 16 sites, for example "earringLlobe1" in group
    // "earringL".
    for (const char* side : {"L", "R"}) {
        for (const char* site :
             {"cartilage1", "cartilage2", "cartilage3", "lobe1", "lobe2", "tragus1", "industrial1", "hearingAid"}) {
            sites.push_back({"earring", std::string("earring") + side, std::string("earring") + side + site});
        }
    }
    for (const char* target :
         {"noseringseptum", "noseringnostrilL", "noseringnostrilR", "noseringnostrilHighL", "noseringnostrilHighR"}) {
        sites.push_back({"nosering", "nosering", target});
    }
    // The mouth rings share one group and one key. This loop adds 3 sites, the next two add 4 and
    // 3, and the single entry after them makes 11.
    for (const char* side : {"L", "Center", "R"})
        sites.push_back({"mouthring", "mouthring", std::string("mouthringtop") + side});
    for (const char* number : {"1", "2"}) {
        for (const char* side : {"L", "R"}) {
            sites.push_back({"mouthring", "mouthring", std::string("mouthringbottomRing") + number + side});
        }
    }
    for (const char* side : {"L", "Center", "R"}) {
        sites.push_back({"mouthring", "mouthring", std::string("mouthringbottomStud") + side});
    }
    sites.push_back({"mouthring", "mouthring", "mouthringbottomRingC1"});
    sites.push_back({"tonguering", "tonguering", "tongueringmid"});

    for (const Site& site : sites) {
        GraphNode* target = AddMorphTargetNode(scene, nodesByName, site.group, site.target);
        // "geo_GRP" is there for every site or for none.
        if (!target) return false;
        morphTargetNodes[site.key].push_back(target);
    }

    // A missing "head_GRP" is no failure; the scaffold is then simply kept beside whatever else
    // "geo_GRP" holds.
    GraphNode* geoGroup = FindByName(nodesByName, "geo_GRP");
    GraphNode* headGroup = FindByName(nodesByName, "head_GRP");
    if (geoGroup && headGroup) RemoveSubtree(geoGroup, headGroup, compensationNodes);
    return true;
}

Scene* ReadSceneFromFBX(FbxScene* fbxScene, const ReadOptions& options, std::unordered_set<uint64_t>* compensationIds,
                        ReadStatus* status) {
    corvane::CorvaneNodesReader nodeFilter;
    // Loaded before anything is allocated, so this exit has nothing to free.
    if (!nodeFilter.Init()) return ReadFailed(status, ReadOutcome::Stopped, nodeFilter.GetError());

    Scene* scene = new Scene();
    NodesByName nodesByName;
    CompensationNodes compensationNodes;
    MorphTargetNodes morphTargetNodes;

    FbxNode* fbxRoot = fbxScene->GetRootNode();
    // Must come before the conversion, because both the filter lists and the name map identify
    // nodes by name alone.
    UniqueifyNodeNames(fbxRoot);

    // The interval is in seconds per key: 0.04 gives 25 keys a second, and zero or a negative
    // value falls back to 30.
    const double frameRate =
        options.keyframeInterval > 0.0f ? 1.0 / static_cast<double>(options.keyframeInterval) : 30.0;
    // Bakes pivots into the transforms and resamples the curves at this rate, without key
    // reduction. It has to run before the nodes and takes are read, since both use the local
    // transforms it rewrites.
    fbxRoot->ResetPivotSetAndConvertAnimation(frameRate, false, true, false);

    // The root is built by hand and takes only its name and ID from the file. It is not in the
    // name map and is not checked against the filter.
    GraphNode* root = new GraphNode();
    root->SetName(fbxRoot->GetName());
    root->SetUniqueID(fbxRoot->GetUniqueID());
    for (int i = 0; i < fbxRoot->GetChildCount(false); ++i) {
        ConvertNode(fbxRoot->GetChild(i), root, options, fbxScene, compensationNodes, nodesByName, nodeFilter);
    }
    scene->root = root;

    if (!BuildAvatarScaffold(fbxScene, nodesByName, compensationNodes, morphTargetNodes)) {
        delete scene;
        return ReadFailed(status, ReadOutcome::Stopped, kNoGeoGroup);
    }

    // Comes after the scaffold, so the weight curves find their target nodes and no map entry
    // points into the removed head group.
    ReadAnimationsFromFBX(fbxScene, scene, options, compensationNodes, morphTargetNodes);
    if (compensationIds) {
        for (const auto& entry : compensationNodes) compensationIds->insert(entry.second->GetUniqueID());
    }
    return scene;
}
