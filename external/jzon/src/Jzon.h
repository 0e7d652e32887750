// Jzon: the JSON document library of Kestrune.
//
// A document is a tree of Jzon::Node values. A node is a small handle onto a
// reference-counted payload; copying a node shares the payload, and a node
// that is about to change while shared gets its own copy first (copy on
// write, one level deep). Every scalar is held as text: a number node keeps
// the characters that the writer emits, produced once when the node is made.
//
// Nodes, parsers and writers are not thread-safe: a tree and every node that
// shares payloads with it must be used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Jzon {

class Node {
public:
    enum Type { Invalid = 0, Object = 1, Array = 2, Null = 3, String = 4, Number = 5, Bool = 6 };

    typedef std::pair<std::string, Node> NamedNode;

    class Data;
    // A position in the children of a node (defined below).
    class const_iterator;
    typedef const_iterator iterator;

    // The shared payload of one or more handles: a container, or a value
    // whose text is too long to be held in the handle itself. A payload and
    // what it holds take one block of memory: the text of a value, or room
    // for a container's children, follows the fields. A container that
    // outgrows that room moves its children to a block of their own.
    // Objects hold each member as two nodes: the name (a String node, most
    // often inline) followed by the value.
    class Data {
    public:
        // A container with room for `capacity` child nodes.
        static Data* makeContainer(Type type, size_t capacity);
        static Data* makeValue(Type type, const char* text, size_t length);
        // A container of the same type with its own copy of the children
        // list (the children are shared), or a value with the same text.
        static Data* copyOf(const Data& other);
        // Frees the block; the children must have been released already.
        static void free(Data* data);

        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        void addRef() { ++refCount; }
        // True when the caller dropped the last reference and must delete.
        bool release() { return --refCount == 0; }

        bool isContainer() const { return type == Object || type == Array; }
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
        Node* trailing() { return reinterpret_cast<Node*>(this + 1); }
        // Makes room for at least `needed` children.
        void grow(size_t needed);

        int32_t refCount;
        Type type;
        uint32_t count;     // child nodes, or bytes of text
        uint32_t capacity;  // room for child nodes
        Node* children;     // the child nodes (null for values)

    private:
        explicit Data(Type kind) : refCount(1), type(kind), count(0), capacity(0), children(nullptr) {}
        ~Data() {}
    };

    Node() { setPayload(nullptr); }
    explicit Node(Type type);
    Node(const Node& other) {
        copyBits(other);
        if (Data* shared = payload()) shared->addRef();
    }
    Node(Node&& other) noexcept {
        copyBits(other);
        other.setPayload(nullptr);
    }
    // A value node of the given type holding `text`; String text is
    // unescaped (this is how the parser makes its values). Other types give
    // a Null node.
    Node(Type type, const std::string& text);
    // String nodes; the text is stored as given.
    Node(const std::string& text);
    Node(const char* text);
    // Number nodes.
    Node(int value);
    Node(unsigned int value);
    Node(long value);
    Node(unsigned long value);
    Node(long long value);
    Node(unsigned long long value);
    // The shortest text that reads back to exactly the value (a float as a
    // float, a double as a double), whatever the locale: plain decimal ("0.5",
    // "3", "123456.79") or, where shorter, with an exponent ("1e-05",
    // "1e+06"); negative zero is "-0". A value that is not finite gives a
    // Null node, since JSON has no text for it.
    Node(float value);
    Node(double value);
    Node(bool value);
    ~Node();

    Type type() const {
        if (tag != 0) return static_cast<Type>(tag);
        Data* data = payload();
        return data ? data->type : Invalid;
    }

    std::string toString(const std::string& def = std::string()) const;
    int toInt(int def = 0) const;
    float toFloat(float def = 0.0f) const;
    double toDouble(double def = 0.0) const;
    bool toBool(bool def = false) const;

    void setNull();
    void set(Type type, const std::string& value);
    void set(const std::string& value);
    void set(const char* value);
    void set(int value);
    void set(unsigned int value);
    void set(long value);
    void set(unsigned long value);
    void set(long long value);
    void set(unsigned long long value);
    void set(float value);
    void set(double value);
    void set(bool value);

    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    Node& operator=(const std::string& value);
    Node& operator=(const char* value);
    Node& operator=(int value);
    Node& operator=(unsigned int value);
    Node& operator=(long value);
    Node& operator=(unsigned long value);
    Node& operator=(long long value);
    Node& operator=(unsigned long long value);
    Node& operator=(float value);
    Node& operator=(double value);
    Node& operator=(bool value);

