#include "Jzon.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>

namespace Jzon {

namespace {

// Bytes that have a two-character escape, and their escaped forms.
const char charsUnescaped[] = {'\\', '/', '\"', '\n', '\t', '\b', '\f', '\r'};
const char* const charsEscaped[] = {"\\\\", "\\/", "\\\"", "\\n", "\\t", "\\b", "\\f", "\\r"};
const char hexChars[] = "0123456789abcdef";

bool needsNoEscape(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && c != '"' && c != '\\' && c != '/';
}

// Appends the escaped form of `text` to `out`.
void appendEscaped(std::string& out, const char* text, size_t length) {
    size_t run = 0;  // start of the pending run of bytes copied unchanged
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (needsNoEscape(text[i])) continue;
        out.append(text + run, i - run);
        run = i + 1;
        const char* escaped = nullptr;
        for (size_t k = 0; k < sizeof(charsUnescaped); ++k) {
            if (charsUnescaped[k] == static_cast<char>(c)) {
                escaped = charsEscaped[k];
                break;
            }
        }
        if (escaped) {
            out.append(escaped, 2);
        } else {
            char u[6] = {'\\', 'u', '0', '0', hexChars[c >> 4], hexChars[c & 0xF]};
            out.append(u, 6);
        }
    }
    out.append(text + run, length - run);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the four hexadecimal digits after "\u" at text[pos]; -1 when they
// are not there.
long readHex4(const std::string& text, size_t pos) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
    long value = 0;
    for (size_t k = pos + 2; k < pos + 6; ++k) {
        int digit = hexValue(text[k]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The layout that std::to_chars gives a value's shortest digits: `count`
// significant digits d1 d2 ... (no trailing zeros) of the value d1.d2... times
// ten to the `exponent`, written plainly or, where that is shorter, with an
// exponent of at least two digits ("1e-05"); plainly on a tie. Written
// plainly, a whole number shows all its digits exactly ("16777216").
size_t layOutDigits(double value, const char* digits, int count, int exponent, char* buffer) {
    char* out = buffer;
    if (std::signbit(value)) *out++ = '-';
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
    const int plainLength = exponent >= count - 1 ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
    if (plainLength <= scientificLength) {
        if (exponent >= count - 1) {
            // Below 1e22 here, where "%.0f" is exact and has no point.
            const int length = std::snprintf(out, static_cast<size_t>(buffer + 32 - out), "%.0f", std::fabs(value));
            out += length > 0 ? length : 0;
        } else if (exponent >= 0) {
            std::memcpy(out, digits, static_cast<size_t>(exponent + 1));
            out += exponent + 1;
            *out++ = '.';
            std::memcpy(out, digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
            out += count - exponent - 1;
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i) *out++ = '0';
            std::memcpy(out, digits, static_cast<size_t>(count));
            out += count;
        }
    } else {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<size_t>(count - 1));
            out += count - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int e = std::abs(exponent);
        if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
        *out++ = static_cast<char>('0' + e / 10 % 10);
        *out++ = static_cast<char>('0' + e % 10);
    }
    return static_cast<size_t>(out - buffer);
}

float readBack(const char* text, float) { return std::strtof(text, nullptr); }
double readBack(const char* text, double) { return std::strtod(text, nullptr); }

template <typename T>
size_t shortestWithoutCharconv(T value, char* buffer) {
    if (value == 0) return layOutDigits(value, "0", 1, 0, buffer);
    // The fewest digits in exponent form that read back the same. snprintf
    // and strtod share the process locale's decimal point, and only the
    // digits and the exponent are taken from the text.
    char text[48];
    for (int precision = 0;; ++precision) {
        std::snprintf(text, sizeof text, "%.*e", precision, static_cast<double>(value));
        if (precision + 1 >= std::numeric_limits<T>::max_digits10 || readBack(text, value) == value) break;
    }
    char digits[24];
    int count = 0;
    const char* c = text;
    for (; *c && *c != 'e'; ++c) {
        if (*c >= '0' && *c <= '9' && count < 24) digits[count++] = *c;
    }
    const int exponent = *c == 'e' ? std::atoi(c + 1) : 0;
    while (count > 1 && digits[count - 1] == '0') --count;
    return layOutDigits(value, digits, count, exponent, buffer);
}

// The shortest text of a finite value that reads back to it exactly.
template <typename T>
size_t formatShortest(T value, char* buffer) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    std::to_chars_result result = std::to_chars(buffer, buffer + 31, value);
    return static_cast<size_t>(result.ptr - buffer);
#else
    return shortestWithoutCharconv(value, buffer);
#endif
}

}  // namespace

size_t detail::shortestTextWithoutCharconv(float value, char* buffer) { return shortestWithoutCharconv(value, buffer); }
size_t detail::shortestTextWithoutCharconv(double value, char* buffer) {
    return shortestWithoutCharconv(value, buffer);
}

namespace {

template <typename T>
size_t formatInteger(T value, char* buffer) {
    std::to_chars_result result = std::to_chars(buffer, buffer + 31, value);
    return static_cast<size_t>(result.ptr - buffer);
}

template <typename T>
T readNumber(const std::string& text) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T value = T();
    stream >> value;
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Node::Data

namespace {

// Counts and lengths are held in 32 bits; larger ones cannot be stored.
uint32_t checkedCount(size_t count) {
    if (count > 0xFFFFFFFFu / 2) throw std::bad_alloc();
    return static_cast<uint32_t>(count);
}

}  // namespace

Node::Data* Node::Data::makeContainer(Type type, size_t capacity) {
    uint32_t room = checkedCount(capacity);
    const size_t bytes = sizeof(Data) + room * sizeof(Node);
    void* block = ::operator new(bytes);
    Data* data = new (block) Data(type);
    data->capacity = room;
    data->children = data->trailing();
    return data;
}

Node::Data* Node::Data::makeValue(Type type, const char* text, size_t length) {
    uint32_t bytes = checkedCount(length);
    void* block = ::operator new(sizeof(Data) + bytes);
    Data* data = new (block) Data(type);
    data->count = bytes;
    std::memcpy(reinterpret_cast<char*>(data + 1), text, bytes);
    return data;
}

Node::Data* Node::Data::copyOf(const Data& other) {
    if (!other.isContainer()) return makeValue(other.type, other.text(), other.count);
    Data* data = makeContainer(other.type, other.count);
    for (uint32_t i = 0; i < other.count; ++i) new (data->children + i) Node(other.children[i]);
    data->count = other.count;
    return data;
}

void Node::Data::free(Data* data) {
    if (data->isContainer()) {
        for (uint32_t i = 0; i < data->count; ++i) data->children[i].~Node();
        if (data->children != data->trailing()) ::operator delete(data->children);
    }
    data->~Data();
    ::operator delete(data);
}

void Node::Data::grow(size_t needed) {
    if (needed <= capacity) return;
    size_t room = std::max<size_t>(needed, std::max<size_t>(4, size_t(capacity) * 2));
    room = checkedCount(std::min<size_t>(room, 0xFFFFFFFFu / 2));
    if (room < needed) throw std::bad_alloc();
    Node* moved = static_cast<Node*>(::operator new(room * sizeof(Node)));
    for (uint32_t i = 0; i < count; ++i) {
        new (moved + i) Node(std::move(children[i]));
        children[i].~Node();
    }
    if (children != trailing()) ::operator delete(children);
    children = moved;
    capacity = static_cast<uint32_t>(room);
}

// ---------------------------------------------------------------------------
// Node

static_assert(sizeof(Node) <= 16, "a handle holds a pointer or a short text, its length and its type");

Node::Node(Type type) {
    setPayload(nullptr);
    if (type >= Null && type <= Bool) {
        assignValue(type, "", 0);
    } else {
        setPayload(type != Invalid ? Data::makeContainer(type, 0) : nullptr);
    }
}

Node::Node(Type type, const std::string& value) {
    setPayload(nullptr);
    if (type == String) {
        const std::string unescaped = unescapeString(value);
        assignValue(String, unescaped.data(), unescaped.size());
    } else if (type == Number || type == Bool) {
        assignValue(type, value.data(), value.size());
    } else {
        assignValue(Null, "", 0);
    }
}

Node::Node(const std::string& value) {
    setPayload(nullptr);
    assignValue(String, value.data(), value.size());
}

Node::Node(const char* value) {
    setPayload(nullptr);
    assignValue(String, value, std::strlen(value));
}

#define JZON_NUMBER_CONSTRUCTOR(T)                    \
    Node::Node(T value) {                             \
        setPayload(nullptr);                          \
        char buffer[32];                              \
        size_t length = formatInteger(value, buffer); \
        assignValue(Number, buffer, length);          \
    }
JZON_NUMBER_CONSTRUCTOR(int)
JZON_NUMBER_CONSTRUCTOR(unsigned int)
JZON_NUMBER_CONSTRUCTOR(long)
JZON_NUMBER_CONSTRUCTOR(unsigned long)
JZON_NUMBER_CONSTRUCTOR(long long)
JZON_NUMBER_CONSTRUCTOR(unsigned long long)
#undef JZON_NUMBER_CONSTRUCTOR

template <typename T>
void Node::assignNumber(T value) {
    setPayload(nullptr);
    if (!std::isfinite(value)) {
        assignValue(Null, "", 0);
        return;
    }
    char buffer[32];
    size_t length = formatShortest(value, buffer);
    assignValue(Number, buffer, length);
}

Node::Node(float value) { assignNumber(value); }

Node::Node(double value) { assignNumber(value); }

Node::Node(bool value) {
    setPayload(nullptr);
    if (value)
        assignValue(Bool, "true", 4);
    else
        assignValue(Bool, "false", 5);
}

Node::~Node() { releasePayload(); }

void Node::releasePayload() {
    Data* data = payload();
    setPayload(nullptr);
    if (data && data->release()) destroy(data);
}

void Node::assignValue(Type type, const char* value, size_t length) {
    if (length <= InlineCapacity) {
        releasePayload();
        std::memcpy(text, value, length);
        size = static_cast<uint8_t>(length);
        tag = static_cast<uint8_t>(type);
        return;
    }
    Data* fresh = Data::makeValue(type, value, length);
    releasePayload();
    setPayload(fresh);
}

// Frees a payload whose last reference is gone, and every descendant that
// it held the last reference to. Works with its own list instead of
// recursion, so that arbitrarily deep trees cannot exhaust the stack.
void Node::destroy(Data* root) {
    if (!root->isContainer() || root->count == 0) {
        Data::free(root);
        return;
    }
    std::vector<Data*> pending(1, root);
    while (!pending.empty()) {
        Data* current = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < current->count; ++i) {
            Node& child = current->children[i];
            Data* childData = child.payload();
            if (!childData) continue;
            child.setPayload(nullptr);
            if (childData->release()) {
                if (childData->isContainer() && childData->count > 0)
                    pending.push_back(childData);
                else
                    Data::free(childData);
            }
        }
        Data::free(current);
    }
}

void Node::detach() {
    Data* data = payload();
    if (data && data->refCount > 1) {
        Data* copy = Data::copyOf(*data);
        data->release();
        setPayload(copy);
    }
}

std::string Node::toString(const std::string& def) const {
    if (!isValue()) return def;
    if (type() == Null) return "null";
    return std::string(textData(), textSize());
}

int Node::toInt(int def) const { return type() == Number ? readNumber<int>(std::string(textData(), textSize())) : def; }

float Node::toFloat(float def) const {
    return type() == Number ? readNumber<float>(std::string(textData(), textSize())) : def;
}

double Node::toDouble(double def) const {
    return type() == Number ? readNumber<double>(std::string(textData(), textSize())) : def;
}

bool Node::toBool(bool def) const {
    return type() == Bool ? textSize() == 4 && std::memcmp(textData(), "true", 4) == 0 : def;
}

void Node::setValue(Type type, const std::string& value) { assignValue(type, value.data(), value.size()); }

void Node::setNumberText(const char* value, size_t length) {
    if (isValue()) assignValue(Number, value, length);
}

void Node::setNull() {
    if (isValue()) assignValue(Null, "", 0);
}

void Node::set(Type type, const std::string& value) {
    if (!isValue() || type < Null || type > Bool) return;
    if (type == String)
        setValue(type, unescapeString(value));
    else if (type == Null)
        assignValue(Null, "", 0);
    else
        setValue(type, value);
}

void Node::set(const std::string& value) {
    if (isValue()) setValue(String, value);
}

void Node::set(const char* value) {
    if (isValue()) assignValue(String, value, std::strlen(value));
}

#define JZON_NUMBER_SETTER(T)                         \
    void Node::set(T value) {                         \
        char buffer[32];                              \
        size_t length = formatInteger(value, buffer); \
        setNumberText(buffer, length);                \
    }
JZON_NUMBER_SETTER(int)
JZON_NUMBER_SETTER(unsigned int)
JZON_NUMBER_SETTER(long)
JZON_NUMBER_SETTER(unsigned long)
JZON_NUMBER_SETTER(long long)
JZON_NUMBER_SETTER(unsigned long long)
#undef JZON_NUMBER_SETTER

template <typename T>
void Node::setNumber(T value) {
    if (!std::isfinite(value)) {
        setNull();
        return;
    }
    char buffer[32];
    size_t length = formatShortest(value, buffer);
    setNumberText(buffer, length);
}

void Node::set(float value) { setNumber(value); }

void Node::set(double value) { setNumber(value); }

void Node::set(bool value) {
    if (!isValue()) return;
    if (value)
        assignValue(Bool, "true", 4);
    else
        assignValue(Bool, "false", 5);
}

Node& Node::operator=(const Node& other) {
    if (this != &other) {
        Node copy(other);  // shared before the own payload goes, which may hold `other`
        *this = std::move(copy);
    }
    return *this;
}

Node& Node::operator=(Node&& other) noexcept {
    if (this != &other) {
        Data* old = payload();
        copyBits(other);
        other.setPayload(nullptr);
        if (old && old->release()) destroy(old);
    }
    return *this;
}

Node& Node::operator=(const std::string& value) {
    set(value);
    return *this;
}
Node& Node::operator=(const char* value) {
    set(value);
    return *this;
}
Node& Node::operator=(int value) {
    set(value);
    return *this;
}
Node& Node::operator=(unsigned int value) {
    set(value);
    return *this;
}
Node& Node::operator=(long value) {
    set(value);
    return *this;
}
Node& Node::operator=(unsigned long value) {
    set(value);
    return *this;
}
Node& Node::operator=(long long value) {
    set(value);
    return *this;
}
Node& Node::operator=(unsigned long long value) {
    set(value);
    return *this;
}
Node& Node::operator=(float value) {
    set(value);
    return *this;
}
Node& Node::operator=(double value) {
    set(value);
    return *this;
}
Node& Node::operator=(bool value) {
    set(value);
    return *this;
}

void Node::push(Node&& node) {
    Data* data = payload();
    if (data->count == data->capacity) data->grow(size_t(data->count) + 1);
    new (data->children + data->count) Node(std::move(node));
    ++data->count;
}

void Node::add(const std::string& name, const Node& node) {
    if (type() != Object) return;
    add(name, Node(node));  // taken before detaching, so a node added to itself makes no cycle
}

void Node::add(const std::string& name, Node&& node) {
    if (type() != Object) return;
    Node added(std::move(node));
    Node key(name);
    detach();
    Data* data = payload();
    data->grow(size_t(data->count) + 2);
    push(std::move(key));
    push(std::move(added));
}

void Node::add(const Node& node) {
    if (type() != Array) return;
    add(Node(node));
}

void Node::add(Node&& node) {
    if (type() != Array) return;
    Node added(std::move(node));
    detach();
    push(std::move(added));
}

void Node::reserve(size_t count) {
    Type own = type();
    if (own != Object && own != Array) return;
    size_t nodes = own == Object ? count * 2 : count;
    detach();
    Data* data = payload();
    if (nodes <= data->capacity) return;
    if (data->count == 0 && data->children == data->trailing()) {
        // Still empty: a block with the room right after the fields.
        setPayload(Data::makeContainer(own, nodes));
        Data::free(data);
        return;
    }
    data->grow(nodes);
}

size_t Node::getCount() const {
    const Data* data = payload();
    if (!data || !data->isContainer()) return 0;
    return data->type == Object ? data->count / 2 : data->count;
}

void Node::append(const Node& other) {
    Type own = type();
    if ((own != Object && own != Array) || other.type() != own) return;
    // Copy the children first: `other` may share this payload.
    const Data* source = other.payload();
    std::vector<Node> added(source->children, source->children + source->count);
    detach();
    payload()->grow(size_t(payload()->count) + added.size());
    for (Node& node : added) push(std::move(node));
}

void Node::remove(size_t index) {
    if (index >= getCount()) return;
    detach();
    Data* data = payload();
    const size_t width = data->type == Object ? 2 : 1;
    const size_t first = index * width;
    for (size_t i = first; i + width < data->count; ++i) data->children[i] = std::move(data->children[i + width]);
    for (size_t i = data->count - width; i < data->count; ++i) data->children[i].~Node();
    data->count -= static_cast<uint32_t>(width);
}

bool Node::nameIs(const Node& name, const std::string& wanted) {
    return name.textSize() == wanted.size() && std::memcmp(name.textData(), wanted.data(), wanted.size()) == 0;
}

void Node::remove(const std::string& name) {
    if (type() != Object) return;
    const Data* data = payload();
    for (uint32_t i = 0; i < data->count; i += 2) {
        if (nameIs(data->children[i], name)) {
            remove(static_cast<size_t>(i / 2));
            return;
        }
    }
}

void Node::clear() {
    if (getCount() == 0) return;
    detach();
    Data* data = payload();
    // The children go last to first; each release frees its own subtree.
    while (data->count > 0) {
        --data->count;
        Node dropped(std::move(data->children[data->count]));
        data->children[data->count].~Node();
    }
}

bool Node::has(const std::string& name) const {
    if (type() != Object) return false;
    const Data* data = payload();
    for (uint32_t i = 0; i < data->count; i += 2)
        if (nameIs(data->children[i], name)) return true;
    return false;
}

Node Node::get(const std::string& name) const {
    if (type() != Object) return Node();
    const Data* data = payload();
    for (uint32_t i = 0; i < data->count; i += 2)
        if (nameIs(data->children[i], name)) return data->children[i + 1];
    return Node();
}

Node Node::get(size_t index) const {
    if (index >= getCount()) return Node();
    const Data* data = payload();
    return data->type == Object ? data->children[index * 2 + 1] : data->children[index];
}

Node::const_iterator Node::begin() const { return getCount() > 0 ? const_iterator(payload(), 0) : const_iterator(); }

Node::const_iterator Node::end() const {
    return getCount() > 0 ? const_iterator(payload(), getCount()) : const_iterator();
}

Node::const_iterator::reference Node::const_iterator::operator*() const {
    if (data->type == Object) {
        const Node& name = data->children[index * 2];
        return NamedNode(std::string(name.textData(), name.textSize()), data->children[index * 2 + 1]);
    }
    return NamedNode(std::string(), data->children[index]);
}

bool Node::operator==(const Node& other) const {
    if (tag == 0 && other.tag == 0 && payload() == other.payload()) return true;
    if (!isValue() || !other.isValue() || type() != other.type()) return false;
    return textSize() == other.textSize() && std::memcmp(textData(), other.textData(), textSize()) == 0;
}

Node object() { return Node(Node::Object); }
Node array() { return Node(Node::Array); }
Node null() { return Node(Node::Null); }
Node invalid() { return Node(); }

std::string escapeString(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    appendEscaped(escaped, value.data(), value.size());
    return escaped;
}

std::string unescapeString(const std::string& value) {
    std::string result;
    result.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        if (c != '\\' || i + 1 >= value.size()) {
            result += c;
            ++i;
            continue;
        }
        char next = value[i + 1];
        switch (next) {
            case '"':
                result += '"';
                i += 2;
                continue;
            case '\\':
                result += '\\';
                i += 2;
                continue;
            case '/':
                result += '/';
                i += 2;
                continue;
            case 'b':
                result += '\b';
                i += 2;
                continue;
            case 'f':
                result += '\f';
                i += 2;
                continue;
            case 'n':
                result += '\n';
                i += 2;
                continue;
            case 'r':
                result += '\r';
                i += 2;
                continue;
            case 't':
                result += '\t';
                i += 2;
                continue;
            case 'u': {
                long cp = readHex4(value, i);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    long low = readHex4(value, i + 6);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        appendUtf8(result, 0x10000 + ((static_cast<unsigned long>(cp) - 0xD800) << 10) +
                                               (static_cast<unsigned long>(low) - 0xDC00));
                        i += 12;
                        continue;
                    }
                } else if (cp >= 0 && (cp < 0xDC00 || cp > 0xDFFF)) {
                    appendUtf8(result, static_cast<unsigned long>(cp));
                    i += 6;
                    continue;
                }
                break;  // not a usable code point: kept as written
            }
            default: break;
        }
        // Any other backslash is kept; the next character is read normally.
        result += c;
        ++i;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Writer

