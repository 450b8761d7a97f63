/*
 * Stands between the macro engine and the menu system. Cells, ranges and handles pass through
 * unchanged, the menu style is turned into the menu system's own constant, and both calls that run
 * a menu bring their result back through choiceOf. The object holds only a reference, so the menu
 * system must outlive it.
 */
#include "shell/macro_menus.h"

#include "macro/menu_system.h"

namespace tarvo {

namespace {

MacroMenuChoice choiceOf(const MacroMenuResult& r) {
    MacroMenuChoice c;
    // The two outcome enumerations are separate types, so each value is mapped by name; an outcome
    // without a case here would leave c with its initial one.
    switch (r.outcome) {
        case MacroMenuResult::Outcome::noMenu:
            c.outcome = MacroMenuChoice::Outcome::noMenu;
            break;
        case MacroMenuResult::Outcome::escape:
            c.outcome = MacroMenuChoice::Outcome::escape;
            break;
        case MacroMenuResult::Outcome::chosen:
            c.outcome = MacroMenuChoice::Outcome::chosen;
            break;
    }
    c.macroCell = r.macroCell;
    c.keep = r.keep;
    return c;
}

}  // namespace

MacroMenuChoice MenuMacroUi::runMacroMenu(CellAddress at, bool call) {
    return choiceOf(menus_.runMacroMenu(at, call));
}

MacroMenuChoice MenuMacroUi::reshowMacroMenu(MacroMenuHandle menu) {
    return choiceOf(menus_.reshowMacroMenu(menu));
}

void MenuMacroUi::releaseMacroMenu(MacroMenuHandle menu) {
    menus_.releaseMacroMenu(menu);
}

bool MenuMacroUi::appMenu(std::optional<CellRange> range) {
    return menus_.appMenu(range);
}

bool MenuMacroUi::delMenu(std::optional<CellRange> range) {
    return menus_.delMenu(range);
}

bool MenuMacroUi::hintTable(std::optional<CellRange> range) {
    return menus_.hintTable(range);
}

void MenuMacroUi::setMenuStyle(MenuStyle style) {
    menus_.setStyle(style == MenuStyle::pullDown ? menu_style::kPullDown : menu_style::kRing);
}

void MenuMacroUi::setPopUpPosition(std::optional<CellAddress> at) {
    // The position travels with a style, so the present style is read back and set again.
    menus_.setStyle(
        menus_.style() == menu_style::kPullDown ? menu_style::kPullDown : menu_style::kRing, at);
}

void MenuMacroUi::setDialogMode(int mode) {
    menus_.setDialogMode(mode);
}

}  // namespace tarvo