    // Objects: append a member (repeated names are kept). Arrays: append an
    // element. Other nodes: no effect.
    void add(const std::string& name, const Node& node);
    void add(const std::string& name, Node&& node);
    void add(const Node& node);
    void add(Node&& node);
    // Objects and arrays: makes room for `count` children in all, so that
    // adding up to that many allocates nothing. Other nodes: no effect.
    void reserve(size_t count);
    void append(const Node& other);
    void remove(size_t index);
    void remove(const std::string& name);
    void clear();

    bool has(const std::string& name) const;
    Node get(const std::string& name) const;
    Node get(size_t index) const;
    size_t getCount() const;

    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Node& other) const;
    bool operator!=(const Node& other) const { return !(*this == other); }

    // Gives this handle a payload of its own when the payload is shared.
    void detach();

private:
    friend class Writer;

    // A value whose text has at most this many bytes is held in the handle
    // itself: no payload, no allocation, copied with the handle.
    static const size_t InlineCapacity = 14;

    bool isValue() const { return type() >= Null; }
    // The payload, or null for an inline value and for an Invalid node.
    Data* payload() const {
        if (tag != 0) return nullptr;
        Data* data;
        std::memcpy(&data, text, sizeof data);
        return data;
    }
    void copyBits(const Node& other) {
        std::memcpy(text, other.text, InlineCapacity);
        size = other.size;
        tag = other.tag;
    }
    void setPayload(Data* data) {
        std::memcpy(text, &data, sizeof data);
        size = 0;
        tag = 0;
    }
    // The text of a value node (inline or in the payload).
    const char* textData() const { return tag != 0 ? text : payload()->text(); }
    size_t textSize() const { return tag != 0 ? size : payload()->count; }
    // Makes this node the value `type` with `text`.
    void assignValue(Type type, const char* text, size_t length);
    // Turns this value node into `type` with `text`.
    void setValue(Type type, const std::string& text);
    void setNumberText(const char* text, size_t length);
    template <typename T>
    void assignNumber(T value);
    template <typename T>
    void setNumber(T value);
    void releasePayload();
    // Appends to a container held by this handle alone.
    void push(Node&& node);
    static bool nameIs(const Node& name, const std::string& wanted);
    static void destroy(Data* data);

    // tag 0: `text` starts with the payload pointer (null for Invalid).
    // Otherwise tag is the type of an inline value whose text is the first
    // `size` bytes of `text`.
    alignas(Data*) char text[InlineCapacity];
    uint8_t size;
    uint8_t tag;
};

// A position in the children of a node. Dereferencing gives the pair of
// the child's name (empty for array elements) and a handle sharing the
// child; children are changed through their own handles (get, then add
// again) or with remove/clear/append.
class Node::const_iterator {
public:
    typedef std::input_iterator_tag iterator_category;
    typedef NamedNode value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const NamedNode reference;
    class pointer {
    public:
        explicit pointer(NamedNode value) : pair(std::move(value)) {}
        const NamedNode* operator->() const { return &pair; }

    private:
        NamedNode pair;
    };

    const_iterator() : data(nullptr), index(0) {}
    const_iterator(const Data* nodeData, size_t position) : data(nodeData), index(position) {}
    reference operator*() const;
    pointer operator->() const { return pointer(**this); }
    const_iterator& operator++() {
        ++index;
        return *this;
    }
    bool operator==(const const_iterator& other) const { return data == other.data && index == other.index; }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

private:
    const Data* data;
    size_t index;
};

Node object();
Node array();
Node null();
Node invalid();

// Escaping of string texts for writing, and the reverse for reading.
std::string escapeString(const std::string& value);
std::string unescapeString(const std::string& value);

struct Format {
    bool breakLines;
    bool spaceAfterColon;
    bool indentWithTabs;
    uint32_t indentWidth;
};

extern const Format StandardFormat;
extern const Format NoFormat;

