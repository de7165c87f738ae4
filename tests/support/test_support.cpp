/*
 * Gives a test a temporary folder tied to an object's lifetime, reads files whole, and runs shell
 * commands. runShell sends a command's two streams into fixed names in the folder it is handed,
 * then reads them back with slurp. So that folder must exist, and two runs at once must not share
 * it.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> slurpBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

RunResult runShell(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / ".run-out", err = scratch / ".run-err";
    // The newline before the brace lets the command end in a comment or an `&`; the braces put all
    // its parts under the redirections.
    const std::string line = "{ " + command + "\n} >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(line.c_str());
    RunResult r;
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

}  // namespace test_support
