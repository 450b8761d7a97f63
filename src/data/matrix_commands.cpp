/*
 * Runs the matrix and regression commands: ranges are asked for and remembered in the worksheet
 * image, their cells read into vectors, the arithmetic done on those, and the results written back
 * cell by cell. Inversion and multiplication ask for their ranges and run in one go, while the
 * regression collects its settings through separate commands before its run command uses them.
 * Input is copied in full before the first write, so an output range may overlap it. Writing
 * returns a refusal code, where 0 means success, and the first refusal ends the writing.
 */
#include "data/matrix_commands.h"

#include <cmath>

#include "data/matrix_algebra.h"
#include "entry/store_value.h"
#include "formula/recalc.h"
#include "store/cell_store.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}
int rowsOf(const CellRange& r) {
    return r.last.row - r.first.row + 1;
}
int columnsOf(const CellRange& r) {
    return r.last.column - r.first.column + 1;
}

}  // namespace

void MatrixCommands::registerIn(CommandDispatch& dispatch) {
    dispatch.add(3025, [this](int) { return invert(); });
    dispatch.add(3026, [this](int) { return multiply(); });
    // These three numbers must stay consecutive and in this order, because regressionRange turns
    // them into an index by subtracting 3027.
    for (int n = 3027; n <= 3029; ++n)
        dispatch.add(n, [this](int c) { return regressionRange(c); });
    dispatch.add(3030, [this](int) { return regressionReset(); });
    dispatch.add(3031, [this](int) { return regressionRun(); });
    dispatch.add(3032, [this](int c) { return regressionIntercept(c); });
    dispatch.add(3033, [this](int c) { return regressionIntercept(c); });
}

std::optional<CellRange> MatrixCommands::askRange(int prompt, Field<ImageTag, StoredRange> field) {
    RangeQuestion q;
    q.prompt = prompt;
    q.offered = storedRangeText(w_.image.get(field));
    RangeAnswer a = w_.prompts.askRange(q);
    if (!a.chosen()) return std::nullopt;
    // Stored at once, even if the command is later abandoned, so a repeated prompt offers the
    // range just given.
    w_.image.set(field, stored(a.range));
    return a.range;
}

// Reads the range row by row, the layout the matrix functions expect. A missing cell, text, or a
// value state such as ERR or NA rejects the whole range. The message is shown here, so callers
// just stop, and the store has no current cell left on either way out.
std::optional<std::vector<double>> MatrixCommands::numbers(const CellRange& range, int message) {
    std::vector<double> v;
    v.reserve(size_t(rowsOf(range)) * size_t(columnsOf(range)));
    CellStore& store = w_.store;
    for (int r = range.first.row; r <= range.last.row; ++r)
        for (int c = range.first.column; c <= range.last.column; ++c) {
            bool ok = store.cellLocate(c, r);
            if (ok) {
                const CellRecord& rec = store.current();
                ok = rec.state() == CellFlags::kStateValue && !store.current().isRun();
                if (ok && rec.kind() == CellFlags::kKindDouble)
                    v.push_back(rec.doubleValue());
                else if (ok && rec.kind() == CellFlags::kKindInteger)
                    v.push_back(rec.integerValue());
                else
                    ok = false;
            }
            if (!ok) {
                store.clearCurrent();
                w_.host.showMessage(message);
                return std::nullopt;
            }
        }
    store.clearCurrent();
    return v;
}

// Tests the whole block before anything is written, so that a refusal at its last cell doesn't
// leave a half-filled output. Returns the first refusal, or 0.
int MatrixCommands::prepareBlock(int column, int row, int rows, int columns) {
    for (int c = column; c < column + columns; ++c)
        for (int r = row; r < row + rows; ++r) {
            const int refusal = checkCellWrite(w_.store, c, r, false, w_.checks);
            if (refusal != 0) return refusal;
        }
    return 0;
}

// Passed to storeCellValue so that a written cell is reported both to the recalculation and to the
// host.
CellChanged MatrixCommands::changed() {
    return [this](int c, int r) {
        e_.recalc.noteChangedCell(c, r);
        w_.host.noteChanged(c, r);
    };
}

int MatrixCommands::writeNumber(int column, int row, double value) {
    // Overflow and undefined results, such as rSquared with a zero divisor, appear in the
    // worksheet as ERR.
    if (std::isfinite(value))
        w_.stack.pushNumber(value);
    else
        w_.stack.pushErr();
    return storeCellValue(w_.store, w_.stack, column, row, w_.checks, changed());
}

int MatrixCommands::writeLabel(int column, int row, int message) {
    CellStore& store = w_.store;
    // A label there already is the application's own text: kept while
    // plain cells are locked.
    if (w_.checks.lockApplies(entry_lock::kPlainCell) && store.cellLocate(column, row) &&
        store.current().isLabel()) {
        store.clearCurrent();
        return 0;
    }
    store.clearCurrent();
    w_.stack.pushText(w_.host.messageText(message));
    return storeCellValue(store, w_.stack, column, row, w_.checks, changed(), TextStore::kLabel);
}

