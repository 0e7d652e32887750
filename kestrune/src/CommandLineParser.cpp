/*
 * Turns the program's arguments into a list of tokens and reads typed option values out of it. An
 * option is found by exact comparison with its long or short name, and its value is simply the
 * token after it. The getOption overloads overwrite the caller's variable only when the option is
 * present, so a default set beforehand survives. Numbers are read from the longest valid prefix of
 * the value: parseIntPrefix clamps to the 32-bit range, while parseFloatPrefix reports failure.
 */
#include "CommandLineParser.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// Compares characters directly, so the result does not depend on the locale and negative char
// values are harmless, unlike with std::isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Index of the first token equal to name, or tokens.size().
size_t findToken(const std::vector<std::string>& tokens, const std::string& name) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == name) return i;
    }
    return tokens.size();
}

}  // namespace

CommandLineParser::CommandLineParser(int& argc, char** argv) {
    // Starts at 1 because argv[0] is not an option.
    for (int i = 1; i < argc; ++i) tokens.emplace_back(argv[i]);
}

bool CommandLineParser::cmdOptionExists(const std::string& longName, const std::string& shortName) const {
    if (findToken(tokens, longName) != tokens.size()) return true;
    return !shortName.empty() && findToken(tokens, shortName) != tokens.size();
}

std::string CommandLineParser::getCmdOption(const std::string& longName, const std::string& shortName,
                                            const std::string& defaultValue) const {
    size_t i = findToken(tokens, longName);
    // A missing name gives i == tokens.size(), and a name in last place has no value, so this one
    // test covers both; either way the short name is tried next. The following token is taken even
    // when it looks like an option: "--a --b" gives "--b" for "--a".
    if (i + 1 < tokens.size()) return tokens[i + 1];
    if (!shortName.empty()) {
        i = findToken(tokens, shortName);
        if (i + 1 < tokens.size()) return tokens[i + 1];
    }
    return defaultValue;
}

float CommandLineParser::getFloatCmdOption(const std::string& longName, const std::string& shortName,
                                           float defaultValue, bool* valid) const {
    if (valid) *valid = true;
    const std::string text = getCmdOption(longName, shortName, "");
    // An absent option and an empty value both give the default and leave valid true.
    if (text.empty()) return defaultValue;
    float value = 0.0f;
    if (!parseFloatPrefix(text, value)) {
        if (valid) *valid = false;
        return defaultValue;
    }
    return value;
}

bool parseFloatPrefix(const std::string& text, float& value) {
    size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    const size_t start = pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    // Counts digits on both sides of the point, so ".5" and "5." pass while "+" and "." are
    // refused.
    size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && isDigit(text[pos])) {
            ++pos;
            ++digits;
        }
    }
    if (digits == 0) return false;
    // An exponent counts only when it has digits: "2e" is read as 2.
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        size_t exp = pos + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
        if (exp < text.size() && isDigit(text[exp])) {
            while (exp < text.size() && isDigit(text[exp])) ++exp;
            pos = exp;
        }
    }
    // The prefix holds only a plain decimal number now, so strtod reads all of it
    // (no hexadecimal, infinity or nan forms).
    const std::string number = text.substr(start, pos - start);
    const double parsed = std::strtod(number.c_str(), nullptr);
    // The range is checked as a double, since converting a value beyond float's range is
    // undefined. "1e39" fails here, and value keeps its old content.
    if (!std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX) return false;
    value = static_cast<float>(parsed);
    return true;
}

int32_t parseIntPrefix(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate the magnitude, stopping once it is past the 32-bit range.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : static_cast<int64_t>(INT32_MAX);
    int64_t magnitude = 0;
    // The magnitude is at most 2147483648 before each step, so ten times that plus a digit fits in
    // 64 bits. "-2147483649" passes the limit at its last digit and becomes -2147483648; "12abc"
    // gives 12, and text without digits gives 0.
    while (pos < text.size() && isDigit(text[pos])) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
        ++pos;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void getOption(std::string& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName) {
    if (!parser.cmdOptionExists(longName, shortName)) return;
    variable = parser.getCmdOption(longName, shortName, "");
}

void getOption(bool& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName) {
    if (!parser.cmdOptionExists(longName, shortName)) return;
    // Only the exact text "true" sets the variable; "1", "TRUE" or a missing value clear it.
    variable = parser.getCmdOption(longName, shortName, "") == "true";
}

void getOption(int32_t& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName) {
    if (!parser.cmdOptionExists(longName, shortName)) return;
    variable = parseIntPrefix(parser.getCmdOption(longName, shortName, ""));
}

bool getOption(float& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName) {
    // An absent option counts as success; false means that a value was given but could not be
    // read, and variable is then unchanged.
    if (!parser.cmdOptionExists(longName, shortName)) return true;
    bool valid = true;
    const float value = parser.getFloatCmdOption(longName, shortName, 0.0f, &valid);
    if (valid) variable = value;
    return valid;
}