const Format StandardFormat = {true, true, true, 1};
const Format NoFormat = {false, false, false, 0};

// Collects the text in a fixed buffer and hands it on in large pieces, to
// the stream or to the target string.
class Writer::Output {
public:
    explicit Output(std::ostream* out) : stream(out), target(nullptr) {}
    explicit Output(std::string& text) : stream(nullptr), target(&text) {}
    ~Output() { flush(); }

    void put(char c) {
        if (used == Capacity) flush();
        buffer[used++] = c;
    }
    void put(const char* s, size_t n) {
        if (n > Capacity - used) {
            flush();
            if (n > Capacity) {
                pass(s, n);
                return;
            }
        }
        std::memcpy(buffer + used, s, n);
        used += n;
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void putEscaped(const char* s, size_t n) {
        size_t i = 0;
        while (i < n && needsNoEscape(s[i])) ++i;
        if (i == n) {
            put(s, n);  // the usual case: nothing to escape
            return;
        }
        escaped.clear();
        appendEscaped(escaped, s, n);
        put(escaped);
    }
    void flush() {
        pass(buffer, used);
        used = 0;
    }

private:
    void pass(const char* s, size_t n) {
        if (n == 0) return;
        if (stream)
            stream->write(s, static_cast<std::streamsize>(n));
        else
            target->append(s, n);
    }

    static const size_t Capacity = 1 << 16;
    std::ostream* stream;
    std::string* target;
    std::string escaped;  // the escaped form of one text
    size_t used = 0;
    char buffer[Capacity];
};

Writer::Writer(const Format& initialFormat) { setFormat(initialFormat); }

Writer::~Writer() {}

void Writer::setFormat(const Format& newFormat) {
    format = newFormat;
    indentChar = format.indentWithTabs ? '\t' : ' ';
    colonSpacing = format.spaceAfterColon ? " " : "";
    lineBreak = format.breakLines ? "\n" : colonSpacing;
}

std::string Writer::getIndentation(unsigned int level) const {
    if (!format.breakLines) return std::string();
    return std::string(static_cast<uint32_t>(format.indentWidth * level), indentChar);
}

void Writer::writeStream(const Node& node, std::ostream& stream) const { writeNode(node, 0, stream); }

void Writer::writeFile(const Node& node, const std::string& path) const {
    // The writer hands the text over in large pieces; the file needs no
    // buffer of its own.
    std::ofstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::out | std::ios::trunc);
    if (!file) return;
    writeStream(node, file);
}

