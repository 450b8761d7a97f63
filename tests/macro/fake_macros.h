// A stand-in for the macro engine as the interactive subsystems see it: the
// level, the return level, the state flags and the key table, kept as plain
// fields a test sets and reads.
#pragma once

#include <optional>
#include <string>

#include "macro/macro_ui.h"

namespace tarvo {

class FakeMacros : public MacroControl {
  public:
    int level() const override { return level_; }
    bool startAtCell(CellAddress) override { return true; }
    bool startByName(const std::string&) override { return true; }
    void runSynchronously(CellAddress) override {}
    void stopMacro() override {}
    void reportError(const std::string&) override {}
    void setLevel(int level) override { level_ = level; }
    ReturnLevel returnLevel() const override { return returnLevel_; }
    void setReturnLevel(const ReturnLevel& value) override { returnLevel_ = value; }
    uint16_t& macroStateFlags() override { return flags_; }
    std::optional<CellRange> keyTable() const override { return table_; }
    void setKeyTable(std::optional<CellRange> table) override { table_ = table; }

    int level_ = 1;
    ReturnLevel returnLevel_;
    uint16_t flags_ = 0;
    std::optional<CellRange> table_;
};

}  // namespace tarvo
