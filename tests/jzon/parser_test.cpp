/*
 * Checks Jzon parsing by feeding text in and comparing either the node tree or its compact
 * rewriting with a fixed expectation. Most accepted input goes through a round trip: the parser
 * builds a tree, the writer turns it back into one line of text, and that text is compared.
 * Rejected input is recognised by an Invalid node, and the parser's error text is compared
 * separately because it outlives the call that set it. The later tests go after robustness:
 * failing streams, very deep nesting, and random edits of seed documents.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <streambuf>
#include <utility>
#include <string>
#include <vector>

#include "Jzon.h"
#include "test_support.h"

namespace {

using Jzon::Node;

std::string compact(const Node& node) {
    Jzon::Writer writer(Jzon::NoFormat);
    std::string text;
    writer.writeString(node, text);
    return text;
}

// Parses `json` and gives the compact text of the result ("<invalid>" for
// an Invalid result).
std::string reparsed(const std::string& json) {
    // A fresh parser for each call, so no state from an earlier document can reach the result.
    Jzon::Parser parser;
    Node node = parser.parseString(json);
    return node.type() == Node::Invalid ? "<invalid>" : compact(node);
}

TEST(JzonParser, ReadsADocument) {
    Jzon::Parser parser;
    // The doubled backslash leaves a backslash and a t for the parser, which must turn them into
    // one real tab, as the check on element 3 shows.
    Node doc = parser.parseString("{\"version\": 1, \"data\": [true, null, \"float32\", \"a\\tb\", -2.50]}");
    ASSERT_EQ(doc.type(), Node::Object);
    EXPECT_EQ(doc.get("version").type(), Node::Number);
    EXPECT_EQ(doc.get("version").toString(), "1");
    Node data = doc.get("data");
    ASSERT_EQ(data.getCount(), 5u);
    EXPECT_EQ(data.get(0).type(), Node::Bool);
    EXPECT_EQ(data.get(1).type(), Node::Null);
    EXPECT_EQ(data.get(2).toString(), "float32");
    EXPECT_EQ(data.get(3).toString(), "a\tb");
    EXPECT_EQ(data.get(4).toString(), "-2.50");  // numbers keep their text
    EXPECT_EQ(parser.getError(), "");
}

TEST(JzonParser, Leniencies) {
    struct Case {
        const char* json;
        const char* compact;
    };
    const Case cases[] = {
        {"{\"version\" 1}", "{\"\":\"version\",\"\":1}"},
        {"{\"version\": 1 \"data\": 2}", "{\"version\":1,\"data\":2}"},
        {"{\"version\": 1,}", "{\"version\":1}"},
        {"[TRUE, False, NULL]", "[true,false,null]"},
        {"[tr ue]", "[true]"},
        {"[1 2]", "[12]"},
        {"[1\"x\"true\"y\"]", "[1,\"x\",true,\"y\"]"},
        {"[1/*x*/2]", "[12]"},
        {"[1] [2]", "[2]"},
        {"// comment\n{\"a\": /* block */ 1}", "{\"a\":1}"},
        {"[1, 2] // trailing comment", "[1,2]"},
        {"[/* never closed", "<invalid>"},
        {"[\"a\\\\\", 5]", "[\"a\\\\\",5]"},  // an escaped backslash ends before the quote
        {"[\"x\" : 1]", "[1]"},               // a name inside an array is dropped
        {"{\"a\":1}:", "{\"a\":1}"},          // a stray colon is ignored
        {"[12, -3.5, 1e-05, 2E+3, .5, -, ., 5-, E7]", "[12,-3.5,1e-05,2E+3,.5,-,.,5-,E7]"},
        {"[\"unterminated", "<invalid>"},
        {"{\"a\": [1, {\"b\": {}}]", "<invalid>"},
        {"", "<invalid>"},
        {" \n\t ", "<invalid>"},
        {"/* only */ // comments", "<invalid>"},
    };
    for (const Case& c : cases) EXPECT_EQ(reparsed(c.json), c.compact) << c.json;
}

TEST(JzonParser, EscapesInNamesAndValues) {
    Jzon::Parser parser;
    Node doc = parser.parseString("{\"a\\\"b\": \"C:\\\\tex\\\\new.png\", \"\\u00e9\": \"\\u0041\\/\"}");
    ASSERT_EQ(doc.getCount(), 2u);
    EXPECT_EQ(doc.begin()->first, "a\"b");
    EXPECT_EQ(doc.get("a\"b").toString(), "C:\\tex\\new.png");
    EXPECT_EQ(doc.get("\xC3\xA9").toString(), "A/");
    // What is read is written back unchanged.
    EXPECT_EQ(compact(doc), "{\"a\\\"b\":\"C:\\\\tex\\\\new.png\",\"\xC3\xA9\":\"A\\/\"}");
}

