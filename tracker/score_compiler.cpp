#include "tracker/score_compiler.h"

#include "tracker/module_layout.h"
#include "tracker/score_parser.h"

namespace tracker {

std::vector<uint8_t> compileScore(std::string_view score, const std::string& sourceName) {
    return layOutModule(parseScore(score, sourceName), sourceName);
}

}  // namespace tracker
