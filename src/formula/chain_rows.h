// Row references of compiled code following an insertion or deletion of
// worksheet rows: cell and range operands, and the formula heads that name
// their own cells, rewritten in place.
#pragma once

#include <cstdint>
#include <span>

#include "formula/evaluator.h"
#include "store/row_shift.h"

namespace tarvo {

// Rewrites one formula's code up to its END (or a head or the chain end).
// A reference to a deleted cell pushes ERR from then on; a range that lay
// wholly in deleted rows gives ERR to whatever reads it.
void shiftCodeRows(std::span<uint8_t> code, const RowChange& change);

// Rewrites every formula of the chain that starts at `start`, following
// CONTINUE from block to block. False when the chain could not be walked to
// its end (damaged code); what was walked has been rewritten.
bool shiftChainRows(CodeBlocks& blocks, CodePosition start, const RowChange& change);

}  // namespace tarvo
