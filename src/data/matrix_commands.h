// Matrix inversion and multiplication and the least-squares regression of
// the data commands: ranges read as numbers, results written cell by cell
// through the one write of a value, with the regression's labelled report.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "data/data_commands.h"

namespace tarvo {

namespace matrix_msg {
inline constexpr int kRegressionX = 162;
inline constexpr int kRegressionY = 163;
inline constexpr int kRegressionOutput = 164;
inline constexpr int kFirstMatrix = 303;
inline constexpr int kSecondMatrix = 304;
inline constexpr int kOutputRange = 305;
inline constexpr int kInvertMatrix = 306;
inline constexpr int kNotSquare = 307;
inline constexpr int kSingular = 308;
inline constexpr int kTooFewObservations = 309;
inline constexpr int kSizesDiffer = 310;
inline constexpr int kMatrixNotNumeric = 311;
inline constexpr int kXNotNumeric = 312;
inline constexpr int kYNotUsable = 313;
// The report's labels: the heading, then one per line of figures.
inline constexpr int kReportHeading = 314;
inline constexpr int kReportConstant = 315;
inline constexpr int kReportLast = 321;
}  // namespace matrix_msg

class MatrixCommands {
  public:
    // `busy` shows WAIT (true) while a computation runs and the mode before
    // it again (false); may be empty.
    MatrixCommands(CommandWorld world, DataEngine engine, std::function<void(bool)> busy = {})
        : w_(world), e_(engine), busy_(std::move(busy)) {}

    void registerIn(CommandDispatch& dispatch);

  private:
    MenuResult invert();
    MenuResult multiply();
    MenuResult regressionRange(int number);
    MenuResult regressionReset();
    MenuResult regressionRun();
    MenuResult regressionIntercept(int number);

    std::optional<CellRange> askRange(int prompt, Field<ImageTag, StoredRange> field);
    // The range's values row by row; nothing (after `message`) when a cell
    // is missing or holds no number.
    std::optional<std::vector<double>> numbers(const CellRange& range, int message);
    // The write checks for every cell of the block; 0 or the refusal.
    int prepareBlock(int column, int row, int rows, int columns);
    // Shows a refusal: its message, a beep for a cell beyond the worksheet.
    void report(int refusal);
    // Writes a number (ERR for one that is not finite); 0 or the refusal.
    int writeNumber(int column, int row, double value);
    int writeLabel(int column, int row, int message);
    // What a write tells: the recalculation and the host.
    CellChanged changed();
    void finish();

    CommandWorld w_;
    DataEngine e_;
    std::function<void(bool)> busy_;
};

}  // namespace tarvo
