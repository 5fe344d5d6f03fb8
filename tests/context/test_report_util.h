// Helpers of the report tests: golden files and their comparison.
//
// A golden file holds the expected text byte for byte, except for wildcards
// standing for values that depend on the clock or the machine:
//   {num:W.P}  a fixed-point number with P decimals, at least W wide
//   {int:W}    an integer, at least W wide
//   {any}      any text up to the end of the line
// The files are written by fixtures/make_fixtures.py.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "context_test_util.h"

namespace reporttest {

// Set to true to see the texts that the tests compare.
const bool dev_run = false;

inline std::string fixturePath(const std::string& name) {
    std::string dir = __FILE__;
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/fixtures/" + name;
}

inline std::string fixture(const std::string& name) {
    const std::string text = qxtest::readFile(fixturePath(name));
    EXPECT_FALSE(text.empty()) << "missing golden file " << name;
    return text;
}

// The regular expression of one golden line.
inline std::string lineRegex(const std::string& line) {
    static const std::regex token(R"(\{num:(\d+)\.(\d+)\}|\{int:(\d+)\}|\{any\})");
    std::string out;
    size_t pos = 0;
    auto literal = [&](const std::string& s) {
        for (char ch : s) {
            if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
            out += ch;
        }
    };
    for (std::sregex_iterator it(line.begin(), line.end(), token), end; it != end; ++it) {
        literal(line.substr(pos, static_cast<size_t>(it->position()) - pos));
        const std::smatch& m = *it;
        if (m[1].matched)
            out += "(?=[ 0-9.-]{" + m[1].str() + "}) *-?[0-9]+\\.[0-9]{" + m[2].str() + "}";
        else if (m[3].matched)
            out += "(?=[ 0-9-]{" + m[3].str() + "}) *-?[0-9]+";
        else
            out += ".*";
        pos = static_cast<size_t>(it->position() + it->length());
    }
    literal(line.substr(pos));
    return out;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Compares a text with a golden text line by line and names the first line
// that differs.
inline testing::AssertionResult matchesGolden(const std::string& actual, const std::string& golden) {
    if (dev_run) std::printf("---- actual ----\n%s---- golden ----\n%s", actual.c_str(), golden.c_str());
    const std::vector<std::string> a = splitLines(actual);
    const std::vector<std::string> g = splitLines(golden);
    const size_t common = a.size() < g.size() ? a.size() : g.size();
    for (size_t i = 0; i < common; ++i) {
        if (!std::regex_match(a[i], std::regex(lineRegex(g[i]))))
            return testing::AssertionFailure() << "line " << i + 1 << " differs\n  actual: [" << a[i]
                                               << "]\n  golden: [" << g[i] << "]";
    }
    if (a.size() != g.size())
        return testing::AssertionFailure() << "actual has " << a.size() << " lines, golden " << g.size()
                                           << "\n---- actual ----\n" << actual;
    return testing::AssertionSuccess();
}

inline testing::AssertionResult matchesFixture(const std::string& actual, const std::string& name) {
    return matchesGolden(actual, fixture(name));
}

// Number of open file descriptors of the process.
inline int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

// Counts the non-overlapping occurrences of a text.
inline int occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++count;
    return count;
}

}  // namespace reporttest