// A positive refusal is the number of a message to show, a negative one just beeps, and 0 does
// nothing.
void MatrixCommands::report(int refusal) {
    if (refusal > 0)
        w_.host.showMessage(refusal);
    else if (refusal < 0)
        w_.host.beep();
}

void MatrixCommands::finish() {
    w_.host.recalculateAfterCommand();
    w_.host.redraw();
}

MenuResult MatrixCommands::invert() {
    for (;;) {
        auto matrix = askRange(matrix_msg::kInvertMatrix, image::invertMatrix);
        if (!matrix) return MenuResult::kStay;
        auto output = askRange(matrix_msg::kOutputRange, image::invertOutput);
        // No output range leads back to the matrix prompt, not out of the command.
        if (!output) continue;

        const int n = rowsOf(*matrix);
        if (columnsOf(*matrix) != n) {
            w_.host.showMessage(matrix_msg::kNotSquare);
            finish();
            return MenuResult::kEnd;
        }
        auto values = numbers(*matrix, matrix_msg::kMatrixNotNumeric);
        if (!values) {
            finish();
            return MenuResult::kEnd;
        }
        // The formats of the matrix's cells travel with their values.
        CellStore& store = w_.store;
        std::vector<int> formats;
        // Gathered in the same row order as the values, so that invertInPlace can move both with
        // the same permutation.
        for (int r = matrix->first.row; r <= matrix->last.row; ++r)
            for (int c = matrix->first.column; c <= matrix->last.column; ++c)
                formats.push_back(store.cellLocate(c, r) ? store.current().formatIndex() : 0);
        store.clearCurrent();

        // Just the first cell of the output range counts; the size comes from the matrix.
        const int oc = output->first.column, orow = output->first.row;
        if (int refusal = prepareBlock(oc, orow, n, n); refusal != 0) {
            report(refusal);
            finish();
            return MenuResult::kEnd;
        }
        if (busy_) busy_(true);
        const bool inverted = invertInPlace(*values, n, &formats);
        int refusal = 0;
        // The block is written even when the matrix is singular. It then holds the partly
        // transformed values, with the formats in their original places, and the message follows.
        for (int i = 0; i < n && refusal == 0; ++i)
            for (int j = 0; j < n && refusal == 0; ++j) {
                refusal = writeNumber(oc + j, orow + i, (*values)[size_t(i * n + j)]);
                if (refusal == 0 && store.cellLocate(oc + j, orow + i)) {
                    // The format is set after the value because the output cell need not exist
                    // before writeNumber has stored into it.
                    const uint16_t flags = store.currentFlags();
                    store.setFlags(uint16_t((flags & ~CellFlags::kFormatMask) |
                                            uint16_t(formats[size_t(i * n + j)])));
                }
                store.clearCurrent();
            }
        if (busy_) busy_(false);
        if (refusal != 0)
            report(refusal);
        else if (!inverted)
            w_.host.showMessage(matrix_msg::kSingular);
        finish();
        return MenuResult::kEnd;
    }
}

MenuResult MatrixCommands::multiply() {
    for (;;) {
        auto first = askRange(matrix_msg::kFirstMatrix, image::multiplyFirst);
        if (!first) return MenuResult::kStay;
        auto second = askRange(matrix_msg::kSecondMatrix, image::multiplySecond);
        if (!second) continue;
        auto output = askRange(matrix_msg::kOutputRange, image::multiplyOutput);
        if (!output) continue;

        // A 2 by 3 matrix times a 3 by 4 one has inner = 3 and fills 2 rows by 4 columns.
        const int rows = rowsOf(*first), inner = columnsOf(*first), columns = columnsOf(*second);
        if (rowsOf(*second) != inner) {
            w_.host.showMessage(matrix_msg::kSizesDiffer);
            finish();
            return MenuResult::kEnd;
        }
        auto left = numbers(*first, matrix_msg::kMatrixNotNumeric);
        std::optional<std::vector<double>> right;
        // Skipped when the first matrix fails, so that one message appears and not two.
        if (left) right = numbers(*second, matrix_msg::kMatrixNotNumeric);
        if (!left || !right) {
            finish();
            return MenuResult::kEnd;
        }
        const int oc = output->first.column, orow = output->first.row;
        // Refusals from this check and from the writing below share one variable and one report,
        // and the product isn't computed if the block can't be written.
        int refusal = prepareBlock(oc, orow, rows, columns);
        if (refusal == 0) {
            if (busy_) busy_(true);
            const std::vector<double> product =
                multiplyMatrices(*left, *right, rows, inner, columns);
            for (int j = 0; j < columns && refusal == 0; ++j)
                for (int i = 0; i < rows && refusal == 0; ++i)
                    refusal = writeNumber(oc + j, orow + i, product[size_t(i * columns + j)]);
            if (busy_) busy_(false);
        }
        report(refusal);
        finish();
        return MenuResult::kEnd;
    }
}

MenuResult MatrixCommands::regressionRange(int number) {
    static constexpr Field<ImageTag, StoredRange> kFields[] = {
        image::regressionX, image::regressionY, image::regressionOutput};
    static constexpr int kPrompts[] = {matrix_msg::kRegressionX, matrix_msg::kRegressionY,
                                       matrix_msg::kRegressionOutput};
    const int i = number - 3027;
    // The answer can be ignored: askRange has already stored a chosen range, and otherwise the
    // earlier one remains.
    askRange(kPrompts[i], kFields[i]);
    return MenuResult::kStay;
}

