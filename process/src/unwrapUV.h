#pragma once

class Scene;
struct UnwrapOptions;

// Rebuilds the meshes of the geometry dictionary around a generated UV atlas.
void unwrapUV(Scene* scene, const UnwrapOptions& options);
