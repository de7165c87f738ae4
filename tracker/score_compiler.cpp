/*
 * Runs the two stages of a build in order: the score is parsed, then laid out as a module only if
 * the parser found no fault.
 */
#include "tracker/score_compiler.h"

#include "tracker/module_layout.h"
#include "tracker/score_parser.h"

namespace tracker {

CompiledScore compileScore(std::string_view score) {
    CompiledScore compiled;
    Score parsed;
    compiled.fault = parseScore(score, parsed);
    if (!compiled.fault) compiled.fault = layOutModule(parsed, compiled.module);
    return compiled;
}

std::string describeScoreFault(const ScoreFault& fault, const std::string& sourceName) {
    if (fault.line == 0) return sourceName + ": " + fault.message;
    // The fault's column is not part of the text.
    return sourceName + ":" + std::to_string(fault.line) + ": " + fault.message;
}

}  // namespace tracker
