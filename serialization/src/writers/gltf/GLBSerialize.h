// The glTF document of a GLB file and the binary container around it.
#pragma once

#include <string>
#include <vector>

#include "Jzon.h"
#include "writers/gltf/GLBBuffer.h"
#include "writers/gltf/GLBRecords.h"

// Builds the document from the records and writes the GLB file. Returns false,
// with a message on standard error, when the file could not be written.
bool Serialize(const std::string& path, const std::string& version, BufferData& buffer,
               const std::vector<NodeData>& nodes, const std::vector<MeshData>& meshes,
               const std::vector<SkinData>& skins, const std::vector<AnimationData>& animations);

Jzon::Node Serialize(const BufferView& view);
Jzon::Node Serialize(const Accessor& accessor);
Jzon::Node Serialize(const BufferData& buffer);
Jzon::Node Serialize(const NodeData& node);
Jzon::Node Serialize(const PrimitiveData& primitive);
Jzon::Node Serialize(const MeshData& mesh);
Jzon::Node Serialize(const SkinData& skin);
Jzon::Node Serialize(const AnimationData::Channel& channel);
Jzon::Node Serialize(const AnimationData::Sampler& sampler);
Jzon::Node Serialize(const AnimationData& animation);

// Writes the container: header, JSON chunk and, when the buffer holds data,
// the binary chunk, replacing the file once it is complete. Returns false,
// with a message on standard error, when it would not fit the 32-bit lengths
// of the container or could not be written (an earlier file is then left as
// it was). Arrays of the document named in `streamed` get
// their elements from their sources while the text is made.
bool WriteGLBFile(const std::string& path, Jzon::Node& document, const BufferData& buffer,
                  const std::vector<Jzon::Writer::StreamedArray>& streamed = {});

std::vector<float> toStdVec(const Vector3& v);
std::vector<float> toStdVec(const Quaternion& q);
