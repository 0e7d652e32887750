/*
 * Compares the writer's output, character for character, with expected text for several layouts
 * and for streams, strings and files. Fixed literals cover layout, escaping and odd values, while
 * the large cases build their expectation alongside the tree. The streaming tests use the ordinary
 * tree output as reference: a placeholder node stands in the document, a source makes its elements
 * during writing, and the result must equal the text of a document that holds them all. Counters
 * in the sources show that each element is made just once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "Jzon.h"
#include "test_support.h"

namespace {

// Holds a filled array as well as an empty object and an empty array, because layouts with line
// breaks treat empty containers in a way worth pinning down.
Jzon::Node sampleDocument() {
    Jzon::Node data = Jzon::array();
    data.add(true);
    data.add("float32");
    Jzon::Node doc = Jzon::object();
    doc.add("version", 3);
    doc.add("data", data);
    doc.add("extras", Jzon::object());
    doc.add("children", Jzon::array());
    return doc;
}

std::string written(const Jzon::Node& node, const Jzon::Format& format) {
    Jzon::Writer writer(Jzon::NoFormat);
    // The writer starts with NoFormat and is then switched, so every layout checked through this
    // helper also depends on setFormat taking effect.
    writer.setFormat(format);
    std::ostringstream stream;
    writer.writeStream(node, stream);
    return stream.str();
}

TEST(JzonWriter, CompactAndIndentedLayouts) {
    EXPECT_EQ(written(sampleDocument(), Jzon::NoFormat),
              "{\"version\":3,\"data\":[true,\"float32\"],\"extras\":{},\"children\":[]}");
    // An empty container still gets the line break after its opening and the one before its
    // closing bracket, which leaves a blank line between them.
    EXPECT_EQ(written(sampleDocument(), Jzon::StandardFormat),
              "{\n"
              "\t\"version\": 3,\n"
              "\t\"data\": [\n"
              "\t\ttrue,\n"
              "\t\t\"float32\"\n"
              "\t],\n"
              "\t\"extras\": {\n"
              "\n"
              "\t},\n"
              "\t\"children\": [\n"
              "\n"
              "\t]\n"
              "}");
}

TEST(JzonWriter, ValuesAndEscaping) {
    Jzon::Node doc = Jzon::object();
    doc.add("q", "say \"hi\" \\ a/b");
    doc.add("ctl", std::string("\b\f\n\r\t\x0b\x1f\x7f\xc3\xa9"));
    doc.add("small", 1e-5);
    doc.add("neg", -7);
    doc.add("t", true);
    doc.add("n", Jzon::null());
    // JSON has no way to write NaN, so null takes its place.
    doc.add("nan", std::nan(""));
    // Names are escaped like values, so paths with backslashes and quotes stay valid.
    doc.add("C:\\out\\\"x\".json", 1);
    // An Invalid member writes its name and colon but no value. The resulting text is therefore
    // not valid JSON, and the empty name is kept as it is.
    doc.add("", Jzon::invalid());
    EXPECT_EQ(written(doc, Jzon::NoFormat),
              "{\"q\":\"say \\\"hi\\\" \\\\ a\\/b\","
              "\"ctl\":\"\\b\\f\\n\\r\\t\\u000b\\u001f\x7f\xc3\xa9\","
              "\"small\":1e-05,\"neg\":-7,\"t\":true,\"n\":null,\"nan\":null,"
              "\"C:\\\\out\\\\\\\"x\\\".json\":1,"
              "\"\":}");
    // The length is given because a string built from the bare literal would end at the NUL and
    // never test its escape.
    EXPECT_EQ(Jzon::escapeString(std::string("a\0b", 3)), "a\\u0000b");
}

TEST(JzonWriter, TopLevelValuesAndOddCases) {
    EXPECT_EQ(written(Jzon::Node("a\"b"), Jzon::StandardFormat), "\"a\\\"b\"");
    EXPECT_EQ(written(Jzon::Node(2.5), Jzon::StandardFormat), "2.5");
    EXPECT_EQ(written(Jzon::invalid(), Jzon::StandardFormat), "");
    EXPECT_EQ(written(Jzon::object(), Jzon::StandardFormat), "{\n\n}");

    Jzon::Node arr = Jzon::array();
    // An Invalid element writes nothing but keeps its place, so its indentation and the comma
    // after it still appear.
    arr.add(Jzon::invalid());
    arr.add(1);
    EXPECT_EQ(written(arr, Jzon::StandardFormat), "[\n\t,\n\t1\n]");

    // Without line breaks a space after colons also separates the members.
    Jzon::Node one = Jzon::object();
    one.add("a", 1);
    // The first flag turns on line breaks, the second the space after a colon, and the last number
    // is the indentation width. With line breaks off, the width of 4 leaves no trace.
    EXPECT_EQ(written(one, Jzon::Format{false, true, false, 4}), "{ \"a\": 1 }");
    // Indentation with spaces.
    EXPECT_EQ(written(one, Jzon::Format{true, false, false, 2}), "{\n  \"a\":1\n}");

    Jzon::Writer writer(Jzon::StandardFormat);
    // The old content must be gone afterwards: writeString replaces the text instead of appending
    // to it.
    std::string text = "old";
    writer.writeString(one, text);
    EXPECT_EQ(text, "{\n\t\"a\": 1\n}");
    std::ostringstream stream;
    // Level 2 puts members at three tabs and the closing brace at two. The opening brace gets no
    // indentation, since it continues whatever the caller has already written on that line.
    writer.writeNode(one, 2, stream);
    EXPECT_EQ(stream.str(), "{\n\t\t\t\"a\": 1\n\t\t}");
}

TEST(JzonWriter, WriteFile) {
    std::string dir = testsupport::freshOutputDir("jzon_writer");
    std::string path = dir + "/doc.json";
    Jzon::Writer writer(Jzon::NoFormat);
    writer.setFormat(Jzon::StandardFormat);
    testsupport::writeFile(path, std::string(5000, 'x'));
    writer.writeFile(sampleDocument(), path);  // replaces the longer old content
    EXPECT_EQ(testsupport::readFile(path), written(sampleDocument(), Jzon::StandardFormat));
    // Writing an Invalid node still creates or empties the file, so the earlier document does not
    // survive.
    writer.writeFile(Jzon::invalid(), path);
    EXPECT_TRUE(testsupport::fileExists(path));
    EXPECT_EQ(testsupport::readFile(path), "");
    writer.writeFile(sampleDocument(), dir + "/no/such/dir/doc.json");  // silently nothing
    EXPECT_FALSE(testsupport::fileExists(dir + "/no/such/dir/doc.json"));
}

// Large documents go out in pieces and deep ones do not recurse.
TEST(JzonWriter, LargeAndDeepTrees) {
    Jzon::Node data = Jzon::array();
    std::string expected = "[";
    for (int i = 0; i < 100000; ++i) {
        data.add(i * 0.5f);
        Jzon::Node n(i * 0.5f);
        // The expected text comes from the node's own toString, so this checks how 100000 values
        // are joined, not how a float is formatted. The first element has no comma before it.
        expected += (i ? "," : "") + n.toString();
    }
    expected += "]";
    EXPECT_EQ(written(data, Jzon::NoFormat), expected);

    Jzon::Node deep = Jzon::array();
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) {
        // Each round wraps the tree so far in one more array. The starting array is itself a
        // level, so 200000 rounds give 200001 brackets on each side.
        Jzon::Node outer = Jzon::array();
        outer.add(deep);
        deep = outer;
    }
    std::string text = written(deep, Jzon::NoFormat);
    EXPECT_EQ(text, std::string(depth + 1, '[') + std::string(depth + 1, ']'));
}

}  // namespace

namespace {

// An element for the streamed-array test: containers, scalars and a value
// too long to be held inline.
Jzon::Node streamedElement(int i) {
    // The remainder of i picks the kind: 0 gives a number, 1 an object, 2 an array. For example, 3
    // gives 0.75, 4 an object with t, v and e, and 5 an array holding an inner array and an empty
    // object. The result depends on i alone, so making an element twice gives the same text.
    if (i % 3 == 0) return Jzon::Node(i * 0.25);
    Jzon::Node element = i % 3 == 1 ? Jzon::object() : Jzon::array();
    Jzon::Node inner = Jzon::array();
    inner.add(i);
    inner.add(std::string(40, 'a' + char(i % 26)));
    if (i % 3 == 1) {
        element.add("t", i);
        element.add("v", inner);
        element.add("e", Jzon::array());
    } else {
        element.add(inner);
        element.add(Jzon::object());
    }
    return element;
}

}  // namespace

// Arrays whose elements are made while the document is written give the
// text of the same document holding them, in every layout: one streamed
// array or two, written to a stream or to a string.
TEST(JzonWriter, StreamedArraysMatchTree) {
    // The list sits one level down between two other members, so wrong commas or a wrong
    // indentation level around a streamed array would show.
    auto document = [](const Jzon::Node& list, const Jzon::Node& after) {
        Jzon::Node inner = Jzon::object();
        inner.add("before", 1);
        inner.add("list", list);
        inner.add("after", after);
        Jzon::Node doc = Jzon::object();
        doc.add("inner", inner);
        return doc;
    };
    // No element, a single one without a comma, and seven, which covers each kind of element at
    // least twice.
    for (int count : {0, 1, 7}) {
        Jzon::Node filled = Jzon::array();
        for (int i = 0; i < count; ++i) filled.add(streamedElement(i));
        for (const Jzon::Format& format : {Jzon::NoFormat, Jzon::StandardFormat, Jzon::Format{false, true, false, 4},
                                           Jzon::Format{true, false, false, 2}}) {
            const std::string expected = written(document(filled, filled), format);
            Jzon::Writer writer(format);
            for (int mode = 0; mode < 3; ++mode) {
                // Both sources below add to this one counter, and it starts again at zero for each
                // mode.
                int made = 0;
                auto element = [&made](size_t i) {
                    ++made;
                    return streamedElement(int(i));
                };
                // Each entry pairs a placeholder array with its source. The document has to be
                // built from these same placeholders, and two separate calls give the two lists
                // one each.
                std::vector<Jzon::Writer::StreamedArray> arrays = {Jzon::streamedArray(size_t(count), element),
                                                                   Jzon::streamedArray(size_t(count), element)};
                std::string text;
                if (mode == 0) {
                    // One streamed array; the other list is a part of the tree.
                    std::ostringstream stream;
                    writer.writeStream(document(arrays[0].array, filled), stream, arrays[0].array, arrays[0].source);
                    text = stream.str();
                } else if (mode == 1) {
                    std::ostringstream stream;
                    writer.writeStream(document(arrays[0].array, arrays[1].array), stream, arrays);
                    text = stream.str();
                } else {
                    writer.writeString(document(arrays[0].array, arrays[1].array), text, arrays);
                }
                EXPECT_EQ(text, expected) << count << " mode " << mode;
                // With seven elements this means 7 calls for one streamed array and 14 for two;
                // more would mean that elements are made again.
                EXPECT_EQ(made, mode == 0 ? count : 2 * count);
            }
        }
    }
    // The streamed array as the whole document.
    Jzon::Node placeholder = Jzon::array();
    int calls = 0;
    std::ostringstream stream;
    // A bare source fills the element it is given and returns whether there was one. The third
    // call sets 2 but returns false, so that value is dropped and the array ends after 0 and 1.
    Jzon::Writer(Jzon::NoFormat).writeStream(placeholder, stream, placeholder, [&](Jzon::Node& element) {
        element = Jzon::Node(calls);
        return ++calls <= 2;
    });
    EXPECT_EQ(stream.str(), "[0,1]");
}

// An object whose members are made while the document is written gives the
// text of the same document holding them, beside a streamed array, with
// names that need escaping, in every layout.
TEST(JzonWriter, StreamedObjectsMatchTree) {
    // The source of an object returns name and value together. The quote inside the name has to
    // come out escaped, just as for a member held in the tree.
    auto member = [](size_t i) { return std::make_pair("k\"" + std::to_string(i), streamedElement(int(i))); };
    auto document = [](const Jzon::Node& members, const Jzon::Node& list) {
        Jzon::Node doc = Jzon::object();
        doc.add("members", members);
        doc.add("list", list);
        doc.add("after", Jzon::object());
        return doc;
    };
    for (int count : {0, 1, 7}) {
        Jzon::Node filledObject = Jzon::object();
        Jzon::Node filledArray = Jzon::array();
        for (int i = 0; i < count; ++i) {
            filledObject.add(member(size_t(i)).first, member(size_t(i)).second);
            filledArray.add(streamedElement(i));
        }
        for (const Jzon::Format& format : {Jzon::NoFormat, Jzon::StandardFormat, Jzon::Format{false, true, false, 4}}) {
            const std::string expected = written(document(filledObject, filledArray), format);
            for (bool toString : {false, true}) {
                // Counts the object's members only. The array beside it has a source without a
                // counter, so the expected total is count, not twice that.
                int made = 0;
                const std::vector<Jzon::Writer::StreamedArray> streamed = {
                    Jzon::streamedObject(size_t(count),
                                         [&](size_t i) {
                                             ++made;
                                             return member(i);
                                         }),
                    Jzon::streamedArray(size_t(count), [](size_t i) { return streamedElement(int(i)); })};
                // Built from the placeholders in the vector that is passed to the writer below,
                // which ties each place in the document to its source.
                const Jzon::Node doc = document(streamed[0].array, streamed[1].array);
                std::string text;
                if (toString) {
                    Jzon::Writer(format).writeString(doc, text, streamed);
                } else {
                    std::ostringstream stream;
                    Jzon::Writer(format).writeStream(doc, stream, streamed);
                    text = stream.str();
                }
                EXPECT_EQ(text, expected) << count << (toString ? " string" : " stream");
                EXPECT_EQ(made, count);
            }
        }
    }
    // The streamed object as the whole document.
    const Jzon::Writer::StreamedArray whole =
        Jzon::streamedObject(2, [](size_t i) { return std::make_pair(std::to_string(i), Jzon::Node(int(i) * 2)); });
    std::ostringstream stream;
    // The placeholder is the root here, so nothing surrounds the streamed members: names 0 and 1
    // get the values 0 and 2.
    Jzon::Writer(Jzon::NoFormat).writeStream(whole.array, stream, {whole});
    EXPECT_EQ(stream.str(), "{\"0\":0,\"1\":2}");
}
