// DAE animations of many keys, read a window of time at a time. Assimp's
// reader searches each channel from its first key for every key it makes, so
// its time grows with the square of a channel's keys (a 1-hour take at 120
// keys a second would take minutes per channel). Read in windows of a few
// thousand keys (each channel cut to the keys of the window and two more on
// either side, all else in the file unchanged), a take costs time in
// proportion to its keys, and every key made within a window is the one
// Assimp would make from the whole file: its value depends on the two keys
// around it only, and its time on the times before it, which are the same
// from the first key of the cut channels on. The windows after the first
// leave out the libraries the animations do not depend on (meshes, skins,
// materials, images).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fbxsdk {
namespace internal {

struct DaeWindows {
    // Per window, in time order: the places of the document it changes, and
    // their text in it.
    struct Edit {
        size_t begin, end;
        std::string text;
    };
    std::vector<std::vector<Edit>> edits;
    // Window w gives the keys before ends[w] seconds (the last one, all).
    std::vector<double> ends;

    size_t size() const { return edits.size(); }
    // The document of window `w`, made when it is read.
    std::string Document(std::string_view doc, size_t w) const;
};

// Cuts the animations of `doc` into windows of about `keys` keys of its
// longest channel. False with `error` when its animations take a form the
// windows do not keep (animation clips, accessors with an offset, a source
// shared by channels of different key times, key times out of order).
bool SplitDaeAnimations(std::string_view doc, size_t keys, DaeWindows& out, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