TEST(JzonParser, Errors) {
    struct Case {
        const char* json;
        const char* message;
    };
    // These mark where the leniency stops. A trailing comma is accepted in an object but not in an
    // array, and an exponent mark needs a digit after it once a number has begun, so 1e fails
    // although E7 alone passes.
    const Case cases[] = {
        {"[abc]", "Unknown token: abc"},
        {"[\"x\"abc\"y\"]", "Unknown token: abc"},
        {"[+5]", "Unknown token: +5"},
        {"[1e]", "Unknown token: 1e"},
        {"[1e+]", "Unknown token: 1e+"},
        {"[1.2.3]", "Unknown token: 1.2.3"},
        {"[--1]", "Unknown token: --1"},
        {"]", "Found end of object or array without beginning"},
        {"[1]]", "Found end of object or array without beginning"},
        {"[}", "Mismatched end and beginning of object"},
        {"{]", "Mismatched end and beginning of array"},
        {"{1: 2}", "A name has to be a string"},
        {"{true: 2}", "A name has to be a string"},
        {"5", "Outermost node must be an object or array"},
        {"\"text\"", "Outermost node must be an object or array"},
        {"[1,]", "Extra comma in array"},
        {"[1,\n// c\n]", "Extra comma in array"},
    };
    for (const Case& c : cases) {
        // The parser is made inside the loop because an old message would stay in it and could
        // hide a case that sets none.
        Jzon::Parser parser;
        Node node = parser.parseString(c.json);
        EXPECT_EQ(node.type(), Node::Invalid) << c.json;
        EXPECT_EQ(parser.getError(), c.message) << c.json;
    }
}

TEST(JzonParser, ErrorIsKeptUntilTheNextFailure) {
    Jzon::Parser parser;
    EXPECT_EQ(parser.parseString("[abc]").type(), Node::Invalid);
    EXPECT_EQ(parser.parseString("[1, 2").type(), Node::Invalid);  // cut short: no new message
    EXPECT_EQ(parser.getError(), "Unknown token: abc");
    EXPECT_EQ(parser.parseString("[1]").type(), Node::Array);
    EXPECT_EQ(parser.getError(), "Unknown token: abc");
    // A file that cannot be opened leaves the message alone too, so callers have to look at the
    // node type, not at the message, to learn whether a parse failed.
    EXPECT_EQ(parser.parseFile(testsupport::outputDir() + "/jzon-missing-file.json").type(), Node::Invalid);
    EXPECT_EQ(parser.getError(), "Unknown token: abc");
    EXPECT_EQ(parser.parseString("[1,]").type(), Node::Invalid);
    EXPECT_EQ(parser.getError(), "Extra comma in array");
}

// A stream buffer that hands out its text and then fails the way a file
// stream does on a read error: by throwing.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string content) : text(std::move(content)) {
        // The read area points into this object's own string, so the characters live as long as
        // the buffer. With empty content all three pointers are equal and the first read already
        // reaches underflow().
        setg(&this->text[0], &this->text[0], &this->text[0] + this->text.size());
    }

protected:
    // Called once the text is used up, where an ordinary buffer would report the end of input.
    // Throwing here keeps a complete document from looking like a successful read.
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string text;
};

// Input that cannot be read gives Invalid and no message, like a file that
// cannot be opened, even when what was read so far is a whole document.
TEST(JzonParser, ReadErrorsGiveInvalid) {
    Jzon::Parser parser;
    // Leaves a known message in the parser, so the last check can show that none of the failed
    // reads below replaced it.
    EXPECT_EQ(parser.parseString("[abc]").type(), Node::Invalid);
    const std::string folder = testsupport::freshOutputDir("jzon_parser_folder");
    EXPECT_EQ(parser.parseFile(folder).type(), Node::Invalid);
    for (const char* text : {"", "{\"a\": [1, 2]}", "{\"a\": [1, 2"}) {
        FailingBuffer buffer(text);
        std::istream stream(&buffer);
        EXPECT_EQ(parser.parseStream(stream).type(), Node::Invalid) << text;
    }
    EXPECT_EQ(parser.getError(), "Unknown token: abc");
}

