// The manager that owns every object of our FBX layer, import settings,
// the importer and the geometry converter.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fbxsdk/fbxscene.h"
#include "fbxsdk/fbxtypes.h"

namespace fbxsdk {

class FbxIOSettings;

namespace internal {
struct ManagerStore;
}

class FbxManager {
public:
    static FbxManager* Create();
    // Destroys every object created through the manager, then the manager.
    void Destroy();

    // Version text of this layer; with full, the long form.
    static const char* GetVersion(bool full = true);
    // The FBX file format version this layer reads up to.
    static void GetFileFormatVersion(int& major, int& minor, int& revision);

    void SetIOSettings(FbxIOSettings* settings) { mIOSettings = settings; }
    FbxIOSettings* GetIOSettings() const { return mIOSettings; }

    // This layer has no plug-ins: nothing is loaded and the result is true.
    bool LoadPluginsDirectory(const char* directory, const char* extensions = nullptr);

    // Layer-internal: object registry.
    void RegisterObject(FbxObject* object);
    void DestroyObject(FbxObject* object);
    FbxUInt64 NextUniqueID() { return ++mLastUniqueID; }
    internal::ManagerStore& Store() { return *mStore; }

    FbxManager(const FbxManager&) = delete;
    FbxManager& operator=(const FbxManager&) = delete;

private:
    FbxManager();
    ~FbxManager();
    internal::ManagerStore* mStore;
    std::vector<FbxObject*> mObjects;
    FbxIOSettings* mIOSettings = nullptr;
    FbxUInt64 mLastUniqueID = 0;
};

// Import settings, addressed by "|"-separated paths.
class FbxIOSettings : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxIOSettings, FbxObject)
public:
    void SetBoolProp(const char* path, bool value);
    void SetStringProp(const char* path, const FbxString& value);

private:
    std::map<std::string, bool> mBools;
    std::map<std::string, std::string> mStrings;
};

// Called during an import with the percentage done; returning false is
// ignored (the import always runs to its end).
typedef bool (*FbxProgressCallback)(void* args, float percentage, const char* status);

namespace internal {
struct ImportState;
}

// Reads a file into a scene: binary and ASCII FBX 7.1 to 7.7 with our own
// reader; DAE, 3DS, OBJ and DXF files through Assimp.
class FbxImporter : public FbxObject {
    FBXSDK_OBJECT_DECLARE(FbxImporter, FbxObject)
public:
    ~FbxImporter() override;
    // Opens and parses the file; false with the status set when it cannot be
    // read. `fileFormat` -1 chooses the reader from the file.
    bool Initialize(const char* fileName, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // The opened file's FBX version (7.4.0 for 7400); 0.0.0 for other formats.
    void GetFileVersion(int& major, int& minor, int& revision) const;
    bool IsFBX() const;
    void SetProgressCallback(FbxProgressCallback callback, void* args = nullptr);
    // Builds the scene from the initialized file (always blocking).
    bool Import(FbxDocument* document, bool nonBlocking = false);
    FbxStatus& GetStatus() { return mStatus; }
    const FbxStatus& GetStatus() const { return mStatus; }

private:
    FbxStatus mStatus;
    internal::ImportState* mState = nullptr;
    FbxProgressCallback mCallback = nullptr;
    void* mCallbackArgs = nullptr;
};

// Mesh clean-up on a whole scene.
class FbxGeometryConverter {
public:
    explicit FbxGeometryConverter(FbxManager* manager) : mManager(manager) {}
    // Removes polygons with fewer than three distinct corners or with corners
    // outside the control points from every mesh; the affected nodes are
    // added to `badMeshes` when given. Result: the number of meshes changed.
    int RemoveBadPolygonsFromMeshes(FbxScene* scene, FbxArray<FbxNode*>* badMeshes = nullptr);
    // Triangulates every mesh of the scene in place (`replace` and `legacy`
    // make no difference). True when every mesh was triangulated.
    bool Triangulate(FbxScene* scene, bool replace, bool legacy = false);

private:
    [[maybe_unused]] FbxManager* mManager;
};

}  // namespace fbxsdk
