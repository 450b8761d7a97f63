// The entry's formulas over the real engine: a typed formula is compiled by
// the formula parser into a formula buffer and run once by the evaluator.
// Link formulas go to a reader the worksheet-file code supplies.
#pragma once

#include <functional>
#include <string_view>

#include "entry/entry.h"
#include "formula/evaluator.h"
#include "formula/parser.h"

namespace tarvo {

class FormulaEntryRunner : public EntryFormulas {
  public:
    // Reads the value of a reference in a worksheet file onto the stack;
    // false when the file or the reference cannot be read.
    using LinkReader = std::function<bool(std::string_view fileName, std::string_view reference,
                                          ValueStack& stack)>;

    FormulaEntryRunner(FormulaContext& context, Evaluator& evaluator, LinkReader links = {})
        : context_(context), evaluator_(evaluator), links_(std::move(links)) {}

    // Runs on the evaluator's own stack; the value is handed to `stack` when
    // that is another one.
    int evaluateOnce(std::string_view text, ValueStack& stack) override;
    bool readLinkedValue(std::string_view fileName, std::string_view reference,
                         ValueStack& stack) override;

  private:
    FormulaContext& context_;
    Evaluator& evaluator_;
    LinkReader links_;
};

}  // namespace tarvo