void Writer::writeString(const Node& node, std::string& text, const std::vector<StreamedArray>& streamed) const {
    text.clear();
    Output out(text);
    write(node, 0, out, &streamed);
}

void Writer::writeNode(const Node& node, unsigned int level, std::ostream& stream) const {
    Output out(&stream);
    write(node, level, out);
}

void Writer::writeStream(const Node& node, std::ostream& stream, const Node& streamed,
                         const ElementSource& source) const {
    writeStream(node, stream, std::vector<StreamedArray>{StreamedArray{streamed, source, nullptr}});
}

void Writer::writeStream(const Node& node, std::ostream& stream, const std::vector<StreamedArray>& streamed) const {
    Output out(&stream);
    write(node, 0, out, &streamed);
}

// Writes the tree with an explicit stack of open containers, so that the
// depth of a tree is limited by memory only.
void Writer::write(const Node& node, unsigned int level, Output& out,
                   const std::vector<StreamedArray>* streamed) const {
    struct Open {
        const Node::Data* data;
        size_t next;  // index of the next child to write
        unsigned int level;
        const StreamedArray* streamed;  // set for a streamed array or object
        Node element;  // its element or member value being written, kept alive until the writing comes back to it
    };
    // The entry of a container, when it is a streamed array or object.
    auto streamedOf = [streamed](const Node::Data* data) -> const StreamedArray* {
        if (!streamed) return nullptr;
        for (const StreamedArray& entry : *streamed) {
            if (entry.array.type() == data->type && entry.array.payload() == data &&
                (data->type == Node::Object ? bool(entry.members) : data->type == Node::Array && bool(entry.source)))
                return &entry;
        }
        return nullptr;
    };
    std::string memberName;   // the name of the streamed member being written
    std::string indentation;  // grown on demand; a prefix is one level's indentation
    auto indent = [&](unsigned int at) {
        if (!format.breakLines) return;
        size_t width = static_cast<uint32_t>(format.indentWidth * at);
        if (indentation.size() < width) indentation.assign(width, indentChar);
        out.put(indentation.data(), width);
    };
    // Writes a value, or opens a container and returns its payload.
    auto writeValueOrOpen = [&](const Node& value) -> const Node::Data* {
        switch (value.type()) {
            case Node::Invalid: return nullptr;
            case Node::Object:
                out.put('{');
                out.put(lineBreak);
                return value.payload();
            case Node::Array:
                out.put('[');
                out.put(lineBreak);
                return value.payload();
            case Node::Null: out.put("null", 4); return nullptr;
            case Node::String:
                out.put('"');
                out.putEscaped(value.textData(), value.textSize());
                out.put('"');
                return nullptr;
            default: out.put(value.textData(), value.textSize()); return nullptr;
        }
    };

    // Writes a member's name and what separates it from its value.
    auto putName = [&](const char* name, size_t size) {
        out.put('"');
        out.putEscaped(name, size);
        out.put('"');
        out.put(':');
        out.put(colonSpacing);
    };

    std::vector<Open> stack;
    if (const Node::Data* opened = writeValueOrOpen(node))
        stack.push_back(Open{opened, 0, level, streamedOf(opened), Node()});
    while (!stack.empty()) {
        Open& top = stack.back();
        const Node* children = top.data->children;
        const bool isObject = top.data->type == Node::Object;
        if (top.streamed) {
            top.element = Node();
            const bool more =
                isObject ? top.streamed->members(memberName, top.element) : top.streamed->source(top.element);
            if (!more) {
                out.put(lineBreak);
                indent(top.level);
                out.put(isObject ? '}' : ']');
                stack.pop_back();
                continue;
            }
            if (top.next++ > 0) {
                out.put(',');
                out.put(lineBreak);
            }
            const unsigned int childLevel = top.level + 1;
            indent(childLevel);
            if (isObject) putName(memberName.data(), memberName.size());
            if (const Node::Data* opened = writeValueOrOpen(top.element))
                stack.push_back(Open{opened, 0, childLevel, streamedOf(opened), Node()});
            continue;
        }
        if (top.next == top.data->count) {
            out.put(lineBreak);
            indent(top.level);
            out.put(top.data->type == Node::Object ? '}' : ']');
            stack.pop_back();
            continue;
        }
        if (top.next > 0) {
            out.put(',');
            out.put(lineBreak);
        }
        size_t index = top.next++;
        unsigned int childLevel = top.level + 1;
        indent(childLevel);
        if (isObject) {
            const Node& name = children[index];
            index = top.next++;
            putName(name.textData(), name.textSize());
        }
        if (const Node::Data* opened = writeValueOrOpen(children[index]))
            stack.push_back(Open{opened, 0, childLevel, streamedOf(opened), Node()});
    }
}

