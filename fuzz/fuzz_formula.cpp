// Formula text through the parser and the evaluator, and the printer's text
// of the compiled code, which must compile back to the very same code.
#include <algorithm>

#include "formula/formula_fixture.h"
#include "formula/formula_text.h"
#include "fuzz_input.h"

namespace {

class Sheet : public tarvo::FormulaFixture {
  public:
    Sheet() { mixedTable(); }
    void TestBody() override {}

    void run(std::string_view text) {
        tarvo::FormulaBuffer buffer;
        tarvo::ParseResult parsed = tarvo::parseFormula(text, context, buffer);
        if (!parsed.ok) return;
        evaluator.evaluate(buffer.code());
        tarvo::fuzz::require(stack.level() == 1);
        stack.reset();
        std::optional<std::string> back = tarvo::formulaText(buffer.code());
        tarvo::fuzz::require(back.has_value());
        tarvo::FormulaBuffer again;
        tarvo::fuzz::require(tarvo::parseFormula(*back, context, again).ok);
        tarvo::fuzz::require(std::ranges::equal(buffer.code(), again.code()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sheet sheet;
    tarvo::fuzz::Input in(data, size);
    sheet.run(in.rest());
    return 0;
}
