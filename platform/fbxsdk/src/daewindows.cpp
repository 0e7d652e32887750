#include "daewindows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "xmltags.h"

namespace fbxsdk {
namespace internal {

namespace {

struct Source {
    size_t arrayBegin = 0, arrayEnd = 0;  // the array's text
    std::string_view arrayCount;          // its count attribute's value
    std::string_view accessorCount;       // the accessor's count attribute's value
    uint64_t keys = 0, stride = 1;
    bool sliced = false;
    std::vector<std::pair<size_t, size_t>> ranges;  // keys of each window
};

struct Sampler {
    std::string input;
    std::vector<std::string> sources;  // all its inputs, INPUT among them
};

uint64_t Number(std::string_view text, bool& ok) {
    uint64_t v = 0;
    ok = !text.empty() && text.size() < 16;
    for (char c : text) {
        if (c < '0' || c > '9') ok = false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

std::string_view Reference(std::string_view url) {
    if (!url.empty() && url[0] == '#') url.remove_prefix(1);
    return url;
}

// The offsets of the tokens `wanted` (in increasing order) of an array's
// text; the text's end for a token past the last.
std::vector<size_t> TokenOffsets(std::string_view text, size_t base, const std::vector<uint64_t>& wanted) {
    std::vector<size_t> offsets(wanted.size(), base + text.size());
    size_t next = 0;
    uint64_t index = 0;
    for (size_t p = 0; p < text.size() && next < wanted.size();) {
        while (p < text.size() && IsXmlSpace(text[p])) ++p;
        if (p == text.size()) break;
        while (next < wanted.size() && wanted[next] == index) offsets[next++] = base + p;
        while (p < text.size() && !IsXmlSpace(text[p])) ++p;
        ++index;
    }
    return offsets;
}

// The key times of an input source, or false when they are not numbers in
// increasing order.
bool Times(std::string_view doc, const Source& s, std::vector<double>& times) {
    std::string_view text = doc.substr(s.arrayBegin, s.arrayEnd - s.arrayBegin);
    times.clear();
    uint64_t index = 0;
    for (size_t p = 0; p < text.size() && times.size() < s.keys;) {
        while (p < text.size() && IsXmlSpace(text[p])) ++p;
        const size_t start = p;
        while (p < text.size() && !IsXmlSpace(text[p])) ++p;
        if (start == p) break;
        if (index++ % s.stride != 0) continue;
        const std::string token(text.substr(start, p - start));
        char* end = nullptr;
        const double t = std::strtod(token.c_str(), &end);
        if (end != token.c_str() + token.size() || !(t == t) || (!times.empty() && t < times.back())) return false;
        times.push_back(t);
    }
    return times.size() == s.keys;
}

}  // namespace

bool SplitDaeAnimations(std::string_view doc, size_t keys, DaeWindows& out, std::string& error) {
    std::unordered_map<std::string, Source> sources;
    std::vector<Sampler> samplers;
    int animationLibraries = 0;
    bool clips = false, offsets = false;
    Source* source = nullptr;
    size_t arrayStart = 0;
    // Libraries the animations do not depend on, left out of the windows
    // after the first (which gives the scene): the meshes, skins, materials
    // and images of a file would be read again with every window.
    std::vector<std::pair<size_t, size_t>> unused;
    size_t unusedStart = 0;
    bool inUnused = false, twice = false;
    WalkXmlTags(doc, [&](const XmlTag& tag) {
        if (tag.name == "library_geometries" || tag.name == "library_controllers" || tag.name == "library_effects" ||
            tag.name == "library_materials" || tag.name == "library_images") {
            if (!tag.closing && !inUnused) unusedStart = tag.begin;
            if ((tag.closing && inUnused) || (tag.empty && !inUnused)) unused.emplace_back(unusedStart, tag.end);
            inUnused = !tag.closing && !tag.empty;
        }
        if (tag.name == "library_animations" && !tag.empty) animationLibraries += tag.closing ? -1 : 1;
        if (tag.name == "animation_clip") clips = true;
        if (animationLibraries <= 0) return;
        if (tag.name == "source") {
            source = nullptr;
            if (!tag.closing && !tag.empty) {
                auto made = sources.emplace(std::string(XmlAttribute(tag.text, "id")), Source());
                twice = twice || !made.second;
                source = &made.first->second;
            }
            return;
        }
        if (!source && tag.name != "sampler" && tag.name != "input") return;
        if (source && tag.name.size() > 6 && tag.name.substr(tag.name.size() - 6) == "_array") {
            if (!tag.closing) {
                source->arrayCount = XmlAttribute(tag.text, "count");
                arrayStart = tag.empty ? tag.begin : tag.end;
                source->arrayBegin = source->arrayEnd = arrayStart;
            } else {
                source->arrayBegin = arrayStart;
                source->arrayEnd = tag.begin;
            }
        } else if (source && tag.name == "accessor" && !tag.closing) {
            bool ok = true;
            source->accessorCount = XmlAttribute(tag.text, "count");
            source->keys = Number(source->accessorCount, ok);
            const std::string_view stride = XmlAttribute(tag.text, "stride");
            source->stride = stride.empty() ? 1 : Number(stride, ok);
            const std::string_view offset = XmlAttribute(tag.text, "offset");
            if (!ok || source->stride == 0 || (!offset.empty() && offset != "0")) offsets = true;
        } else if (tag.name == "sampler" && !tag.closing) {
            samplers.emplace_back();
        } else if (tag.name == "input" && !tag.closing && !samplers.empty()) {
            const std::string ref(Reference(XmlAttribute(tag.text, "source")));
            if (XmlAttribute(tag.text, "semantic") == "INPUT") samplers.back().input = ref;
            samplers.back().sources.push_back(ref);
        }
    });
    if (clips) {
        error = "animation clips";
        return false;
    }
    if (twice) {
        error = "animation sources of one id";
        return false;
    }
    if (offsets) {
        error = "an animation accessor with an offset or without a count";
        return false;
    }
    // The windows follow the keys of the longest input.
    const Source* longest = nullptr;
    for (const Sampler& s : samplers) {
        auto it = sources.find(s.input);
        if (it != sources.end() && (!longest || it->second.keys > longest->keys)) longest = &it->second;
    }
    std::vector<double> times;
    if (!longest || !Times(doc, *longest, times)) {
        error = "animation key times that are not numbers in increasing order";
        return false;
    }
    const size_t windows = std::max<size_t>(1, (times.size() + keys - 1) / keys);
    out.ends.clear();
    for (size_t w = 1; w < windows; ++w) out.ends.push_back(times[w * keys]);
    out.ends.push_back(0.0);  // the last window's end is not used
    for (const Sampler& s : samplers) {
        auto input = sources.find(s.input);
        if (input == sources.end()) continue;
        if (!Times(doc, input->second, times)) {
            error = "animation key times that are not numbers in increasing order";
            return false;
        }
        std::vector<std::pair<size_t, size_t>> ranges;
        size_t lo = 0;
        for (size_t w = 0; w < windows; ++w) {
            size_t hi = times.size();
            if (w + 1 < windows)
                hi = std::min(times.size(),
                              size_t(std::lower_bound(times.begin(), times.end(), out.ends[w]) - times.begin()) + 2);
            ranges.emplace_back(lo, hi);
            if (w + 1 < windows) {
                const size_t first = size_t(std::lower_bound(times.begin(), times.end(), out.ends[w]) - times.begin());
                lo = first >= 2 ? first - 2 : 0;
            }
        }
        // A channel far denser than the longest in some stretch would make
        // its window as slow as the whole.
        for (const auto& r : ranges)
            if (r.second - r.first > 8 * keys + 4) {
                error = "channels far denser than the longest in places";
                return false;
            }
        for (const std::string& id : s.sources) {
            auto it = sources.find(id);
            if (it == sources.end()) continue;
            Source& used = it->second;
            if ((used.sliced && used.ranges != ranges) || used.keys != input->second.keys) {
                error = "an animation source shared by channels of different keys";
                return false;
            }
            used.sliced = true;
            used.ranges = ranges;
        }
    }
    // Where each window's part of each source begins and ends.
    std::vector<std::vector<DaeWindows::Edit>> edits(windows);
    for (auto& entry : sources) {
        const Source& s = entry.second;
        if (!s.sliced || s.arrayEnd <= s.arrayBegin) continue;
        std::vector<uint64_t> wanted;
        for (const auto& r : s.ranges) {
            wanted.push_back(r.first * s.stride);
            wanted.push_back(r.second * s.stride);
        }
        std::vector<size_t> order(wanted.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return wanted[a] < wanted[b]; });
        std::vector<uint64_t> sorted;
        for (size_t i : order) sorted.push_back(wanted[i]);
        const std::vector<size_t> found =
            TokenOffsets(doc.substr(s.arrayBegin, s.arrayEnd - s.arrayBegin), s.arrayBegin, sorted);
        std::vector<size_t> at(wanted.size());
        for (size_t i = 0; i < order.size(); ++i) at[order[i]] = found[i];
        for (size_t w = 0; w < windows; ++w) {
            const size_t count = s.ranges[w].second - s.ranges[w].first;
            const size_t begin = at[2 * w], end = std::max(at[2 * w], at[2 * w + 1]);
            edits[w].push_back({s.arrayBegin, s.arrayEnd, " " + std::string(doc.substr(begin, end - begin)) + " "});
            const auto place = [&](std::string_view value) { return size_t(value.data() - doc.data()); };
            if (!s.arrayCount.empty())
                edits[w].push_back(
                    {place(s.arrayCount), place(s.arrayCount) + s.arrayCount.size(), std::to_string(count * s.stride)});
            edits[w].push_back(
                {place(s.accessorCount), place(s.accessorCount) + s.accessorCount.size(), std::to_string(count)});
        }
    }
    for (size_t w = 1; w < windows; ++w)
        for (const auto& span : unused) edits[w].push_back({span.first, span.second, std::string()});
    for (auto& list : edits)
        std::sort(list.begin(), list.end(),
                  [](const DaeWindows::Edit& a, const DaeWindows::Edit& b) { return a.begin < b.begin; });
    for (const auto& list : edits)
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].begin < list[i - 1].end) {
                error = "animation sources that overlap";
                return false;
            }
    out.edits = std::move(edits);
    return true;
}

std::string DaeWindows::Document(std::string_view doc, size_t w) const {
    std::string text;
    size_t copied = 0;
    for (const Edit& e : edits[w]) {
        text.append(doc.substr(copied, e.begin - copied));
        text += e.text;
        copied = e.end;
    }
    text.append(doc.substr(copied));
    return text;
}

}  // namespace internal
}  // namespace fbxsdk