// ---------------------------------------------------------------------------
// Parser

Parser::Parser() {}

Parser::~Parser() {}

Node Parser::parseFile(const std::string& path) {
    std::ifstream file(path);
    return parseStream(file);
}

Node Parser::parseString(const std::string& json) {
    std::istringstream stream(json);
    return parseStream(stream);
}

Node Parser::parseStream(std::istream& stream) {
    TokenQueue tokens;
    DataQueue data;
    if (stream.good() && stream.rdbuf()) {
        // The characters come straight from the stream buffer, which reports
        // a read error (a folder opened as a file, a failing device) by
        // throwing. Input that cannot be read is treated like input that
        // cannot be opened: Invalid, without a message.
        try {
            tokenize(stream, tokens, data);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return Node();
        }
    }
    return assemble(tokens, data);
}

void Parser::tokenize(std::istream& stream, TokenQueue& tokens, DataQueue& data) {
    std::string word;
    auto flush = [&]() {
        if (word.empty()) return;
        if (interpretValue(word, data)) {
            tokens.push_back(TokenValue);
        } else {
            data.emplace_back(Node::String, word);
            tokens.push_back(TokenUnknown);
        }
        word.clear();
    };

    // Characters come straight from the buffer: one stream call per
    // character would dominate the time of large inputs.
    std::streambuf& in = *stream.rdbuf();
    const int eof = std::char_traits<char>::eof();
    while (in.sgetc() != eof) {
        char c = static_cast<char>(in.sbumpc());
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;

        bool isToken = true;
        Token token = TokenUnknown;
        switch (c) {
            case '{': token = TokenObjectBegin; break;
            case '}': token = TokenObjectEnd; break;
            case '[': token = TokenArrayBegin; break;
            case ']': token = TokenArrayEnd; break;
            case ',': token = TokenSeparator; break;
            case ':': token = TokenColon; break;
            case '"':
                // A word right before the quote comes first, so that values
                // keep their order without a separating comma.
                flush();
                readString(stream, data);
                token = TokenValue;
                break;
            case '/': {
                int next = in.sgetc();
                if (next == '*') {
                    jumpToCommentEnd(stream);
                } else if (next == '/') {
                    jumpToNext('\n', stream);
                } else {
                    word += c;
                }
                isToken = false;
                break;
            }
            default:
                word += c;
                isToken = false;
                break;
        }

        if (isToken) {
            flush();
            tokens.push_back(token);
        } else if (in.sgetc() == eof) {
            flush();
        }
    }
}

