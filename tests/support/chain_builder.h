// Formula chains laid out by hand in pages of the page manager, as the
// loader leaves them: each formula compiled by the parser, introduced by its
// head (its cell, the length of its code, a single reference kept as its
// operand alone), blocks joined by CONTINUE and the chain closed by its end
// word. Tests choose where a block ends: between two formulas or inside one.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "formula/evaluator.h"
#include "formula/opcodes.h"
#include "formula/parser.h"
#include "store/cell_store.h"
#include "store/page_manager.h"
#include "values/format_settings.h"

namespace tarvo::testing {

struct ChainFormula {
    int column = 0, row = 0;
    std::string text;                // compiled by the parser
    bool integerMode = false;        // head 258
    std::vector<uint8_t> code = {};  // used instead of `text` when not empty (END included)
};

struct BuiltChain {
    CodePosition start;
    std::vector<CodePosition> heads;  // one per formula, in chain order
    std::vector<uint16_t> pages;      // the blocks, in order
};

class ChainBuilder {
  public:
    ChainBuilder(PageManager& pages, CellStore& store) : pages_(pages), store_(store) {}

    // A CONTINUE ends the block before formula `index`'s head.
    ChainBuilder& breakBefore(size_t index) {
        breakBefore_.insert(index);
        return *this;
    }
    // A CONTINUE ends the block after the first code word (and operand) of
    // formula `index`: its code goes on in the next block.
    ChainBuilder& breakInside(size_t index) {
        breakInside_.insert(index);
        return *this;
    }
    // The chain starts this many bytes into its first block.
    ChainBuilder& startAt(uint16_t offset) {
        startOffset_ = offset;
        return *this;
    }

    // Compiles and lays out the formulas; each formula cell gets a record
    // marked as a chain cell without a value.
    BuiltChain build(const std::vector<ChainFormula>& formulas) {
        FormatSettings settings;
        SettingsFormulaContext context(settings, ReferenceLimits{256, 8192});
        BuiltChain chain;
        openBlock();
        current_.resize(startOffset_, 0);
        chain.start = {pages_list_.back(), startOffset_};
        for (size_t i = 0; i < formulas.size(); ++i) {
            const ChainFormula& f = formulas[i];
            std::vector<uint8_t> code = f.code;
            if (code.empty()) {
                FormulaBuffer buffer;
                ParseResult parsed = parseFormula(f.text, context, buffer);
                EXPECT_TRUE(parsed.ok) << f.text << " at " << parsed.errorPosition;
                code.assign(buffer.code().begin(), buffer.code().end());
            }
            if (breakBefore_.count(i)) continueInNewBlock();
            chain.heads.push_back({pages_list_.back(), uint16_t(current_.size())});
            word(f.integerMode ? op::kFormulaHeadInteger : op::kFormulaHead);
            current_.push_back(uint8_t(f.column - 1));
            word(uint16_t(f.row));
            bool single = code.size() == 7 && readWord(code.data()) == op::kCell &&
                          readWord(code.data() + 5) == op::kEnd;
            if (single) {
                word(kHeadSingleReference);
                current_.insert(current_.end(), code.begin() + 2, code.begin() + 5);
            } else {
                word(uint16_t(code.size() & kHeadLengthMask));
                size_t split = 0;
                if (breakInside_.count(i))
                    split = 2 + size_t(operandLength(readWord(code.data()), code.data() + 2,
                                                     code.size() - 2));
                current_.insert(current_.end(), code.begin(), code.begin() + long(split));
                if (split) continueInNewBlock();
                current_.insert(current_.end(), code.begin() + long(split), code.end());
            }
            EXPECT_TRUE(store_.ensureCell(f.column, f.row,
                                          CellFlags::kInputCell | CellFlags::kStateNoValue));
        }
        word(op::kChainEnd);
        flush();
        chain.pages = pages_list_;
        return chain;
    }

  private:
    void word(uint16_t w) {
        current_.push_back(uint8_t(w));
        current_.push_back(uint8_t(w >> 8));
    }
    void openBlock() {
        pages_list_.push_back(pages_.pageNewTop());
        current_.clear();
    }
    void continueInNewBlock() {
        uint16_t next = pages_.pageNewTop();
        word(op::kContinue);
        word(next);
        flush();
        pages_list_.push_back(next);
        current_.clear();
    }
    void flush() {
        ASSERT_LE(current_.size(), size_t(PageManager::kPageSize));
        std::memcpy(pages_.pageForWrite(pages_list_.back()), current_.data(), current_.size());
    }

    PageManager& pages_;
    CellStore& store_;
    std::set<size_t> breakBefore_, breakInside_;
    uint16_t startOffset_ = 0;
    std::vector<uint16_t> pages_list_;
    std::vector<uint8_t> current_;
};

}  // namespace tarvo::testing