TEST(JzonParser, ParseFile) {
    std::string path = testsupport::freshOutputDir("jzon_parser") + "/doc.json";
    testsupport::writeFile(path, "{\r\n\t\"names\": [\"a\", 12, {}, null]\r\n}\r\n");
    Jzon::Parser parser;
    Node doc = parser.parseFile(path);
    ASSERT_EQ(doc.type(), Node::Object);
    EXPECT_EQ(compact(doc), "{\"names\":[\"a\",12,{},null]}");
}

// Nesting depth is limited by memory only: no recursion in parsing,
// writing or freeing.
TEST(JzonParser, DeepNesting) {
    const size_t depth = 1000000;
    Jzon::Parser parser;
    // One million open brackets that are never closed: the input ends with every level still
    // pending, and all of them have to be released.
    EXPECT_EQ(parser.parseString(std::string(depth, '[')).type(), Node::Invalid);
    EXPECT_EQ(parser.parseString(std::string(depth / 10, '{')).type(), Node::Invalid);
    // The mismatch shows up only at the innermost of 100000 levels, so the error path also has to
    // drop a deep stack.
    EXPECT_EQ(parser.parseString(std::string(depth / 10, '[') + "}").type(), Node::Invalid);
    EXPECT_EQ(parser.getError(), "Mismatched end and beginning of object");

    // Deep enough that recursion per level would overflow the stack.
    const size_t treeDepth = 300000;
    std::string balanced = std::string(treeDepth, '[') + std::string(treeDepth, ']');
    Node deep = parser.parseString(balanced);
    ASSERT_EQ(deep.type(), Node::Array);
    EXPECT_EQ(compact(deep), balanced);
}

// Random and mutated input never crashes the parser, and whatever it
// accepts is written back to text that reads as the same tree.
TEST(JzonParser, FuzzedInput) {
    const std::vector<std::string> seeds = {
        "{\"version\": 3, \"data\": [true, null, \"float32\", -1.5e-3], \"extras\": {}, \"n\": {\"a\\\"b\": [[]]}}",
        "// c\n[1 2, {\"x\" 1,}, /* b */ \"s\\u00e9\\\\\", TRUE]",
        "{\"ignore_node_keys\": [\"a\", 12], \"inherit_rrs_nodes\": []}",
    };
    // Mostly characters that mean something to the parser, so single edits often hit structure,
    // escapes or numbers, plus a control byte and two bytes that are not valid UTF-8 alone.
    const char alphabet[] = "{}[],:\"\\/*-+.eE0123456789 \n\tabnrtuflsTRUE\x01\x80\xff";
    // The fixed seed makes the inputs repeat from run to run. Only the number of rounds can
    // differ, because the loop also stops on time.
    std::mt19937 random(20261217u);
    // n must not be zero, since it is the divisor.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };

    auto check = [&](const std::string& input) {
        Jzon::Parser parser;
        Node first = parser.parseString(input);
        // Rejecting the input is a fine outcome; only accepted input has to meet the conditions
        // below.
        if (first.type() == Node::Invalid) return;
        ASSERT_TRUE(first.type() == Node::Object || first.type() == Node::Array);
        std::string text = compact(first);
        // Compares texts, not trees: [1 2] is first written as [12], and reading that must give
        // [12] again.
        EXPECT_EQ(reparsed(text), text) << "input: " << input;
    };

    // Every truncation of every seed.
    for (const std::string& seed : seeds)
        for (size_t cut = 0; cut <= seed.size(); ++cut) check(seed.substr(0, cut));

    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (rounds < 20000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        ++rounds;
        std::string input;
        if (rounds % 4 == 0) {
            // Random bytes, including NUL and high bytes.
            size_t length = pick(64);
            for (size_t i = 0; i < length; ++i) input += static_cast<char>(random() & 0xFF);
        } else {
            input = seeds[pick(seeds.size())];
            size_t edits = 1 + pick(4);
            // Erasing can empty the text before all edits are done, and pick(0) would then divide
            // by zero.
            for (size_t e = 0; e < edits && !input.empty(); ++e) {
                size_t at = pick(input.size());
                char c = alphabet[pick(sizeof(alphabet) - 1)];
                switch (pick(3)) {
                    case 0: input[at] = c; break;
                    case 1: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                    default: input.erase(at, 1 + pick(3)); break;
                }
            }
        }
        check(input);
        // A failed ASSERT inside check leaves only the lambda, so the loop has to stop by itself.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
