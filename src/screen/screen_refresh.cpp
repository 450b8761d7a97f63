/*
 * Carries out one worksheet redraw, with a single flag deciding whether the panel and status line
 * are redrawn in full.
 */
#include "screen/screen_refresh.h"

namespace tarvo {

void refreshScreen(WorksheetDisplay& display, ControlPanel& panel, WorksheetView& view,
                   bool statusDue, const PointerContext& context) {
    // Read before drawWindows, so later steps use the value held on entry.
    const bool full = view.fullRedraw;
    display.drawWindows();
    if (full || statusDue) panel.drawStatusLine();
    display.clampPointer();
    panel.refreshCellLine();
    if (full) panel.drawPanel();
    display.paintPointer(context);
}

}  // namespace tarvo
