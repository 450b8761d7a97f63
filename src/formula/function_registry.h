// The dispatch table through which the evaluator reaches the @functions.
//
// The evaluator executes the operators, constants, references, jumps,
// accumulators and a handful of functions itself (@NA, @ERR, @TRUE, @FALSE,
// @PI, @IF, @CHOOSE and the finals of the list functions). Every other
// @function opcode is looked up here. A routine finds its arguments on the
// evaluator's stack, argument 1 deepest and the last argument on top, takes
// all of them and pushes exactly one result. Range arguments are not on the
// stack: they are in the evaluator's range registers, set by the range
// operand just before the function's code word.
//
// Routines may compute freely in doubles: when a call raises overflow,
// division by zero or an invalid operation, or leaves a number that is not
// finite, the evaluator turns the result into ERR (as the floating-point trap
// does), so routines need not check every step themselves.
//
// An opcode without a routine takes its arguments and gives ERR.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo {

class Evaluator;

using FormulaFunction = void (*)(Evaluator& evaluator);

class FunctionRegistry {
  public:
    static constexpr int kOpcodes = 512;

    // Later registrations replace earlier ones; opcodes outside 0..511 are
    // ignored.
    void add(int opcode, FormulaFunction routine) {
        if (opcode >= 0 && opcode < kOpcodes) table_[static_cast<size_t>(opcode)] = routine;
    }
    FormulaFunction find(int opcode) const {
        return opcode >= 0 && opcode < kOpcodes ? table_[static_cast<size_t>(opcode)] : nullptr;
    }

  private:
    std::array<FormulaFunction, kOpcodes> table_{};
};

// Fills in every @function routine of the function families. Defined by the
// families (src/formula/functions*.cpp); the runtime and the tools call it
// once on the registry they hand to their evaluators.
void registerFormulaFunctions(FunctionRegistry& registry);

}  // namespace tarvo
