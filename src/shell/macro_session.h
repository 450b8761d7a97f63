// The macro engine in the running worksheet session: the engine itself and
// what it reaches through its host (the screen, the panel, the pointer, the
// recalculation, the main loop's turns for synchronous runs).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "formula/functions_host.h"
#include "macro/macro_engine.h"

namespace tarvo {

class ReadySession;

// @CELL and @CELLPOINTER in the running session: the pointer, the column
// widths of the current window and the data file's name; everything else
// is the engine's own host.
class SessionFunctionHost : public FunctionHost {
  public:
    SessionFunctionHost(ReadySession& session, FunctionHost& base)
        : session_(session), base_(base) {}
    RandomSource& random() override { return base_.random(); }
    DateTime now() override { return base_.now(); }
    const FormatSettings& formatSettings() override { return base_.formatSettings(); }
    std::optional<uint16_t> cellFlags(int column, int row) override {
        return base_.cellFlags(column, row);
    }
    int columnWidth(int column) override;
    std::string dataFileName() override;
    CellAddress cellPointer() override;
    CriterionFormulas* criterionFormulas() override { return base_.criterionFormulas(); }
    void setDataFileName(std::function<std::string()> name) { dataFileName_ = std::move(name); }

  private:
    ReadySession& session_;
    FunctionHost& base_;
    std::function<std::string()> dataFileName_;
};

class SessionMacros : public MacroHost {
  public:
    explicit SessionMacros(ReadySession& session);
    ~SessionMacros() override;
    SessionMacros(const SessionMacros&) = delete;
    SessionMacros& operator=(const SessionMacros&) = delete;

    MacroEngine& engine() { return engine_; }

    // What the runtime around the session does for the macros.
    struct Hooks {
        std::function<void(const std::string&)> runCommand;  // SYSTEM
        std::function<bool(const std::string&)> passwordMatches;
        std::function<void(int)> showHelp;
        std::function<std::string()> dataFileName;  // @CELL("filename")
        // GRAPHON and GRAPHOFF: false when refused.
        std::function<bool(const std::string&, bool)> graphOn;
        std::function<void()> graphOff;
        std::function<void(int, int)> setHelpBox;  // HELPBOX: top row, text lines
    };
    void setHooks(Hooks hooks);

    // MacroHost
    void beep() override;
    void beepKeyword(int n) override;
    void showErrorText(const std::string& text) override;
    void showMessageLine(const std::string& text, int helpContext) override;
    int mainTurn() override;
    void setSynchronousRun(bool on) override;
    void cellWritten(int column, int row) override;
    void recalculate() override;
    void recalculateCell(int column, int row) override;
    void recalculateRange(const CellRange& range, bool byColumns, int passes,
                          const std::function<bool()>& done) override;
    WorksheetImage* worksheetImage() override;
    void refreshScreen() override;
    void redrawScreen() override;
    void macroRunningChanged(bool running) override;
    int mode() const override;
    void setMode(int mode) override;
    void setIndicator(std::optional<std::string> text) override;
    CellAddress pointer() const override;
    void setPointer(CellAddress cell) override;
    std::string displayText(int column, int row, int width) override;
    WriteChecks writeChecks() const override;
    double now() const override;
    void waitUntil(double serial, bool breakable) override;
    void showPromptLine(const std::string& prompt, const std::string& typed) override;
    void closePromptLine() override;
    void setFrameShown(bool shown) override;
    void setPointerShown(bool shown) override;
    bool setSaveApplication(bool on) override;
    void setCompressFiles(bool on) override;
    void setSealFiles(bool on) override;
    void setWindowsFrozen(bool frozen) override;
    void setPanelFrozen(bool frozen, bool clear) override;
    void setSlashDisabled(bool disabled) override;
    void setBottomLineShown(bool shown) override;
    void setBottomLine(int which, const std::string& text) override;
    void setTitle(int line, const std::string& text) override;
    void setBorderText(int window, const std::string& text) override;
    void setRestrict(std::optional<CellRange> range) override;
    void setDrillRestriction(int value) override;
    void setInCellEditing(bool on) override;
    void setTemplateTable(std::optional<CellRange> range) override;
    void setHelpTable(std::optional<CellRange> range) override { helpTable_ = range; }
    // F1 without a CONTEXT: the help table's number for the pointer's cell,
    // 0 when there is none.
    int helpTableContext();
    void setColour(int entry, std::optional<int> attribute) override;
    void clearScreen() override;
    int screenLines() const override;
    bool displayBox(const std::vector<std::string>& lines, int left, int top, int right, int bottom,
                    int colour, int frame, bool keep) override;
    std::string currentDirectory() override;
    std::string dataDirectory() override;
    std::array<int, 8> position() const override;
    bool restorePosition(const std::array<int, 8>& numbers) override;
    void runCommand(const std::string& command) override;
    bool passwordMatches(const std::string& typed) override;
    bool graphOn(const std::string& name, bool display) override;
    void graphOff() override;
    void showHelp(int context) override;
    void setAutoTitle(std::optional<CellAddress> cell) override;
    void setHelpBox(int top, int height) override;

  private:
    ReadySession& session_;
    MacroEngine engine_;
    Hooks hooks_;
    std::optional<CellRange> helpTable_;
    FunctionHost* engineHost_ = nullptr;
    std::unique_ptr<SessionFunctionHost> functions_;
    bool dirty_ = false;
    // The screen under DISPLAY boxes drawn without keep: put back, latest
    // first, before the next refresh draws the screen again.
    struct SavedArea {
        int top = 0, left = 0, height = 0, width = 0;
        std::vector<uint16_t> cells;
    };
    std::vector<SavedArea> underBoxes_;
    void restoreUnderBoxes();
};

}  // namespace tarvo
