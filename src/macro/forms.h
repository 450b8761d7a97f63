// Forms: the data-entry mode FORM sets up for a waiting macro. The pointer
// is kept to the unprotected cells of an input range, a call table maps keys
// to macro cells, and an include or exclude list filters the keys the user
// may type. FORMBREAK (or Escape in READY mode) goes back one level; forms
// nest eight deep.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/app_layout.h"
#include "macro/macro_ui.h"
#include "platform/keyboard.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class KeyReader;
struct PointerState;
struct WorksheetView;

struct FormParts {
    MacroControl& macros;
    KeyReader& keys;
    CellStore& store;
    PointerState& pointer;
    WorksheetView& view;
    // A key handed to the next reader of keys before any other.
    std::function<void(KeyCode)> queuePendingKey;
    std::function<void()> beep;
    // The pointer moved to the form's first cell.
    std::function<void()> redraw;
    // The form level changed (READY mode's Escape ends the innermost).
    std::function<void(int level)> levelChanged;
    // The mode in force (an Enter typed while an entry is edited finishes
    // the entry, not the form).
    std::function<int()> mode;
};

class Forms {
  public:
    static constexpr int kLevels = 8;
    static constexpr size_t kMaxKeys = 255;

    explicit Forms(FormParts parts);
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    // FORM with its ranges checked; false when eight forms are active.
    bool startForm(const FormRequest& request);
    // FORMBREAK: false when no form is active.
    bool formBreak();
    // QUIT, a stopped macro, the end of the program.
    void endAllForms();
    bool formActive() const { return level_ >= 0; }
    int level() const { return level_; }

    // The key filter of the active level: false refuses the key (with a
    // beep).
    bool filterKey(KeyCode key);
    // An Enter typed at the keyboard in mode `current`: while the macro waits on the
    // innermost form and no entry is being edited, it ends that level as
    // FORMBREAK does. True when it did.
    bool enterTyped(int current);
    // The keys of the active level's list: positive include, negative
    // exclude.
    const std::vector<int>& keyList() const { return keyList_; }

    // The keys a range's texts name, in the macro key syntax, each once; a
    // name no key has stops the reading.
    std::vector<int> keysOfRange(const CellRange& range, int sign);

  private:
    struct Record {
        CellRange input;
        std::optional<CellRange> callTable;
        std::optional<CellRange> include, exclude;
        int macroLevel = 0;
        MacroControl::ReturnLevel stop;
        bool hadStop = false;
    };
    void activate(int level);

    FormParts p_;
    int level_ = -1;
    std::array<Record, kLevels> records_{};
    std::vector<int> keyList_;
    // What was in force before the first form.
    bool saved_ = false;
    std::optional<CellRange> savedKeyTable_;
    StoredRange savedInputRange_{};
};

}  // namespace tarvo
