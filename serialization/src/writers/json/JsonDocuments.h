// The JSON documents that SceneWriteServerJSON writes. Each writer builds its
// document from the scene and writes it to path, replacing the file; it
// returns false (after an error on standard error) when the file cannot be
// written. A scene without a root node gives documents without nodes.
#pragma once

#include <string>

class Animation;
class Scene;
struct NodeList;

// Node hierarchy with cameras and lights, vertex data, skins, morph targets,
// meshes and mesh instances.
bool ModelWriteJSON(const std::string& path, const Scene* scene, bool prettyPrint);

// Textures, materials and the material of each mesh instance.
bool MaterialsWriteJSON(const std::string& path, const Scene* scene, bool prettyPrint);

// One take, sampled at the key times of each node's position, rotation and
// scale curves. list names the animated nodes by unique ID. lastFailure: as
// for WriteDocumentJSON, for several takes written to one path.
bool AnimationWriteJSON(const std::string& path, const Animation& animation, const NodeList& list, bool prettyPrint,
                        std::string* lastFailure = nullptr);

// Counts of what the model document holds.
bool MetadataWriteJSON(const std::string& path, const Scene* scene, bool prettyPrint);

// Render assets, material names and one entity per node; always indented.
bool SceneWriteJSON(const std::string& path, const Scene* scene);
