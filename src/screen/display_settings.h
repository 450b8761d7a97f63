// The application's screen settings (stored colour sets, line count, layout
// choices, mouse switches) read from the settings record into the screen,
// the view and the panel at start, and written back when the application
// file is rewritten.
#pragma once

#include "screen/control_panel.h"
#include "screen/screen.h"
#include "screen/screen_setup.h"
#include "screen/worksheet_view.h"

namespace tarvo {

class ApplicationSettings;

// The line count a stored screen-rows word asks for. Both forms are met:
// the count itself (25, 43, 50) and the last row (24, 42, 49); 0 means 25.
int requestedScreenRows(int stored);

// Copies the stored colour sets and the choices in, activates the set the
// adapter state chooses and applies the line count (a refused count gives
// 25 lines). A stored set of zeros counts as none: the built-in set is
// used. The caller lays the windows out afterwards.
void applyScreenSettings(const ApplicationSettings& settings, Screen& screen, WorksheetView& view,
                         PanelSettings& panel, ScreenSetupState& setup);

// Writes the colour sets, the line count and the switches the setup
// commands change back into the record.
void storeScreenSettings(ApplicationSettings& settings, const Screen& screen,
                         const PanelSettings& panel, const ScreenSetupState& setup);

}  // namespace tarvo