class Writer {
public:
    // Makes the next element of a streamed array, or returns false when
    // there are no more. Each element is written, then released, before the
    // next is asked for.
    typedef std::function<bool(Node& element)> ElementSource;
    // Makes the next member of a streamed object (its name and value), or
    // returns false when there are no more; written, then released, as an
    // element is.
    typedef std::function<bool(std::string& name, Node& value)> MemberSource;
    // An array of the tree (its own elements are ignored) whose elements
    // come from `source` while the text is written; or, with `members` set,
    // an object of the tree (its own members are ignored) whose members
    // come from `members`.
    struct StreamedArray {
        Node array;
        ElementSource source;
        MemberSource members;
    };

    explicit Writer(const Format& format = NoFormat);
    ~Writer();

    void setFormat(const Format& format);

    // Writes the node and nothing before or after it.
    void writeStream(const Node& node, std::ostream& stream) const;
    // Creates or truncates the file (text mode) and writes the node into it.
    void writeFile(const Node& node, const std::string& path) const;
    // Sets `text` to what writeStream writes; the streamed arrays (if any)
    // are taken as writeStream takes them.
    void writeString(const Node& node, std::string& text, const std::vector<StreamedArray>& streamed = {}) const;
    void writeNode(const Node& node, unsigned int level, std::ostream& stream) const;

    // Writes the node as writeStream does, except that the elements of the
    // array `streamed` (a node of the tree, whose own elements are ignored)
    // come from `source` one at a time: a large array is written without
    // being held whole. The text is the same as for a tree holding those
    // elements.
    void writeStream(const Node& node, std::ostream& stream, const Node& streamed, const ElementSource& source) const;
    // The same with any number of streamed arrays, each a distinct array of
    // the tree.
    void writeStream(const Node& node, std::ostream& stream, const std::vector<StreamedArray>& streamed) const;

private:
    class Output;
    void write(const Node& node, unsigned int level, Output& out,
               const std::vector<StreamedArray>* streamed = nullptr) const;
    std::string getIndentation(unsigned int level) const;

    Format format;
    char indentChar;
    std::string lineBreak;
    std::string colonSpacing;
};

// A streamed array whose elements are make(0) to make(count - 1), made in
// this order while the document is written.
template <typename Make>
Writer::StreamedArray streamedArray(size_t count, Make make) {
    return {array(),
            [count, make, next = size_t(0)](Node& element) mutable {
                if (next == count) return false;
                element = make(next++);
                return true;
            },
            nullptr};
}

// A streamed object whose members are make(0) to make(count - 1), each a
// std::pair of the member's name and value, made in this order while the
// document is written.
template <typename Make>
Writer::StreamedArray streamedObject(size_t count, Make make) {
    return {object(), nullptr, [count, make, next = size_t(0)](std::string& name, Node& value) mutable {
                if (next == count) return false;
                auto member = make(next++);
                name = std::move(member.first);
                value = std::move(member.second);
                return true;
            }};
}

namespace detail {
// The text of a finite number node made without <charconv>'s floating-point
// conversions, as on standard libraries that lack them: the same text, found
// by widening the digits until snprintf's form reads back the same. Returns
// the length written into buffer (room for 32 characters).
size_t shortestTextWithoutCharconv(float value, char* buffer);
size_t shortestTextWithoutCharconv(double value, char* buffer);
}  // namespace detail

class Parser {
public:
    enum Token {
        TokenUnknown,
        TokenObjectBegin,
        TokenObjectEnd,
        TokenArrayBegin,
        TokenArrayEnd,
        TokenSeparator,
        TokenColon,
        TokenValue
    };

    Parser();
    ~Parser();

    Node parseFile(const std::string& path);
    Node parseString(const std::string& json);
    Node parseStream(std::istream& stream);

    // The message of the latest failed parse; a successful parse keeps it.
    const std::string& getError() const { return lastError; }

private:
    typedef std::vector<Token> TokenQueue;
    typedef std::vector<std::pair<Node::Type, std::string>> DataQueue;

    void tokenize(std::istream& stream, TokenQueue& tokens, DataQueue& data);
    void readString(std::istream& stream, DataQueue& data);
    bool interpretValue(const std::string& value, DataQueue& data);
    Node assemble(const TokenQueue& tokens, const DataQueue& data);
    void jumpToNext(char c, std::istream& stream);
    void jumpToCommentEnd(std::istream& stream);

    std::string lastError;
};

}  // namespace Jzon
