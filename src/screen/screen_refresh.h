// One refresh of the worksheet screen in the order the parts depend on each
// other: the windows, the status line when it is due, the pointer kept in
// its window, panel line 1 for the cell under it, then the pointer itself.
#pragma once

#include "screen/control_panel.h"
#include "screen/worksheet_display.h"

namespace tarvo {

// `statusDue` asks for the status line even without a full redraw (an
// indicator changed). A full redraw brings the whole panel back too.
void refreshScreen(WorksheetDisplay& display, ControlPanel& panel, WorksheetView& view,
                   bool statusDue = false, const PointerContext& context = {});

}  // namespace tarvo
