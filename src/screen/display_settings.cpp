/*
 * Moves the screen choices between the settings record and the live objects. On the way in the
 * order matters: the stored sets reach the screen before one is made active, and the row count is
 * in the geometry before it is applied. The way back leaves the wide layout and the indicator and
 * message line choices in the record untouched.
 */
#include "screen/display_settings.h"

#include <algorithm>

#include "core/app_layout.h"

namespace tarvo {

int requestedScreenRows(int stored) {
    switch (stored) {
        case 0:
            return 25;
        case 24:
        case 42:
        case 49:
            return stored + 1;
        // Other values pass unchecked; applyLineCount decides whether the count can be used.
        default:
            return stored;
    }
}

void applyScreenSettings(const ApplicationSettings& settings, Screen& screen, WorksheetView& view,
                         PanelSettings& panel, ScreenSetupState& setup) {
    auto bytes = settings.get(settings::colourSets);
    // A colour entry of another size is ignored, and the screen keeps the sets it has.
    if (bytes.size() == static_cast<size_t>(kVidFileBytes)) {
        StoredColourSets sets = StoredColourSets::fromBytes(
            std::span<const std::uint8_t, kVidFileBytes>(bytes.data(), kVidFileBytes));
        // A set of zeros (black on black throughout) is one the file never
        // stored: the built-in set stands in for it.
        const StoredColourSets defaults = StoredColourSets::defaults();
        for (ColourSet set :
             {ColourSet::kColour, ColourSet::kMonochromeOnColour, ColourSet::kMonochrome})
            if (sets.table(set) == ColourTable{}) sets.store(set, defaults.table(set));
        screen.setStoredSets(sets);
    }
    screen.chooseActiveSet();
    // The geometry holds the last row counted from 0, so a stored 0 becomes 25 lines and row 24.
    screen.geometry().lastScreenRow = requestedScreenRows(settings.get(settings::screenRows)) - 1;
    screen.applyLineCount();

    view.wideLayout = settings.get(settings::wideLayout) != 0;
    panel.indicatorOnTopLine = settings.get(settings::indicatorOnTopLine) != 0;
    panel.messagesOnStatusLine = settings.get(settings::messagesOnStatusLine) != 0;
    panel.mouseArrows = settings.get(settings::mouseArrows) != 0;
    setup.mouseArrows = panel.mouseArrows;
    const int delay = settings.get(settings::mouseRepeatDelay);
    // For example, 500 is kept and 501 becomes 80.
    setup.mouseDelay = delay >= -1 && delay <= 500 ? delay : 80;
    setup.dialogSwitch[0] = settings.get(settings::dialogSwitch, 0) != 0;
    setup.dialogSwitch[1] = settings.get(settings::dialogSwitch, 1) != 0;
}

void storeScreenSettings(ApplicationSettings& settings, const Screen& screen,
                         const PanelSettings& panel, const ScreenSetupState& setup) {
    auto sets = screen.storedSets().bytes();
    auto out = settings.span(settings::colourSets);
    std::copy(sets.begin(), sets.end(), out.begin());
    // Writes the count form: 43 lines are stored as 43 even if the record held 42 before.
    settings.set(settings::screenRows, screen.geometry().lastScreenRow + 1);
    // Either switch being off stores the arrows as off.
    settings.set(settings::mouseArrows, setup.mouseArrows && panel.mouseArrows ? 1 : 0);
    settings.set(settings::mouseRepeatDelay, setup.mouseDelay);
    settings.set(settings::dialogSwitch, 0, setup.dialogSwitch[0] ? 1 : 0);
    settings.set(settings::dialogSwitch, 1, setup.dialogSwitch[1] ? 1 : 0);
}

}  // namespace tarvo
