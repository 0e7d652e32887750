// The tags of an XML text, walked in order without building a document:
// comments, CDATA sections, processing instructions and declarations are
// skipped, quoted attribute values honoured. Where the text is not well
// formed an XML parser stops, while the walk goes on.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace fbxsdk {
namespace internal {

struct XmlTag {
    std::string_view name;
    std::string_view text;  // from '<' to the closing '>', without it
    size_t begin = 0;       // offset of '<'
    size_t end = 0;         // offset past '>'
    bool closing = false;   // </name>
    bool empty = false;     // <name/>
};

inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of attribute `name` in the text of a start tag, or empty.
inline std::string_view XmlAttribute(std::string_view tag, std::string_view name) {
    size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        size_t p = at + name.size();
        const bool starts = at > 0 && IsXmlSpace(tag[at - 1]);
        at = p;
        if (!starts) continue;
        while (p < tag.size() && IsXmlSpace(tag[p])) ++p;
        if (p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && IsXmlSpace(tag[p])) ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
        const size_t end = tag.find(tag[p], p + 1);
        if (end == std::string_view::npos) return {};
        return tag.substr(p + 1, end - p - 1);
    }
    return {};
}

// Calls `onTag(const XmlTag&)` for each start, empty and end tag.
template <class F>
void WalkXmlTags(std::string_view xml, F&& onTag) {
    size_t p = 0;
    const size_t n = xml.size();
    auto skipPast = [&](const char* end) {
        const size_t at = xml.find(end, p);
        p = at == std::string_view::npos ? n : at + std::strlen(end);
    };
    while ((p = xml.find('<', p)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(p);
        if (rest.compare(0, 4, "<!--") == 0) {
            skipPast("-->");
            continue;
        }
        if (rest.compare(0, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
            continue;
        }
        if (rest.compare(0, 2, "<?") == 0) {
            skipPast("?>");
            continue;
        }
        if (rest.compare(0, 2, "<!") == 0) {
            skipPast(">");
            continue;
        }
        XmlTag tag;
        tag.begin = p;
        tag.closing = rest.size() > 1 && rest[1] == '/';
        size_t q = p + (tag.closing ? 2 : 1);
        const size_t nameStart = q;
        while (q < n && !IsXmlSpace(xml[q]) && xml[q] != '>' && xml[q] != '/') ++q;
        tag.name = xml.substr(nameStart, q - nameStart);
        char quote = 0;
        while (q < n && (quote || xml[q] != '>')) {
            if (quote && xml[q] == quote)
                quote = 0;
            else if (!quote && (xml[q] == '"' || xml[q] == '\''))
                quote = xml[q];
            ++q;
        }
        tag.text = xml.substr(p, q - p);
        tag.empty = !tag.closing && q > 0 && q < n && xml[q - 1] == '/';
        tag.end = q < n ? q + 1 : n;
        p = q;
        onTag(static_cast<const XmlTag&>(tag));
    }
}

}  // namespace internal
}  // namespace fbxsdk
