/*
 * Runs one FBX SDK session, from creating the manager to destroying it, and loads a file into a
 * document with progress and errors on standard output. The manager has to come first, because the
 * import settings, the scene and the importer are all created through it and it releases them when
 * destroyed. The import settings are the shared state: set-up attaches them to the manager, and
 * the loader fetches them back to open the file, switch on content and supply a password.
 */
#include "readers/fbx/fbxreadercommon.h"

#include <cstdio>
#include <string>

using namespace fbxsdk;

namespace {

// The numbers of FbxStatus::ePasswordError and FbxStatus::eInvalidFileVersion, which LoadScene
// compares with GetCode().
const int kStatusPasswordError = 5;
const int kStatusInvalidFileVersion = 6;

// Import settings switched on for FBX files, in this order.
const char* const kFbxImportSwitches[] = {
    "Import|AdvOptGrp|FileFormat|Fbx|Material",
    "Import|AdvOptGrp|FileFormat|Fbx|Texture",
    "Import|AdvOptGrp|FileFormat|Fbx|Link",
    "Import|AdvOptGrp|FileFormat|Fbx|Shape",
    "Import|AdvOptGrp|FileFormat|Fbx|Gobo",
    "Import|AdvOptGrp|FileFormat|Fbx|Animation",
    "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings",
};

// Prints the set-up failure on standard output and stores it in error.
bool setupFailed(const char* message, std::string* error) {
    std::printf("%s\n", message);
    std::fflush(stdout);
    if (error) *error = message;
    // The result is false on every call, so a caller can report and leave in one return statement.
    return false;
}

}  // namespace

bool InitializeSdkObjects(FbxManager*& manager, FbxScene*& scene, std::string* error) {
    manager = FbxManager::Create();
    if (!manager) return setupFailed("Error: Unable to create FBX Manager!", error);
    std::printf("FBX SDK version %s\n", manager->GetVersion(true));

    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    // LoadScene gets these settings through GetIOSettings(), so they must be attached before a
    // file is loaded.
    manager->SetIOSettings(settings);

    FbxString directory = FbxGetApplicationDirectory();
    // The result is not checked: set-up goes on whether or not plug-ins were loaded.
    manager->LoadPluginsDirectory(directory.Buffer(), nullptr);

    scene = FbxScene::Create(manager, "My Scene");
    if (!scene) return setupFailed("Error: Unable to create FBX scene!", error);
    return true;
}

void DestroySdkObjects(FbxManager* manager, bool /*result*/) {
    if (manager) manager->Destroy();
}

bool LoadScene(FbxManager* manager, FbxDocument* scene, const char* filename) {
    int sdkMajor = 0, sdkMinor = 0, sdkRevision = 0;
    int fileMajor = 0, fileMinor = 0, fileRevision = 0;
    FbxManager::GetFileFormatVersion(sdkMajor, sdkMinor, sdkRevision);

    FbxImporter* importer = FbxImporter::Create(manager, "");
    // The format argument -1 leaves it to the SDK to detect the file format.
    const bool initialized = importer->Initialize(filename, -1, manager->GetIOSettings());
    // Asked for before the result is checked, because the message about an unsupported version
    // needs the file's numbers after a failed Initialize too.
    importer->GetFileVersion(fileMajor, fileMinor, fileRevision);

    if (!initialized) {
        const FbxStatus& status = importer->GetStatus();
        std::printf("Call to FbxImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", status.GetErrorString());
        if (status.GetCode() == kStatusInvalidFileVersion) {
            std::printf("FBX file format version for this FBX SDK is %d.%d.%d\n", sdkMajor, sdkMinor, sdkRevision);
            std::printf("FBX file format version for file '%s' is %d.%d.%d\n\n", filename, fileMajor, fileMinor,
                        fileRevision);
        }
        // The importer goes with the manager.
        return false;
    }

    std::printf("FBX file format version for this FBX SDK is %d.%d.%d\n", sdkMajor, sdkMinor, sdkRevision);
    if (importer->IsFBX()) {
        std::printf("FBX file format version for file '%s' is %d.%d.%d\n\n", filename, fileMajor, fileMinor,
                    fileRevision);
        // Import reads these switches, so they are set after IsFBX() can answer but before the
        // import starts.
        FbxIOSettings* settings = manager->GetIOSettings();
        for (const char* path : kFbxImportSwitches) settings->SetBoolProp(path, true);
    }

    importer->SetProgressCallback(ImportProgresssCB, nullptr);

    std::printf("Importing FBX...\n");
    // False asks for a blocking import, so the result is final when the call returns.
    bool imported = importer->Import(scene, false);
    std::printf("Import Complete!\n");

    // Only a password error leads to a second attempt; other failures go straight to the clean-up
    // and return false.
    if (!imported && importer->GetStatus().GetCode() == kStatusPasswordError) {
        std::printf("Please enter password: ");
        std::fflush(stdout);
        char password[1024];
        password[0] = '\0';
        // The width 1023 leaves one byte of the buffer for the terminating zero. When nothing can
        // be read, the buffer is reset and the second attempt still runs.
        if (std::scanf("%1023s", password) != 1) password[0] = '\0';

        FbxIOSettings* settings = manager->GetIOSettings();
        settings->SetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxString(password));
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);

        // The same importer is used again and the result replaces the first one, so the function
        // returns the outcome of the last attempt.
        imported = importer->Import(scene, false);
        if (!imported && importer->GetStatus().GetCode() == kStatusPasswordError) {
            std::printf("\nPassword is wrong, import aborted.\n");
        }
    }

    importer->Destroy(false);
    return imported;
}

bool ImportProgresssCB(void* /*args*/, float percentage, const char* /*status*/) {
    // The cast cuts off the fraction, so 7.9 shows as 07%. The carriage return lets the next call
    // overwrite the number, and without a line break the text needs the explicit flush to appear.
    std::printf("%02ld%%\r", static_cast<long>(percentage));
    std::fflush(stdout);
    return true;
}
