// Runs one of the built programs in a shell and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvo::testing {

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
};

// Single-quotes a word for the shell.
inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs `command` (already quoted) with `cwd` as its directory; standard
// error is kept apart when `errFile` is given, else merged into `out`.
inline ProgramResult runCommand(const std::string& command, const std::string& cwd,
                                const std::string& errFile = "") {
    std::string full = "cd " + shellQuote(cwd) + " && " + command +
                       (errFile.empty() ? " 2>&1" : " 2>" + shellQuote(errFile)) + " </dev/null";
    ProgramResult r;
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

inline std::string rstrip(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// A --dump-screen output as the screen's rows, trailing blanks cut, padded
// or cut to `count` rows.
inline std::vector<std::string> screenRows(const std::string& out, size_t count = 25) {
    std::vector<std::string> rows;
    for (const std::string& line : lines(out)) rows.push_back(rstrip(line));
    rows.resize(count);
    return rows;
}

}  // namespace tarvo::testing
