// FBX SDK set-up, file loading and the import progress display.
#pragma once

#include <string>

#include "fbxsdk/fbxsdk.h"

// Creates the manager with its import settings and an empty import scene.
// False, after the message on standard output (also stored, without its
// line break, in error when given), when either cannot be created; a manager
// already created is left for DestroySdkObjects.
bool InitializeSdkObjects(fbxsdk::FbxManager*& manager, fbxsdk::FbxScene*& scene, std::string* error = nullptr);

// Destroys the manager and everything created through it. The load result is
// not used.
void DestroySdkObjects(fbxsdk::FbxManager* manager, bool result);

// Imports the file into the document; true when it was imported. Asks once
// for a password when the file needs one.
bool LoadScene(fbxsdk::FbxManager* manager, fbxsdk::FbxDocument* scene, const char* filename);

// Shows the import percentage on one console line; always lets the import go on.
bool ImportProgresssCB(void* args, float percentage, const char* status);
