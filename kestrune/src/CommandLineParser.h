// Command-line tokens and the typed option lookups the driver uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CommandLineParser {
public:
    // Keeps every argument after the program name, in order and unchanged.
    CommandLineParser(int& argc, char** argv);

    // True when a token equals longName or shortName exactly. An empty
    // shortName means the option has no short form (an empty argument never
    // counts as an option name).
    bool cmdOptionExists(const std::string& longName, const std::string& shortName) const;

    // The token after the first token equal to longName, unless that one is
    // the last token; otherwise the same for shortName; otherwise
    // defaultValue. The value is taken verbatim, also when it begins with '-'.
    std::string getCmdOption(const std::string& longName, const std::string& shortName,
                             const std::string& defaultValue) const;

    // getCmdOption converted as a decimal number (leading white space skipped,
    // longest numeric prefix used). An empty value gives defaultValue. A value
    // that is not a finite number within float range also gives defaultValue
    // and sets *valid to false; otherwise *valid is set to true.
    float getFloatCmdOption(const std::string& longName, const std::string& shortName, float defaultValue,
                            bool* valid = nullptr) const;

    std::vector<std::string> tokens;
};

// Parses the longest decimal number at the start of text (after white space):
// optional sign, digits with an optional fraction, optional exponent. Returns
// false when there is no number or it is not finite as a float.
bool parseFloatPrefix(const std::string& text, float& value);

// Parses text by the atoi rules (white space, optional sign, digits; no digits
// give 0), clamping values outside the 32-bit range to its ends.
int32_t parseIntPrefix(const std::string& text);

// Each overload changes variable only when the option is present.
// Text: the option's value, also when empty.
void getOption(std::string& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName);
// Bool: true exactly when the value is "true".
void getOption(bool& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName);
// Integer: the value by the atoi rules (clamped to the 32-bit range).
void getOption(int32_t& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName);
// Float: the value as a number; a missing value sets 0. Returns false and
// leaves variable unchanged when the value is not a usable float.
bool getOption(float& variable, const CommandLineParser& parser, const std::string& longName,
               const std::string& shortName);
