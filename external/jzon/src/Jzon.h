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
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Jzon {

class Node {
public:
    enum Type {
        Invalid = 0,
        Object = 1,
        Array = 2,
        Null = 3,
        String = 4,
        Number = 5,
        Bool = 6
    };

    typedef std::pair<std::string, Node> NamedNode;
    typedef std::vector<NamedNode> ChildList;
    // Children are read through iterators only; change them through their
    // own handles (get, then add again) or with remove/clear/append.
    typedef ChildList::const_iterator iterator;
    typedef ChildList::const_iterator const_iterator;

    // The shared payload of one or more handles.
    class Data {
    public:
        explicit Data(Type type);
        Data(const Data& other);
        ~Data();
        Data& operator=(const Data&) = delete;

        void addRef() { ++refCount; }
        // True when the caller dropped the last reference and must delete.
        bool release() { return --refCount == 0; }

        int32_t refCount;
        Type type;
        std::string value;
        ChildList children;
    };

    Node() : data(nullptr) {}
    explicit Node(Type type);
    Node(const Node& other) : data(other.data) {
        if (data) data->addRef();
    }
    Node(Node&& other) noexcept : data(other.data) { other.data = nullptr; }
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
    // Six significant digits, classic notation rules of %g; a value that is
    // not finite gives a Null node, since JSON has no text for it.
    Node(float value);
    Node(double value);
    Node(bool value);
    ~Node();

    Type type() const { return data ? data->type : Invalid; }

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
    void add(const Node& node);
    void append(const Node& other);
    void remove(size_t index);
    void remove(const std::string& name);
    void clear();

    bool has(const std::string& name) const;
    Node get(const std::string& name) const;
    Node get(size_t index) const;
    size_t getCount() const { return data ? data->children.size() : 0; }

    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Node& other) const;
    bool operator!=(const Node& other) const { return !(*this == other); }

    // Gives this handle a payload of its own when the payload is shared.
    void detach();

private:
    friend class Writer;

    bool isValue() const { return data && data->type >= Null; }
    // Turns this value node into `type` with `text` (after detaching).
    void setValue(Type type, std::string text);
    void setNumberText(const char* text, size_t length);
    static void destroy(Data* data);

    Data* data;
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
    explicit Writer(const Format& format = NoFormat);
    ~Writer();

    void setFormat(const Format& format);

    // Writes the node and nothing before or after it.
    void writeStream(const Node& node, std::ostream& stream) const;
    // Creates or truncates the file (text mode) and writes the node into it.
    void writeFile(const Node& node, const std::string& path) const;
    void writeString(const Node& node, std::string& text) const;
    void writeNode(const Node& node, unsigned int level, std::ostream& stream) const;

private:
    class Output;
    void write(const Node& node, unsigned int level, Output& out) const;
    std::string getIndentation(unsigned int level) const;

    Format format;
    char indentChar;
    std::string lineBreak;
    std::string colonSpacing;
};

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