void Parser::readString(std::istream& stream, DataQueue& data) {
    std::streambuf& in = *stream.rdbuf();
    std::string text;
    bool escaped = false;
    for (;;) {
        int c = in.sbumpc();
        if (c == std::char_traits<char>::eof()) break;  // an open string ends with the input
        if (escaped) {
            text += static_cast<char>(c);
            escaped = false;
        } else if (c == '\\') {
            text += '\\';
            escaped = true;
        } else if (c == '"') {
            break;
        } else {
            text += static_cast<char>(c);
        }
    }
    data.emplace_back(Node::String, std::move(text));
}

bool Parser::interpretValue(const std::string& value, DataQueue& data) {
    std::string upper(value);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    if (upper == "NULL") {
        data.emplace_back(Node::Null, std::string());
        return true;
    }
    if (upper == "TRUE") {
        data.emplace_back(Node::Bool, "true");
        return true;
    }
    if (upper == "FALSE") {
        data.emplace_back(Node::Bool, "false");
        return true;
    }

    bool minus = false, point = false, exponent = false, exponentSign = false, exponentDigit = false;
    for (char c : upper) {
        if (c >= '0' && c <= '9') {
            if (exponent) exponentDigit = true;
        } else if (c == '-' && !exponent && !minus) {
            minus = true;
        } else if ((c == '-' || c == '+') && exponent && !exponentSign) {
            exponentSign = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == 'E' && !exponent) {
            exponent = true;
        } else {
            return false;
        }
    }
    if (exponent && !exponentDigit) return false;
    data.emplace_back(Node::Number, value);
    return true;
}

