/*
 * Wraps a CLI11 parser: options are registered first, then the command line is parsed, then
 * given() can be asked. Registration binds the caller's variables by reference, so they must still
 * exist when parse() fills them. Failures come back as text in the tools' own wording, and two
 * helpers turn a usage error or a failed flush into an exit status.
 */
#include "frontend/command_line.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace frontend {

OptionParser::OptionParser() : app_(std::make_unique<CLI::App>()) {
    app_->set_help_flag();  // --help is each tool's own flag, and -h is nothing
    app_->allow_extras();   // reported below, in the tools' words
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

OptionParser::~OptionParser() = default;

void OptionParser::value(const std::string& name, std::string& text) { app_->add_option(name, text); }

// With the override disabled, --name=VALUE is an error, which describe() turns into "takes no
// value".
void OptionParser::flag(const std::string& name, bool& set) { app_->add_flag(name, set)->disable_flag_override(); }

void OptionParser::arguments(const std::string& name, std::vector<std::string>& words) {
    app_->add_option(name, words);
}

bool OptionParser::given(const std::string& name) const { return app_->count(name) > 0; }

namespace {

// CLI11 names the option first: "--frames: 1 required TEXT missing", or
// "scale was given a disallowed flag override".
std::string describe(const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    // This message names the flag without its dashes, so they are put back: "--scale takes no
    // value".
    if (const size_t at = what.find(" was given a disallowed flag override"); at != std::string::npos) {
        return "--" + what.substr(0, at) + " takes no value";
    }
    // Here the dashes are already in the name, so the example above becomes "--frames needs a
    // value".
    if (const size_t colon = what.find(':'); colon != std::string::npos && what.ends_with(" missing")) {
        return what.substr(0, colon) + " needs a value";
    }
    return what;
}

}  // namespace

bool OptionParser::parse(int argc, char* const* argv, std::string& error, const std::string& strayHint) {
    error.clear();
    // ArgumentMismatch derives from ParseError, so its handler must come first or describe() would
    // never be reached.
    try {
        app_->parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        error = describe(e);
        return false;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    // After "--" every word is an argument, options too.
    bool afterDashes = false;
    for (const std::string& word : app_->remaining()) {
        // A lone "-" fails the size test below and is reported as an argument, not as an option.
        if (!afterDashes && word == "--") {
            afterDashes = true;
        } else if (!afterDashes && word.size() > 1 && word[0] == '-') {
            error = "unknown option '" + word + "'";
            return false;
        } else {
            error = "unexpected argument '" + word + "'" + strayHint;
            return false;
        }
    }
    return true;
}

int usageError(const std::string& program, const std::string& message, const std::string& helpFor) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for %s.\n", program.c_str(), message.c_str(), program.c_str(),
                 helpFor.c_str());
    return 2;
}

int flushStandardOutput(const std::string& program) {
    std::cout.flush();
    // The state of cout is tested as well as the flush, because an earlier failed write leaves it
    // set.
    if (std::cout && std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace frontend
