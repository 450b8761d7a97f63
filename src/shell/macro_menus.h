// The macro keywords that hand over to the menus (MENUBRANCH, MENUCALL, /XM,
// APPMENU, DELMENU, HINTTABLE, the menu style and the dialog mode), reaching
// the session's menu system. The prompts and forms keep the engine's own
// plain forms until their subsystems take them over.
#pragma once

#include "macro/macro_ui.h"

namespace tarvo {

class MenuSystem;

class MenuMacroUi : public MacroUi {
  public:
    explicit MenuMacroUi(MenuSystem& menus) : menus_(menus) {}

    MacroMenuChoice runMacroMenu(CellAddress at, bool call) override;
    MacroMenuChoice reshowMacroMenu(MacroMenuHandle menu) override;
    void releaseMacroMenu(MacroMenuHandle menu) override;
    bool appMenu(std::optional<CellRange> range) override;
    bool delMenu(std::optional<CellRange> range) override;
    bool hintTable(std::optional<CellRange> range) override;
    void setMenuStyle(MenuStyle style) override;
    void setPopUpPosition(std::optional<CellAddress> at) override;
    void setDialogMode(int mode) override;

  private:
    MenuSystem& menus_;
};

}  // namespace tarvo
