// Building a scene from the element tree of an FBX file.
#pragma once

#include <functional>
#include <string>

#include "fbxdocument.h"
#include "internal.h"

namespace fbxsdk {
namespace internal {

// Fills `scene` (emptied first) from the document. `progress` receives percentages. False with `error` set when the
// file's contents are unusable.
bool BuildSceneFromFbx(const FbxDocumentTree& doc, FbxScene* scene, std::string& error,
                       const std::function<void(float)>& progress);

}  // namespace internal
}  // namespace fbxsdk
