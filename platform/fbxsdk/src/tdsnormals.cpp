// Assimp's 3DS reader gives each mesh normals from its smoothing groups,
// whatever it is asked for: it gives every triangle its own three corners,
// sorts them by their distance from a fixed plane, and for each corner not
// yet given a normal looks at every corner within a small distance of it
// along that one axis (the mesh's size by 10^5). A mesh whose corners lie at
// about the same distance from that plane (on a plane parallel to it, or on
// one point) makes each look-up pass over the whole mesh.
//
// The check reads the meshes as the reader does (its chunks, within their
// lengths, with the vertex lists, triangle lists, texture coordinates and
// smoothing groups it keeps, and the indices it mends), and goes through the
// same look-ups, counting the corners each one passes over until the count
// exceeds what the file may take. What the reader would refuse before it
// gets to the normals (a chunk that leaves the file or the chunk around it,
// a list cut short) ends the check without a count; the chunks whose
// contents do not reach the meshes (materials, key frames, lights, cameras)
// are passed over whole, so that a fault there, which the reader refuses,
// is not seen here and the meshes before it are counted still.
#include "tdsnormals.h"

#include <assimp/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fbxsdk {
namespace internal {

namespace {

// Corners a file's look-ups may pass over: a fixed allowance (about a tenth
// of a second of the reader's time, and of this check's) and a number for
// each corner, far above what a mesh of any shape but these takes (one to
// three).
const uint64_t kNormalWorkAllowance = uint64_t(1) << 26;
const uint64_t kNormalWorkPerCorner = 64;

// Chunk tags.
const uint16_t kMain = 0x4D4D, kEditor = 0x3D3D, kVersion = 0x0002, kObject = 0x4000, kTriangles = 0x4100,
               kLight = 0x4600, kCamera = 0x4700, kVertices = 0x4110, kFaces = 0x4120, kTexCoords = 0x4140,
               kSmoothing = 0x4150, kMatrix = 0x4160;

struct Face {
    uint32_t index[3];
    uint32_t group = 0;
};

struct Mesh {
    std::vector<aiVector3D> positions;
    size_t texCoords = 0;
    std::vector<Face> faces;
};

// The file as the reader walks it: a position, and the end of the chunk it
// is in. A read past that end is one the reader refuses (`failed`).
class Walk {
public:
    explicit Walk(std::string_view bytes) : mBytes(bytes), mLimit(bytes.size()) {}

    bool failed = false;
    std::vector<Mesh> meshes;

    // The top level: chunks one after another.
    void Main() {
        Chunks([this](uint16_t tag) {
            if (tag == kMain) Editor();
        });
    }

private:
    // Left to the chunk's end, negative once past it.
    int64_t Left() const { return int64_t(mLimit) - int64_t(mPos); }