MenuResult MatrixCommands::regressionReset() {
    w_.image.set(image::regressionX, StoredRange{});
    w_.image.set(image::regressionY, StoredRange{});
    w_.image.set(image::regressionOutput, StoredRange{});
    // 0 means that the constant is computed.
    w_.image.set(image::regressionIntercept, 0);
    return MenuResult::kStay;
}

MenuResult MatrixCommands::regressionIntercept(int number) {
    // 3033 forces the constant to zero; 3032 has it computed.
    w_.image.set(image::regressionIntercept, number == 3033 ? 1 : 0);
    return MenuResult::kEscape;
}

MenuResult MatrixCommands::regressionRun() {
    const StoredRange xs = w_.image.get(image::regressionX);
    const StoredRange ys = w_.image.get(image::regressionY);
    const StoredRange out = w_.image.get(image::regressionOutput);
    if (!xs.isSet() || !ys.isSet() || !out.isSet()) {
        w_.host.beep();
        return MenuResult::kStay;
    }
    const CellRange xr{{xs.firstColumn, xs.firstRow}, {xs.lastColumn, xs.lastRow}};
    const CellRange yr{{ys.firstColumn, ys.firstRow}, {ys.lastColumn, ys.lastRow}};
    auto x = numbers(xr, matrix_msg::kXNotNumeric);
    if (!x) return MenuResult::kStay;
    auto y = numbers(yr, matrix_msg::kYNotUsable);
    if (!y) return MenuResult::kStay;
    // There must be one y value for each row of x, in a single column; computeRegression indexes
    // both by the same row without checking.
    if (columnsOf(yr) != 1 || rowsOf(yr) != rowsOf(xr)) {
        w_.host.showMessage(matrix_msg::kYNotUsable);
        return MenuResult::kStay;
    }
    const int n = rowsOf(xr), k = columnsOf(xr);
    const bool zero = w_.image.get(image::regressionIntercept) == 1;
    const int degrees = regressionDegrees(n, k, zero);
    // The residual variance is divided by this number. Three observations of two variables give 3
    // - 2 - 1 = 0 and are refused, but pass with the constant forced to zero, which gives 1.
    if (degrees <= 0) {
        w_.host.showMessage(matrix_msg::kTooFewObservations);
        return MenuResult::kStay;
    }

    const int oc = out.firstColumn, orow = out.firstRow;
    // The report covers nine rows from the output's first cell: the heading, five labelled
    // figures, an empty row, then coefficients and their standard errors. The block isn't tested
    // beforehand, so a refusal leaves what was already written.
    int refusal = writeLabel(oc + 1, orow, matrix_msg::kReportHeading);
    // Relies on the five message numbers from kReportConstant onwards being consecutive and in the
    // order of the report's rows.
    for (int i = 0; i < 5 && refusal == 0; ++i)
        refusal = writeLabel(oc, orow + 1 + i, matrix_msg::kReportConstant + i);
    if (refusal == 0) refusal = writeLabel(oc, orow + 7, matrix_msg::kReportLast - 1);
    if (refusal == 0) refusal = writeLabel(oc, orow + 8, matrix_msg::kReportLast);
    if (refusal == 0) refusal = writeNumber(oc + 3, orow + 5, degrees);
    if (refusal == 0) refusal = writeNumber(oc + 3, orow + 4, n);
    if (refusal != 0) {
        report(refusal);
        w_.host.recalculateAfterCommand();
        return MenuResult::kEnd;
    }

    if (busy_) busy_(true);
    const RegressionResult fit = computeRegression(*x, *y, n, k, zero);
    if (busy_) busy_(false);
    // A singular fit (two equal X columns, say) leaves the report at its
    // labels and counts, without a message.
    if (fit.singular) {
        // Must come before the figures, since a singular result has no coefficients to index.
        w_.host.recalculateAfterCommand();
        return MenuResult::kStay;
    }
    struct Figure {
        int column, row;
        double value;
    };
    std::vector<Figure> figures = {{oc + 3, orow + 1, fit.constant},
                                   {oc + 3, orow + 2, fit.standardErrorY},
                                   {oc + 3, orow + 3, fit.rSquared}};
    for (int j = 1; j <= k; ++j) {
        // Coefficients run to the right from the third column, one per x column, with the standard
        // error beneath. With output at column 1 and k = 2, they stand in columns 3 and 4.
        figures.push_back({oc + 1 + j, orow + 7, fit.coefficients[size_t(j - 1)]});
        figures.push_back({oc + 1 + j, orow + 8, fit.standardErrors[size_t(j - 1)]});
    }
    for (const Figure& f : figures) {
        refusal = writeNumber(f.column, f.row, f.value);
        if (refusal != 0) break;
    }
    report(refusal);
    w_.host.recalculateAfterCommand();
    return MenuResult::kEnd;
}

}  // namespace tarvo
