// The interchange commands over a real store, parser and evaluator, with
// files in a scratch directory and scripted answers to their questions.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/data_fixture.h"
#include "interchange/interchange_commands.h"
#include "platform/dos_files.h"
#include "support/temp_dir.h"

namespace tarvo::interchange_test {

using V = std::vector<std::string>;

class InterchangeTest : public data_test::DataTest {
  protected:
    InterchangeTest() {
        files.setReporter(&h.reporter);
        commands.registerIn(dispatch);
    }

    std::string name(const std::string& rel) { return files.qualifyPath(rel).name; }
    std::string read(const std::string& rel) {
        std::ifstream in(work / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool exists(const std::string& rel) { return std::filesystem::exists(work / rel); }
    // Answers the prompts of a DIF command: the file and the order key (and
    // for an export the range first).
    void answerDif(const std::string& file, KeyCode order, const char* range = nullptr) {
        prompts.files = {name(file)};
        if (range) prompts.ranges = {range};
        prompts.keyAnswers = {order};
    }
    // A 3-column, 2-row sheet in B2..D3: a number, a label with a quote, an
    // empty cell; ERR, a whole negative number, NA.
    void sampleSheet() {
        h.number(2, 2, 1234.5);
        h.label(3, 2, "'say \"hi\"");
        h.stateCell(2, 3, CellFlags::kStateErr);
        h.integer(3, 3, -7);
        h.stateCell(4, 3, CellFlags::kStateNA);
    }
    void pointerAt(int column, int row) {
        h.view.pointerColumn = column;
        h.view.pointerRow = row;
    }

    testing::TempDir work;
    Environment env = Environment::fromMap({});
    DosFiles files{env, work.path()};
    std::vector<bool> busy;
    std::vector<std::string> links;
    std::deque<ListChoice> listAnswers;
    std::vector<std::vector<std::string>> listsShown;
    InterchangeCommands commands{
        CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings, image, checks,
                     dispatch, prompts, host},
        InterchangeParts{files, entries, [this](bool b) { busy.push_back(b); },
                         [] { return std::string("WKS"); }, [this] { return links; },
                         [this](int, const std::vector<std::string>& names) {
                             listsShown.push_back(names);
                             if (listAnswers.empty()) return ListChoice{};
                             ListChoice c = listAnswers.front();
                             listAnswers.pop_front();
                             return c;
                         }}};
};

}  // namespace tarvo::interchange_test
