// The tools' command lines: one parser (CLI11) with one set of rules, and
// one way of saying what is wrong.
//
// GNU style: "--name VALUE" or "--name=VALUE", flags without a value, the
// last of a repeated option wins, and after "--" only arguments. Values arrive as text, and each
// tool checks its own with the parsers of number_text.h, so that a message
// names the option, what it wants and what it got.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace frontend {

class OptionParser {
public:
    OptionParser();
    ~OptionParser();

    // --name VALUE, kept as it was written.
    void value(const std::string& name, std::string& text);
    // --name, without a value.
    void flag(const std::string& name, bool& set);
    // The words that are not options, in order (only where a tool takes them).
    void arguments(const std::string& name, std::vector<std::string>& words);
    // Whether --name appeared (an empty VALUE counts).
    bool given(const std::string& name) const;

    // On a bad command line returns false with `error` naming the problem
    // (without the program's name). Without arguments(), `strayHint`
    // follows the message about a stray argument.
    bool parse(int argc, char* const* argv, std::string& error, const std::string& strayHint = "");

private:
    // Behind a pointer: CLI11 is all header, and every file that saw it
    // would compile all of it.
    std::unique_ptr<CLI::App> app_;
};

// A bad command line: "PROGRAM: MESSAGE", then where the help is, on
// standard error. Returns the status it ends with, 2.
int usageError(const std::string& program, const std::string& message, const std::string& helpFor = "the options");

// After --help or --version: 0 once what they printed reached standard
// output, else 1 with a message.
int flushStandardOutput(const std::string& program);

}  // namespace frontend
