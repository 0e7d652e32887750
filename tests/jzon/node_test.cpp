/*
 * Checks the JSON value type Node from the outside: how numbers become text and are read back, how
 * strings and escapes are stored, and how containers look up, copy and change their children. Most
 * tests build nodes, change them and compare the type, the child count or the text. The number
 * tests also compare each result with the text produced without <charconv>, so both ways must
 * agree. Several tests keep a second handle to a node before changing it, because a change through
 * one handle must not show through another. The tests stand alone, and the one that replaces the
 * global locale puts the old one back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>

#include "Jzon.h"
#include "number_cases.h"

namespace {

using Jzon::Node;

std::string text(const Node& node) { return node.toString("<none>"); }

// Float nodes hold the shortest text that reads back as the same float;
// the text made without <charconv> is the same.
TEST(JzonNode, FloatsGetTheShortestExactText) {
    for (const FloatTextCase& c : FloatTextCases()) {
        SCOPED_TRACE(c.text);
        const Node node(c.value);
        EXPECT_EQ(node.type(), Node::Number);
        EXPECT_EQ(text(node), c.text);
        float back = 0.0f;
        EXPECT_TRUE(ReadFloatText(text(node), back) && SameFloat(back, c.value));
        // The return value bounds the text inside the buffer, so the string is built from both and
        // needs no terminating zero. Even the longest shortest form of a double, with sign, 17
        // digits, point and a three-digit exponent, takes 24 characters and fits in 32.
        char portable[32];
        EXPECT_EQ(std::string(portable, Jzon::detail::shortestTextWithoutCharconv(c.value, portable)), c.text);
    }
}

TEST(JzonNode, DoublesGetTheShortestExactText) {
    struct Case {
        double value;
        const char* expected;
    };
    // The shorter of plain and exponent form wins, and exponents have at least two digits.
    // 100000000 has nine characters and "1e+08" five, so the exponent form is used, while 1234567
    // stays plain because 1.234567e+06 is longer. Negative zero keeps its sign.
    const Case cases[] = {
        {0.1, "0.1"},
        {0.5, "0.5"},
        {3.0, "3"},
        {-0.0, "-0"},
        {1e-5, "1e-05"},
        {123456.789, "123456.789"},
        {1234567.0, "1234567"},
        {100000000.0, "1e+08"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {1.0 / 3.0, "0.3333333333333333"},
        {static_cast<double>(0.1f), "0.10000000149011612"},  // a float widened keeps its binary value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(Node(c.value)), c.expected) << c.value;
        char portable[32];
        EXPECT_EQ(std::string(portable, Jzon::detail::shortestTextWithoutCharconv(c.value, portable)), c.expected);
    }
}

// Random bit patterns and dyadic values read back exactly, with no digit to
// spare, and the text made without <charconv> is the same.
TEST(JzonNode, NumberTextReadsBackExactly) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    int failures = 0;
    // Every mismatch is counted but only the first ten are printed, which keeps a broken formatter
    // from flooding the log. The final check on the count still covers all of them.
    auto report = [&](const std::string& what) {
        if (++failures <= 10) ADD_FAILURE() << what;
    };
    auto checkFloat = [&](float v) {
        // NaN and infinity have no number text; they become null, which NonFiniteNumbersBecomeNull
        // covers.
        if (!std::isfinite(v)) return;
        const std::string got = Node(v).toString();
        float back = 0.0f;
        if (!ReadFloatText(got, back) || !SameFloat(back, v)) report(got + " does not read back");
        char portable[32];
        const std::string other(portable, Jzon::detail::shortestTextWithoutCharconv(v, portable));
        if (other != got) report(got + " but " + other + " without charconv");
    };
    auto checkDouble = [&](double v) {
        if (!std::isfinite(v)) return;
        const std::string got = Node(v).toString();
        char* end = nullptr;
        const double back = std::strtod(got.c_str(), &end);
        // The whole text must be consumed, and the comparison is on the bytes because == would
        // accept 0 in place of -0.
        if (end != got.c_str() + got.size() || std::memcmp(&back, &v, sizeof v) != 0)
            report(got + " does not read back");
        char portable[32];
        const std::string other(portable, Jzon::detail::shortestTextWithoutCharconv(v, portable));
        if (other != got) report(got + " but " + other + " without charconv");
    };
    for (int i = 0; i < 20000; ++i) {
        // Using random bits directly as a float reaches all exponents, including very small
        // denormal values, which a random range of ordinary numbers would hardly ever hit.
        uint32_t floatBits = static_cast<uint32_t>(random());
        float f;
        std::memcpy(&f, &floatBits, sizeof(f));
        checkFloat(f);
        uint64_t doubleBits = random();
        double d;
        std::memcpy(&d, &doubleBits, sizeof(d));
        checkDouble(d);
        // These are halves from -1000000 to 999999.5, all of which a float holds exactly.
        checkFloat(static_cast<float>(random() % 4000000) * 0.5f - 1000000.0f);
        // An integer below 2^24 fits a float without rounding, and the scaling by 2^-70 to 2^19
        // then spreads such values over many magnitudes.
        checkFloat(std::ldexp(static_cast<float>(random() % (1u << 24)), static_cast<int>(random() % 90) - 70));
        // Quotients give long, uneven fractions. Adding 1 to the divisor keeps it between 1 and
        // 1000, so it is never zero.
        checkFloat(static_cast<float>(random() % 100000000) / static_cast<float>(1 + random() % 1000));
    }
    EXPECT_EQ(failures, 0);
}

// The limits of the 64-bit types have more digits than a double can hold, so these texts come out
// right only if integers are formatted as integers. The fixed-width and size types are included
// because each must find a matching constructor on its own.
TEST(JzonNode, IntegersKeepAllDigits) {
    EXPECT_EQ(text(Node(1234567)), "1234567");
    EXPECT_EQ(text(Node(-7)), "-7");
    EXPECT_EQ(text(Node(0)), "0");
    EXPECT_EQ(text(Node(INT_MIN)), "-2147483648");
    EXPECT_EQ(text(Node(UINT_MAX)), "4294967295");
    EXPECT_EQ(text(Node(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ(text(Node(ULLONG_MAX)), "18446744073709551615");
    EXPECT_EQ(text(Node(static_cast<uint64_t>(1) << 40)), "1099511627776");
    EXPECT_EQ(text(Node(static_cast<size_t>(42))), "42");
    EXPECT_EQ(Node(5u).type(), Node::Number);
}

// JSON has no way to write NaN or infinity, so such values turn into null when the node is made as
// well as when they are assigned.
TEST(JzonNode, NonFiniteNumbersBecomeNull) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        Node fromDouble(v);
        Node fromFloat(static_cast<float>(v));
        EXPECT_EQ(fromDouble.type(), Node::Null);
        EXPECT_EQ(fromFloat.type(), Node::Null);
        // Starting from a valid number makes sure the null comes from the assignment and not from
        // the node's first state.
        Node set(1);
        set = v;
        EXPECT_EQ(set.type(), Node::Null);
    }
}

// The number text must not follow the process's locale.
struct CommaPoint : std::numpunct<char> {
    // Under these rules a stream would write 1234.5 as "1.234,5" and 1234567 as "1.234.567", so
    // any use of the global locale changes the text visibly.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(JzonNode, NumbersIgnoreTheGlobalLocale) {
    // The new locale owns the facet and frees it. The change affects the whole process, so results
    // are only collected while it is active, and the old locale is back before the first check
    // runs.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    std::string formatted = text(Node(1234.5));
    std::string integer = text(Node(1234567));
    double readBack = Node(Node::Number, "2.5").toDouble(0.0);
    std::locale::global(previous);
    EXPECT_EQ(formatted, "1234.5");
    EXPECT_EQ(integer, "1234567");
    EXPECT_EQ(readBack, 2.5);
}

TEST(JzonNode, StringsAreStoredAsGiven) {
    // Text built from scene data keeps its backslashes.
    EXPECT_EQ(text(Node(std::string("C:\\tex\\new.png"))), "C:\\tex\\new.png");
    // The node holds the backslashes as ordinary characters. Only the constructor and setter that
    // also take a type decode escapes, as the next tests show.
    EXPECT_EQ(text(Node("a\\u0041\\n")), "a\\u0041\\n");
    Node n(1);
    n = std::string("x\\ty");
    EXPECT_EQ(n.type(), Node::String);
    EXPECT_EQ(text(n), "x\\ty");
}

// Given a type, the text is read as it would stand in a JSON document: string escapes are decoded,
// while numbers keep their exact spelling, so the zeros of "1.50000" survive. Containers cannot be
// made from text and give a null node.
TEST(JzonNode, TypedTextConstructor) {
    EXPECT_EQ(Node(Node::String, "a\\tb\\\"c\\u0041").toString(), "a\tb\"cA");
    EXPECT_EQ(Node(Node::Number, "1.50000").toString(), "1.50000");
    EXPECT_EQ(Node(Node::Bool, "true").toBool(false), true);
    EXPECT_EQ(Node(Node::Null, "ignored").toString("d"), "null");
    Node notValue(Node::Object, "x");
    EXPECT_EQ(notValue.type(), Node::Null);
    EXPECT_EQ(notValue.getCount(), 0u);
    EXPECT_EQ(Node(Node::Invalid).type(), Node::Invalid);
    EXPECT_EQ(Node(Node::Array).type(), Node::Array);
}

TEST(JzonNode, Unescape) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The surrogate pair works out as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98
    // 80 in UTF-8. Anything that cannot be decoded is passed through unchanged and not dropped,
    // and hex digits may be in either case.
    const Case cases[] = {
        {"\\\"\\\\\\/\\b\\f\\n\\r\\t", "\"\\/\b\f\n\r\t"},
        {"\\q\\", "\\q\\"},  // unknown escapes and a final backslash stay
        {"\\\\n", "\\n"},    // an escaped backslash escapes nothing further
        {"\\u0041\\u00e9\\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},  // surrogate pair
        {"\\ud83d!", "\\ud83d!"},                // lone surrogate kept as written
        {"\\u12", "\\u12"},                      // too short
        {"\\u12G4", "\\u12G4"},
        {"\xC3\xA9\x7F", "\xC3\xA9\x7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(Jzon::unescapeString(c.in), c.out) << c.in;
}

// The argument is the default, returned when the node is of another type. A number node whose text
// does not parse gives 0 and not the default, and one with trailing characters gives the part
// before them, so " 2.5xyz" reads as 2.5.
TEST(JzonNode, ReadingValues) {
    EXPECT_EQ(Node(Node::Number, "2.5").toInt(9), 2);
    EXPECT_FLOAT_EQ(Node(Node::Number, " 2.5xyz").toFloat(9.0f), 2.5f);
    EXPECT_EQ(Node(Node::Number, "abc").toInt(9), 0);
    EXPECT_EQ(Node(Node::Number, "-12").toDouble(9.0), -12.0);
    EXPECT_EQ(Node("3").toInt(9), 9);  // only numbers convert
    EXPECT_EQ(Node("true").toBool(false), false);
    EXPECT_EQ(Node(true).toBool(false), true);
    EXPECT_EQ(Node(false).toBool(true), false);
    EXPECT_EQ(Node(false).toString(), "false");
    // Null has a text of its own, so the default is passed over here, while objects and invalid
    // nodes return it.
    EXPECT_EQ(Jzon::null().toString("d"), "null");
    EXPECT_EQ(Jzon::object().toString("d"), "d");
    EXPECT_EQ(Jzon::invalid().toString("d"), "d");
    EXPECT_EQ(Jzon::invalid().toInt(4), 4);
}

TEST(JzonNode, MembersAndLookups) {
    Node obj = Jzon::object();
    obj.add("a", 1);
    obj.add("b", "x");
    obj.add("a", 2);
    EXPECT_EQ(obj.getCount(), 3u);
    EXPECT_TRUE(obj.has("a"));
    EXPECT_EQ(obj.get("a").toInt(), 1);  // the first of repeated names
    EXPECT_FALSE(obj.has("A"));
    // The name looked up here is two characters long, an "a" and a zero byte. It must not match
    // "a", so names cannot be compared as zero-terminated strings.
    EXPECT_FALSE(obj.has(std::string("a\0", 2)));

    // A failed lookup gives an invalid node that still answers every question: defaults for
    // values, zero children and an empty range. Lookups can therefore be chained without checking
    // each step.
    Node missing = obj.get("zzz");
    EXPECT_EQ(missing.type(), Node::Invalid);
    EXPECT_EQ(missing.toString("def"), "def");
    EXPECT_EQ(missing.getCount(), 0u);
    EXPECT_TRUE(missing.begin() == missing.end());

    // Arrays accept only children without a name and objects only named ones. The wrong form of
    // add is ignored without an error, so the counts stay at 1 and 3.
    Node arr = Jzon::array();
    arr.add(Node(7));
    arr.add("name", Node(8));  // no effect on arrays
    obj.add(Node(9));          // no effect on objects
    EXPECT_EQ(arr.getCount(), 1u);
    EXPECT_EQ(obj.getCount(), 3u);
    EXPECT_EQ(arr.get("").type(), Node::Invalid);
    EXPECT_FALSE(arr.has(""));
    EXPECT_EQ(arr.get(0).toInt(), 7);
    EXPECT_EQ(arr.get(1).type(), Node::Invalid);
    EXPECT_EQ(obj.get(1).toString(), "x");
    EXPECT_EQ(Node(5).get(0).type(), Node::Invalid);

    // Iteration and writing both follow the order of adding and keep repeated names, although a
    // lookup by name sees just the first.
    std::string names;
    for (const Node::NamedNode& member : obj) names += member.first + "=" + member.second.toString() + ";";
    EXPECT_EQ(names, "a=1;b=x;a=2;");
    std::string written;
    Jzon::Writer().writeString(obj, written);
    EXPECT_EQ(written, "{\"a\":1,\"b\":\"x\",\"a\":2}");

    Node value(3);
    value.add("x", Node(1));
    value.add(Node(1));
    EXPECT_EQ(value.getCount(), 0u);
    EXPECT_EQ(value.toInt(), 3);
}

TEST(JzonNode, CopyOnWrite) {
    Node parent = Jzon::object();
    Node child = Jzon::object();
    // The parent stores the child as it was when added. The later "after" goes to the local handle
    // alone, so the counts end up as 1 and 2.
    child.add("before", 1);
    parent.add("child", child);
    child.add("after", 2);  // the parent keeps what was added
    EXPECT_EQ(parent.get("child").getCount(), 1u);
    EXPECT_EQ(child.getCount(), 2u);

    // A node returned by get behaves like a copy in the same way: changing it leaves the parent as
    // it was.
    Node fetched = parent.get("child");
    fetched.add("more", 3);
    EXPECT_EQ(parent.get("child").getCount(), 1u);

    Node copy = parent;
    copy.add("extra", true);
    EXPECT_EQ(parent.getCount(), 1u);
    EXPECT_EQ(copy.getCount(), 2u);
    EXPECT_TRUE(copy.get("child") == parent.get("child"));  // children stay shared

    Node original(1);
    Node changed = original;
    changed = 5;
    EXPECT_EQ(original.toInt(), 1);
    EXPECT_EQ(changed.toInt(), 5);

    // A container added to itself holds its earlier state, not itself.
    Node self = Jzon::array();
    self.add(1);
    self.add(self);
    ASSERT_EQ(self.getCount(), 2u);
    EXPECT_EQ(self.get(1).getCount(), 1u);
    // Appending a container to itself must take its two children as they were at the start, giving
    // 2 + 2 = 4. A loop that followed the growing list would not stop there.
    self.append(self);
    EXPECT_EQ(self.getCount(), 4u);
}

TEST(JzonNode, Setters) {
    Node v("s");
    v.set(Node::Number, "12");
    EXPECT_EQ(v.type(), Node::Number);
    v.set(Node::String, "a\\nb");
    EXPECT_EQ(v.toString(), "a\nb");
    // The setter leaves the node untouched for a container type, unlike the constructor, which
    // makes a null node from the same arguments.
    v.set(Node::Object, "x");  // not a value type: no effect
    EXPECT_EQ(v.type(), Node::String);
    v.set(2.5);
    EXPECT_EQ(v.toString(), "2.5");
    v.set(-3ll);
    EXPECT_EQ(v.toString(), "-3");
    v = true;
    EXPECT_EQ(v.toString(), "true");
    v = "text";
    EXPECT_EQ(v.toString(), "text");
    v.setNull();
    EXPECT_EQ(v.type(), Node::Null);
    v = 1.0f;
    EXPECT_EQ(v.toString(), "1");

    // Setters change only value nodes. An object ignores all four calls and keeps its member, so a
    // container cannot be overwritten by mistake, and an invalid node ignores them too.
    Node obj = Jzon::object();
    obj.add("k", 1);
    obj.set(5);
    obj.set("x");
    obj.setNull();
    obj.set(Node::Number, "1");
    EXPECT_EQ(obj.type(), Node::Object);
    EXPECT_EQ(obj.getCount(), 1u);
    Node invalid;
    invalid.set(5);
    EXPECT_EQ(invalid.type(), Node::Invalid);
}

TEST(JzonNode, AppendRemoveClear) {
    Node a = Jzon::array();
    a.add(1);
    a.add(2);
    Node b = Jzon::array();
    b.add(3);
    // This second handle shares the children of the first until append changes them, which must
    // then happen on a copy.
    Node keep = a;
    a.append(b);
    EXPECT_EQ(a.getCount(), 3u);
    EXPECT_EQ(keep.getCount(), 2u);
    a.append(Jzon::object());  // kinds differ: no effect
    EXPECT_EQ(a.getCount(), 3u);

    // The cast selects removal by position over removal by name. A position past the end, as in
    // the second call, has no effect.
    a.remove(static_cast<size_t>(0));
    EXPECT_EQ(a.get(0).toInt(), 2);
    a.remove(static_cast<size_t>(7));
    EXPECT_EQ(a.getCount(), 2u);

    Node o = Jzon::object();
    o.add("x", 1);
    o.add("y", 2);
    o.add("x", 3);
    Node before = o;
    // Only the first member of that name goes, so "x" is still found afterwards, now with the
    // value 3.
    o.remove("x");
    EXPECT_EQ(o.getCount(), 2u);
    EXPECT_EQ(o.get("x").toInt(), 3);
    EXPECT_EQ(before.getCount(), 3u);
    o.remove("nope");
    EXPECT_EQ(o.getCount(), 2u);
    o.clear();
    EXPECT_EQ(o.getCount(), 0u);
    EXPECT_EQ(before.getCount(), 3u);
}

// Values are equal when type and text agree, so the integer 1 and the double 1.0 match through the
// text "1". Containers are equal only when the handles share the same contents; two separate empty
// objects differ.
TEST(JzonNode, Equality) {
    Node a(1), b(1), c(1.0);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(Node("1") != a);  // types differ
    EXPECT_TRUE(a == c);          // same text "1"
    EXPECT_TRUE(Jzon::invalid() == Node());
    EXPECT_TRUE(a != Node());
    EXPECT_TRUE(Jzon::null() == Jzon::null());
    Node o = Jzon::object();
    Node shared = o;
    EXPECT_TRUE(o == shared);
    EXPECT_TRUE(Jzon::object() != Jzon::object());
}

// Short texts live in the handle and long ones in a shared payload; values,
// names, copies and changes behave alike on both sides of that boundary.
TEST(JzonNode, ShortAndLongTexts) {
    for (size_t length : {0u, 1u, 13u, 14u, 15u, 16u, 40u}) {
        const std::string value(length, 'v');
        // The added quote makes the name one character longer than the value and forces escaping
        // when it is written, while lookups and iteration use the unescaped form.
        const std::string name = std::string(length, 'n') + "\"";
        Node string(value);
        Node number(Node::Number, std::string(length, '7'));
        EXPECT_EQ(string.toString(), value);
        EXPECT_EQ(number.toString(), std::string(length, '7'));
        EXPECT_TRUE(string == Node(value));
        EXPECT_TRUE(string != Node(value + "x"));
        // At length 0 both nodes have empty text, so only their type can tell them apart.
        EXPECT_TRUE(string != number);

        Node copy = string;
        // The added character lets one of the lengths cross from short to long while a copy shares
        // the old text, and setting a boolean then brings long texts back to a short one.
        copy = value + "!";
        EXPECT_EQ(string.toString(), value) << length;
        EXPECT_EQ(copy.toString(), value + "!");
        copy.set(true);
        EXPECT_EQ(copy.toString(), "true");

        Node object = Jzon::object();
        object.add(name, string);
        object.add("k", number);
        object.add(name, Node(2));
        EXPECT_TRUE(object.has(name));
        EXPECT_FALSE(object.has(name + "x"));
        EXPECT_EQ(object.get(name).toString(), value);
        EXPECT_EQ(object.begin()->first, name);
        std::string written;
        Jzon::Writer().writeString(object, written);
        // For length 1 the document reads {"n\"":"v","k":7,"n\"":2}, with the repeated name
        // written twice.
        const std::string quotedName = "\"" + std::string(length, 'n') + "\\\"\":";
        EXPECT_EQ(written,
                  "{" + quotedName + "\"" + value + "\",\"k\":" + std::string(length, '7') + "," + quotedName + "2}");
        Node before = object;
        object.remove(name);
        EXPECT_EQ(object.get(name).toInt(), 2) << length;
        EXPECT_EQ(object.getCount(), 2u);
        EXPECT_EQ(before.getCount(), 3u);
        EXPECT_EQ(before.get(name).toString(), value);
    }
}

// Reserving room changes nothing that can be seen: a shared container is
// still copied before it changes, and adding past the room keeps every child.
TEST(JzonNode, ReserveKeepsContents) {
    for (Node::Type type : {Node::Object, Node::Array}) {
        Node container(type);
        container.reserve(3);
        // This handle is taken while the container is empty but already has room. Adding must not
        // write into that shared room, so the handle still counts 0 after the loop.
        Node shared = container;
        for (int i = 0; i < 10; ++i) {
            // Each kind of container ignores one of these two calls, so a single loop adds exactly
            // ten children to either. The fourth exceeds the room of 3 before more is reserved.
            container.add("m" + std::to_string(i), Node(i));
            container.add(Node(i));
            if (i == 1) container.reserve(2);  // below the count: no effect
            if (i == 4) container.reserve(100);
        }
        EXPECT_EQ(container.getCount(), 10u);
        EXPECT_EQ(shared.getCount(), 0u);
        shared = container;
        shared.reserve(50);
        shared.add("extra", 1);
        shared.add(1);
        EXPECT_EQ(container.getCount(), 10u);
        EXPECT_EQ(shared.getCount(), 11u);
        std::string names;
        for (const Node::NamedNode& child : container) names += child.first + child.second.toString() + ";";
        // Children of an array have empty names, so only the values appear in its text.
        EXPECT_EQ(names, type == Node::Object ? "m00;m11;m22;m33;m44;m55;m66;m77;m88;m99;" : "0;1;2;3;4;5;6;7;8;9;");
    }
    Node value(5);
    value.reserve(10);
    EXPECT_EQ(value.getCount(), 0u);
    EXPECT_EQ(value.toInt(), 5);
}

// Destroying a very deep tree must not recurse per level.
TEST(JzonNode, DeepTreeIsFreed) {
    // Each round wraps the previous array in a new one, giving 200000 levels. The tree is released
    // when the test ends, after the last check, and freeing it with one nested call per level
    // could exhaust the stack.
    Node inner = Jzon::array();
    for (int i = 0; i < 200000; ++i) {
        Node outer = Jzon::array();
        outer.add(inner);
        inner = outer;
    }
    EXPECT_EQ(inner.getCount(), 1u);
}

}  // namespace