Node Parser::assemble(const TokenQueue& tokens, const DataQueue& data) {
    std::vector<std::pair<std::string, Node>> stack;  // open containers with their names
    Node root;
    std::string name;
    size_t nextData = 0;

    auto fail = [&](const char* message) {
        lastError = message;
        return Node();
    };

    for (size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i]) {
            case TokenUnknown: lastError = "Unknown token: " + data[nextData].second; return Node();
            case TokenObjectBegin:
            case TokenArrayBegin:
                stack.emplace_back(std::move(name), tokens[i] == TokenObjectBegin ? object() : array());
                name.clear();
                break;
            case TokenObjectEnd:
            case TokenArrayEnd: {
                if (stack.empty()) return fail("Found end of object or array without beginning");
                Node::Type openType = stack.back().second.type();
                if (tokens[i] == TokenObjectEnd && openType != Node::Object)
                    return fail("Mismatched end and beginning of object");
                if (tokens[i] == TokenArrayEnd && openType != Node::Array)
                    return fail("Mismatched end and beginning of array");
                std::string closedName = std::move(stack.back().first);
                Node closed = std::move(stack.back().second);
                stack.pop_back();
                if (stack.empty()) {
                    root = std::move(closed);
                } else {
                    Node& parent = stack.back().second;
                    if (parent.type() == Node::Object)
                        parent.add(closedName, closed);
                    else if (parent.type() == Node::Array)
                        parent.add(closed);
                    else
                        return fail("Can only add elements to objects and arrays");
                }
                break;
            }
            case TokenValue: {
                if (nextData >= data.size()) return fail("Missing data for value");
                const std::pair<Node::Type, std::string>& item = data[nextData++];
                if (i + 1 < tokens.size() && tokens[i + 1] == TokenColon) {
                    ++i;
                    if (item.first != Node::String) return fail("A name has to be a string");
                    // Names are stored unescaped, like string values; the
                    // writer escapes both.
                    name = unescapeString(item.second);
                    break;
                }
                if (stack.empty()) return fail("Outermost node must be an object or array");
                Node value(item.first, item.second);
                Node& parent = stack.back().second;
                if (parent.type() == Node::Object)
                    parent.add(name, value);
                else
                    parent.add(value);
                name.clear();
                break;
            }
            case TokenSeparator:
                if (i + 1 < tokens.size() && tokens[i + 1] == TokenArrayEnd) return fail("Extra comma in array");
                break;
            case TokenColon: break;
        }
    }
    // A container still open at the end means the text was cut short.
    if (!stack.empty()) return Node();
    return root;
}

void Parser::jumpToNext(char c, std::istream& stream) {
    std::streambuf& in = *stream.rdbuf();
    for (;;) {
        int read = in.sbumpc();
        if (read == std::char_traits<char>::eof()) return;
        if (read == static_cast<unsigned char>(c)) {
            in.sungetc();
            return;
        }
    }
}

void Parser::jumpToCommentEnd(std::istream& stream) {
    std::streambuf& in = *stream.rdbuf();
    in.sbumpc();  // the asterisk of the opening pair
    int previous = 0;
    for (;;) {
        int c = in.sbumpc();
        if (c == std::char_traits<char>::eof()) return;
        if (c == '/' && previous == '*') return;
        previous = c;
    }
}

}  // namespace Jzon
