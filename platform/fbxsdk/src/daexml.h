// A DAE text read into an XML document as Assimp's reader reads it: the bytes
// up to the first NUL byte, taken as UTF-8, parsed by pugixml with every kind
// of node kept (the declaration, the DOCTYPE with its internal subset,
// comments, CDATA sections, processing instructions), character and entity
// references replaced and tabs and line breaks in attribute values turned into
// spaces. What the guards of the Assimp road count on this document is what
// the reader builds from; its integers are read as the reader reads them
// (pugixml's own conversions: leading blanks, a sign, hexadecimal).
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fbxsdk {
namespace internal {

class DaeXml {
public:
    DaeXml() = default;
    DaeXml(const DaeXml&) = delete;
    DaeXml& operator=(const DaeXml&) = delete;

    // False with `error` set when the text is not well formed (the reader
    // then reads nothing either), or when its document would take more than
    // `memoryBound` bytes (the text included).
    bool Load(std::string_view bytes, uint64_t memoryBound, std::string& error);

    pugi::xml_node Root() const { return mDocument.root(); }
    pugi::xml_node Element() const { return mDocument.document_element(); }

    // The offset in the input of the first character of a name or value of
    // the document, or npos. Names and values are kept in place in a copy of
    // the input, so a value begins where its text begins in the input (a
    // reference inside it makes it shorter than its text there).
    size_t Offset(const char* text) const;

private:
    std::vector<char> mText;  // parsed in place; outlives the document
    pugi::xml_document mDocument;
};

// The id a local reference names ("#id" or a bare id).
inline std::string Reference(const char* url) { return url[0] == '#' ? std::string(url + 1) : std::string(url); }

// Calls open(element, depth) for each element below `root` in document order
// (depth 1 for root's children) and close(element) after all it contains,
// without recursion: a document may nest its elements as deep as its length.
template <class Open, class Close>
void WalkElements(const pugi::xml_node& root, Open&& open, Close&& close) {
    pugi::xml_node n = root.first_child();
    uint64_t depth = 1;
    while (n) {
        if (n.type() == pugi::node_element) {
            open(n, depth);
            if (n.first_child()) {
                n = n.first_child();
                ++depth;
                continue;
            }
            close(n);
        }
        while (!n.next_sibling()) {
            n = n.parent();
            --depth;
            if (!n || n == root) return;
            close(n);
        }
        n = n.next_sibling();
    }
}

}  // namespace internal
}  // namespace fbxsdk
