#include "daewindows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "daexml.h"
#include "memorybudget.h"

namespace fbxsdk {
namespace internal {

namespace {

// A place in the input: the text of a value, from its first character to
// the quote or '<' that ends it.
struct Span {
    size_t begin = 0, end = 0;
    bool found = false;
};

struct Source {
    Span array;          // the array's text
    Span arrayCount;     // its count attribute's value
    Span accessorCount;  // the accessor's count attribute's value
    uint64_t keys = 0, stride = 1;
    bool sliced = false;
    std::vector<std::pair<size_t, size_t>> ranges;  // keys of each window
};

struct Sampler {
    std::string input;
    std::vector<std::string> sources;  // all its inputs, INPUT among them
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where an attribute's value lies in the input: it ends at the quote that
// opens it (a quote of that kind inside it is written as a reference).
Span ValueSpan(const DaeXml& xml, std::string_view doc, const pugi::xml_attribute& a) {
    Span s;
    const size_t begin = a ? xml.Offset(a.value()) : std::string_view::npos;
    if (begin == std::string_view::npos || begin == 0 || (doc[begin - 1] != '"' && doc[begin - 1] != '\'')) return s;
    const size_t end = doc.find(doc[begin - 1], begin);
    if (end == std::string_view::npos) return s;
    s.begin = begin;
    s.end = end;
    s.found = true;
    return s;
}

// Where the text of an array element lies in the input, when it is one run
// of characters without references (as the windows cut it token by token);
// an empty array has an empty text.
bool ArraySpan(const DaeXml& xml, std::string_view doc, const pugi::xml_node& array, Span& s) {
    s = Span();
    const pugi::xml_node text = array.first_child();
    if (!text) return true;
    if (text.type() != pugi::node_pcdata || text.next_sibling()) return false;
    const size_t begin = xml.Offset(text.value());
    if (begin == std::string_view::npos) return false;
    const size_t end = std::min(doc.size(), doc.find('<', begin));
    if (doc.substr(begin, end - begin).find('&') != std::string_view::npos) return false;
    s.begin = begin;
    s.end = end;
    s.found = true;
    return true;
}

// Where an element lies in the input with the blanks after it, up to the
// next node beside it; not found where no element or comment follows.
Span ElementSpan(const DaeXml& xml, std::string_view doc, const pugi::xml_node& element) {
    Span s;
    const pugi::xml_node next = element.next_sibling();
    size_t begin = xml.Offset(element.name()), end = std::string_view::npos;
    if (next.type() == pugi::node_element) {
        end = xml.Offset(next.name());
        if (end != std::string_view::npos) end -= 1;
    } else if (next.type() == pugi::node_comment) {
        end = xml.Offset(next.value());
        if (end != std::string_view::npos) end = end >= 4 ? end - 4 : std::string_view::npos;
    }
    if (begin == std::string_view::npos || begin == 0 || end == std::string_view::npos || end <= begin) return s;
    begin -= 1;
    size_t last = end;
    while (last > begin && IsXmlSpace(doc[last - 1])) --last;
    if (doc[begin] != '<' || doc[end] != '<' || last == begin || doc[last - 1] != '>') return s;
    s.begin = begin;
    s.end = end;
    s.found = true;
    return s;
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
    std::string_view text = doc.substr(s.array.begin, s.array.end - s.array.begin);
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

bool IsUnusedLibrary(std::string_view name) {
    return name == "library_geometries" || name == "library_controllers" || name == "library_effects" ||
           name == "library_materials" || name == "library_images";
}

}  // namespace

bool SplitDaeAnimations(std::string_view doc, size_t keys, DaeWindows& out, std::string& error) {
    DaeXml xml;
    if (!xml.Load(doc, MemoryBoundOfFile(doc.size()), error)) {
        error = "a document that cannot be read again: " + error;
        return false;
    }
    std::unordered_map<std::string, Source> sources;
    std::vector<Sampler> samplers;
    int animationLibraries = 0;
    bool clips = false, offsets = false, arrays = true, inSampler = false;
    Source* source = nullptr;
    // Libraries the animations do not depend on, left out of the windows
    // after the first (which gives the scene): the meshes, skins, materials
    // and images of a file would be read again with every window.
    std::vector<std::pair<size_t, size_t>> unused;
    bool twice = false;
    const pugi::xml_node top = xml.Element();
    const auto open = [&](const pugi::xml_node& e, uint64_t) {
        const std::string_view name = e.name();
        if (IsUnusedLibrary(name) && e.parent() == top) {
            const Span span = ElementSpan(xml, doc, e);
            if (span.found) unused.emplace_back(span.begin, span.end);
        }
        if (name == "library_animations") ++animationLibraries;
        if (name == "animation_clip") clips = true;
        if (animationLibraries <= 0) return;
        if (name == "source") {
            auto made = sources.emplace(e.attribute("id").value(), Source());
            twice = twice || !made.second;
            source = &made.first->second;
        } else if (source && name.size() > 6 && name.substr(name.size() - 6) == "_array") {
            arrays = arrays && ArraySpan(xml, doc, e, source->array);
            source->arrayCount = ValueSpan(xml, doc, e.attribute("count"));
        } else if (source && name == "accessor") {
            const pugi::xml_attribute count = e.attribute("count"), stride = e.attribute("stride");
            source->accessorCount = ValueSpan(xml, doc, count);
            const int n = count.as_int();
            source->keys = n < 0 ? 0 : uint64_t(n);
            source->stride = stride ? stride.as_uint() : 1;
            if (!source->accessorCount.found || n < 0 || source->stride == 0 || e.attribute("offset").as_uint() != 0)
                offsets = true;
        } else if (name == "sampler") {
            samplers.emplace_back();
            inSampler = true;
        } else if (name == "input" && inSampler) {
            const std::string ref = Reference(e.attribute("source").value());
            if (std::string_view(e.attribute("semantic").value()) == "INPUT") samplers.back().input = ref;
            samplers.back().sources.push_back(ref);
        }
    };
    const auto close = [&](const pugi::xml_node& e) {
        const std::string_view name = e.name();
        if (name == "library_animations") --animationLibraries;
        if (name == "source") source = nullptr;
        if (name == "sampler") inSampler = false;
    };
    WalkElements(xml.Root(), open, close);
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
    if (!arrays) {
        error = "animation arrays written with references, comments or CDATA sections";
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
        if (!s.sliced || s.array.end <= s.array.begin) continue;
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
            TokenOffsets(doc.substr(s.array.begin, s.array.end - s.array.begin), s.array.begin, sorted);
        std::vector<size_t> at(wanted.size());
        for (size_t i = 0; i < order.size(); ++i) at[order[i]] = found[i];
        for (size_t w = 0; w < windows; ++w) {
            const size_t count = s.ranges[w].second - s.ranges[w].first;
            const size_t begin = at[2 * w], end = std::max(at[2 * w], at[2 * w + 1]);
            edits[w].push_back({s.array.begin, s.array.end, " " + std::string(doc.substr(begin, end - begin)) + " "});
            if (s.arrayCount.found)
                edits[w].push_back({s.arrayCount.begin, s.arrayCount.end, std::to_string(count * s.stride)});
            edits[w].push_back({s.accessorCount.begin, s.accessorCount.end, std::to_string(count)});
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
