#pragma once

class Scene;
struct DracoCompressOptions;

// Attaches a Draco-compressed form to each eligible mesh of the geometry dictionary.
void DracoCompress(Scene* scene, const DracoCompressOptions& options);
