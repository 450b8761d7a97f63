// Helpers of the compiler tests: build a source, read the file back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/app_build.h"
#include "compiler/app_source.h"

namespace tarvo::testing {

inline std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string diagnosticsText(const BuildResult& r) {
    std::string out;
    for (const auto& d : r.diagnostics) out += formatDiagnostic("src.toml", d) + "\n";
    return out;
}

// `source` is refused, and one of the diagnostics says `expected`.
inline void expectRefused(const std::string& source, const std::string& expected) {
    SCOPED_TRACE(source);
    BuildResult r = buildApplicationSource(source);
    EXPECT_FALSE(r.ok);
    const std::string text = diagnosticsText(r);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Builds and writes; fails the test on any error.
inline ByteVector buildFile(const std::string& source, BuildResult* keep = nullptr) {
    BuildResult r = buildApplicationSource(source);
    EXPECT_TRUE(r.ok) << diagnosticsText(r);
    ByteVector bytes;
    std::string error;
    EXPECT_TRUE(writeApplication(r.app, bytes, error)) << error;
    if (keep) *keep = std::move(r);
    return bytes;
}

inline AppContents readBack(const ByteVector& file) {
    AppContents app;
    std::string error;
    EXPECT_TRUE(readApplication(file, app, error)) << error;
    return app;
}

// The record and label of a worksheet cell, found through the column index.
inline const AppRecord* recordAt(const AppContents& app, int column, int row,
                                 const AppLabel** label = nullptr) {
    for (long i = app.columnStart(column); i < app.columnEnd(column); ++i) {
        const AppRecord& r = app.records[size_t(i)];
        const AppLabel* l = app.labelAt(i);
        int rows = l && l->runLength ? l->runLength : 1;
        if (row >= r.row && row < r.row + rows) {
            if (label) *label = l;
            return &r;
        }
    }
    return nullptr;
}

}  // namespace tarvo::testing
