// The data commands over a real store, parser, evaluator and recalculation,
// run through the command dispatch with scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "data/data_commands.h"
#include "entry/formula_entry.h"
#include "formula/evaluator_cells.h"
#include "formula/function_registry.h"
#include "formula/recalc.h"
#include "macro/commands_fixture.h"
#include "support/cell_text.h"

namespace tarvo::data_test {

using command_test::CommandsTest;

// Plays the find screen from a script: readKey hands out the queued keys in order, and the calls
// made on the screen are recorded for the test to compare.
class ScriptedFind : public FindScreen {
  public:
    int mode() const override { return mode_; }
    void setMode(int m) override {
        mode_ = m;
        modes.push_back(m);
    }
    void setHighlight(std::optional<CellRange> range) override { highlight = range; }
    void redraw() override {
        ++redraws;
        // Only a redraw with a highlight adds a row, so rowsShown can be shorter than redraws.
        if (highlight) rowsShown.push_back(highlight->first.row);
    }
    std::optional<KeyCode> readKey() override {
        // A script that has run out gives nullopt at once instead of waiting for a key.
        if (keys.empty()) return std::nullopt;
        KeyCode k = keys.front();
        keys.pop_front();
        return k;
    }
    void startEntry(KeyCode first) override { entries.push_back(first); }

    std::deque<KeyCode> keys;
    std::vector<int> modes;
    std::vector<int> rowsShown;
    std::vector<KeyCode> entries;
    std::optional<CellRange> highlight;
    int redraws = 0;

  private:
    int mode_ = 0;
};

// The constructor fills the function registry and registers the commands before a test body
// starts, so run() with a command number reaches them.
class DataTest : public CommandsTest {
  protected:
    DataTest() {
        registerFormulaFunctions(functions);
        data.registerIn(dispatch);
        data.setFindScreen(&find);
    }

    // Cell contents as one short text: numbers as %g, labels quoted,
    // "-" for blank, "ERR", "NA", "s:" for string values.
    std::string show(int column, int row) {
        return testing::cellText(store(), column, row, "-", testing::TextsShown::kMarked);
    }
    std::vector<std::string> column(int c, int firstRow, int lastRow) {
        std::vector<std::string> v;
        for (int r = firstRow; r <= lastRow; ++r) v.push_back(show(c, r));
        return v;
    }
    std::vector<std::string> row(int r, int firstColumn, int lastColumn) {
        std::vector<std::string> v;
        for (int c = firstColumn; c <= lastColumn; ++c) v.push_back(show(c, r));
        return v;
    }
    void setRange(Field<ImageTag, StoredRange> field, const char* text) {
        CellRange r;
        // A failed ASSERT leaves only this helper. The test goes on with the field unchanged.
        ASSERT_TRUE(parseRangeText(text, ReferenceLimits{}, &r));
        image.set(field, StoredRange{r.first.column, r.first.row, r.last.column, r.last.row});
    }

    // Members are built in the order declared, and later ones take earlier ones as arguments:
    // evaluator needs sheet and functions, recalc needs evaluator and blocks, entries needs
    // context. Keep that order when adding or moving one.
    FunctionRegistry functions;
    StoreWorksheet sheet{*h.store};
    Evaluator evaluator{h.stack, sheet, functions, h.reporter};
    PageCodeBlocks blocks{*h.pages};
    Recalculation recalc{*h.store, evaluator, blocks};
    SettingsFormulaContext context{h.settings, ReferenceLimits{256, 32000}};
    FormulaEntryRunner entries{context, evaluator};
    // Declared before data, which is given its address, so it is destroyed after data.
    ScriptedFind find;
    DataCommands data{CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings, image,
                                   checks, dispatch, prompts, host},
                      DataEngine{entries, evaluator, recalc, &h.settings}};
};

}  // namespace tarvo::data_test