    bool Take(size_t n) {
        if (failed || Left() < int64_t(n)) return !(failed = true);
        mPos += n;
        return true;
    }
    uint32_t Unsigned(size_t n) {
        uint32_t v = 0;
        if (!Take(n)) return 0;
        for (size_t k = 0; k < n; ++k) v |= uint32_t(static_cast<unsigned char>(mBytes[mPos - n + k])) << (8 * k);
        return v;
    }
    float Float() {
        const uint32_t u = Unsigned(4);
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    // A NUL-terminated name.
    void Name() {
        while (!failed && Unsigned(1) != 0) {
        }
    }

    // The chunks up to the end of the one around them, each handed to `body`
    // with the end set to its own; then on past what it left unread.
    template <class Body>
    void Chunks(const Body& body) {
        while (!failed) {
            if (Left() < 0) {
                failed = true;  // a chunk before ran past the end of this one
                return;
            }
            if (Left() < 6) return;
            const uint16_t tag = static_cast<uint16_t>(Unsigned(2));
            const uint32_t length = Unsigned(4);
            if (failed) return;
            if (length < 6 || length - 6 > mBytes.size() - mPos) {
                failed = true;  // longer than the rest of the file
                return;
            }
            if (length == 6) continue;
            const size_t outer = mLimit;
            mLimit = mPos + (length - 6);
            body(tag);
            if (failed) return;
            mPos = mLimit;
            mLimit = outer;
            if (Left() == 0) return;
        }
    }

    void Editor() {
        Chunks([this](uint16_t tag) {
            if (tag == kEditor) Objects();
            if (tag == kVersion) Unsigned(2);
        });
    }

    void Objects() {
        Chunks([this](uint16_t tag) {
            if (tag != kObject) return;
            Name();
            if (failed) return;
            Chunks([this](uint16_t inner) {
                if (inner == kTriangles) {
                    meshes.emplace_back();
                    MeshChunks(meshes.back());
                } else if (inner == kLight) {
                    Take(12);
                } else if (inner == kCamera) {
                    Take(32);
                }
            });
        });
    }

    void MeshChunks(Mesh& mesh) {
        Chunks([this, &mesh](uint16_t tag) {
            if (tag == kVertices) {
                const uint32_t count = Unsigned(2);
                if (failed || !Take(size_t(count) * 12)) return;
                for (size_t v = 0, at = mPos - size_t(count) * 12; v < count; ++v, at += 12) {
                    float xyz[3];
                    std::memcpy(xyz, mBytes.data() + at, sizeof xyz);
                    mesh.positions.emplace_back(xyz[0], xyz[1], xyz[2]);
                }
            } else if (tag == kMatrix) {
                Take(48);
            } else if (tag == kTexCoords) {
                const uint32_t count = Unsigned(2);
                if (Take(size_t(count) * 8)) mesh.texCoords += count;
            } else if (tag == kFaces) {
                const uint32_t count = Unsigned(2);
                for (uint32_t f = 0; f < count && !failed; ++f) {
                    Face face;
                    for (uint32_t& i : face.index) i = Unsigned(2);
                    Take(2);  // edge flags
                    if (!failed) mesh.faces.push_back(face);
                }
                if (failed || Left() <= 6) return;
                Chunks([this, &mesh](uint16_t inner) {
                    if (inner != kSmoothing) return;
                    const size_t groups = size_t(Left()) / 4;
                    if (groups > mesh.faces.size()) {
                        failed = true;  // more smoothing groups than faces
                        return;
                    }
                    for (size_t f = 0; f < groups; ++f) mesh.faces[f].group = Unsigned(4);
                });
            }
        });
    }

    std::string_view mBytes;
    size_t mPos = 0;
    size_t mLimit;
};

// A triangle corner, as the reader sorts them.
struct Corner {
    float distance;
    uint32_t group;
    uint32_t index;  // 3 x triangle + corner
    aiVector3D position;
};

// The corners the normals of one mesh pass over, counted up to `limit`
// (past it, the count is `limit` + 1). Each triangle has corners of its own,
// sorted with their points as the reader sorts them.
uint64_t NormalWork(Mesh& mesh, uint64_t limit) {
    // Indices out of range are mended as the reader mends them.
    const uint32_t points = static_cast<uint32_t>(mesh.positions.size());
    const uint32_t texCoords = static_cast<uint32_t>(mesh.texCoords);
    for (Face& face : mesh.faces)
        for (uint32_t& i : face.index) {
            if (i >= points) i = points - 1;
            if (texCoords > 0 && i >= texCoords) i = texCoords - 1;
        }
    auto point = [&mesh](size_t corner) -> const aiVector3D& {
        return mesh.positions[mesh.faces[corner / 3].index[corner % 3]];
    };
    const size_t corners = mesh.faces.size() * 3;
    aiVector3D least(1e10f, 1e10f, 1e10f), most(-1e10f, -1e10f, -1e10f);
    for (size_t c = 0; c < corners; ++c) {
        const aiVector3D& p = point(c);
        least.x = std::min(least.x, p.x), least.y = std::min(least.y, p.y), least.z = std::min(least.z, p.z);
        most.x = std::max(most.x, p.x), most.y = std::max(most.y, p.y), most.z = std::max(most.z, p.z);
    }
    const float radius = (most - least).Length() * 1e-5f;
    aiVector3D axis(0.8523f, 0.34321f, 0.5736f);
    axis.Normalize();
    std::vector<Corner> sorted(corners);
    for (size_t c = 0; c < corners; ++c)
        sorted[c] = {point(c) * axis, mesh.faces[c / 3].group, static_cast<uint32_t>(c), point(c)};
    // Distances that are not numbers go last (the reader's order for them is
    // undefined; its look-ups end at them).
    std::sort(sorted.begin(), sorted.end(), [](const Corner& a, const Corner& b) {
        return a.distance < b.distance || (a.distance == a.distance && b.distance != b.distance);
    });
    // Where each corner's look-up starts: the first corner in order not
    // closer to the plane than it by more than the radius, found for all in
    // one pass (in order, that place only moves on); none for a distance that
    // is not a number, whose look-up the reader ends at once.
    std::vector<uint32_t> rank(corners), start(corners);
    size_t numbers = 0;
    while (numbers < corners && sorted[numbers].distance == sorted[numbers].distance) ++numbers;
    for (size_t i = 0, first = 0; i < corners; ++i) {
        rank[sorted[i].index] = static_cast<uint32_t>(i);
        if (i >= numbers) {
            start[i] = static_cast<uint32_t>(corners);
            continue;
        }
        const float low = sorted[i].distance - radius;
        while (first < numbers && sorted[first].distance < low) ++first;
        start[i] = static_cast<uint32_t>(first);
    }
    std::vector<unsigned char> done(corners, 0);
    uint64_t work = 0;
    const float square = radius * radius;
    for (size_t c = 0; c < corners; ++c) {
        if (done[c]) continue;
        const Corner& at = sorted[rank[c]];
        const float high = at.distance + radius;
        for (size_t j = start[rank[c]]; j < numbers && sorted[j].distance < high; ++j) {
            if (++work > limit) return work;
            if ((sorted[j].position - at.position).SquareLength() < square &&
                (at.group == 0 || (sorted[j].group & at.group) != 0 || sorted[j].group == 0))
                done[sorted[j].index] = 1;
        }
    }
    return work;
}

}  // namespace

bool CheckTdsNormals(std::string_view bytes, std::string& error) {
    Walk walk(bytes);
    walk.Main();
    if (walk.failed) return true;  // the reader refuses the file before it computes normals
    uint64_t corners = 0;
    for (const Mesh& mesh : walk.meshes) corners += 3 * uint64_t(mesh.faces.size());
    const uint64_t most = kNormalWorkAllowance + kNormalWorkPerCorner * corners;
    uint64_t work = 0;
    for (size_t m = 0; m < walk.meshes.size(); ++m) {
        Mesh& mesh = walk.meshes[m];
        if (!mesh.faces.empty() && mesh.positions.empty()) return true;  // refused by the reader here
        work += NormalWork(mesh, most - work);
        if (work <= most) continue;
        error = "the 3DS input's mesh " + std::to_string(m + 1) + " of " + std::to_string(walk.meshes.size()) + " (" +
                std::to_string(mesh.faces.size()) +
                " triangles) places so many of its corners at about the same distance from the plane the reader "
                "sorts them by that, computing their normals, it would compare more than " +
                std::to_string(most) + " pairs of corners, a number that grows with their square";
        return false;
    }
    return true;
}

}  // namespace internal
}  // namespace fbxsdk
