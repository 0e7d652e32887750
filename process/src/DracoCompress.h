#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graph/Geometry.h"

class Scene;
struct DracoCompressOptions;

// Attaches a Draco-compressed form to each eligible mesh of the geometry dictionary.
void DracoCompress(Scene* scene, const DracoCompressOptions& options);

// Encodes one triangle mesh. The result is empty when the encoder fails (the
// failure is printed on standard error). Texture coordinates made by UV
// unwrapping are quantized with UnwrappedTexcoordBits bits unless the options
// give texcoordBits explicitly.
std::optional<DracoData> CompressMesh(const VertexBufferData& data, const std::vector<uint32_t>& indices,
                                      const DracoCompressOptions& options);

// Quantization bits that the texture-coordinate set made by UV unwrapping
// needs (0 when the buffer has none): a step of at most a sixteenth of a
// texel of its atlas, and more, up to 24, while any triangle with UV area
// would lose it or flip once quantized.
int32_t UnwrappedTexcoordBits(const VertexBufferData& data, const std::vector<uint32_t>& indices);

// Per-component minimum and maximum over whole tuples; both stay empty when the
// values hold less than one tuple. Values that are not finite are passed over;
// a component without one gets 0.
void CalcMinMax(std::vector<float>& min, std::vector<float>& max, const std::vector<float>& values,
                int32_t numComponents);
void CalcMinMax(std::vector<float>& min, std::vector<float>& max, const std::vector<uint16_t>& values,
                int32_t numComponents);
