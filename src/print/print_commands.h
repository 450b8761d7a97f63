// The print menu's commands: the settings (range, borders, margins, page
// length, header and footer, codes, destination and serial line, printer
// defaults, clear), the destination opened and closed, and go, line, page
// and align. Go either prints the range itself or, with the spooler
// setting on, hands it to the spooler program through a hook that the
// composed runtime fills.
#pragma once

#include <functional>

#include "print/print_settings.h"

namespace tarvo {

// What printing hands to the programs around it when the runtime is
// composed.
struct PrintHooks {
    // Hands the print range to the spooler program; returns the menu result.
    std::function<int(const PrintSettings&)> spoolerHandOff;
};

}  // namespace tarvo
