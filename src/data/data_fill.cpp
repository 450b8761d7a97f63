// Fill (an arithmetic series over a range) and distribution (counts of
// values by bins).
#include <vector>

#include "data/data_commands.h"
#include "entry/store_value.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}

}  // namespace

MenuResult DataCommands::fill() {
    WorksheetImage& img = w_.image;
    // A fill never set up before offers the series 0, 1, 2, ... to 8191.
    const bool fresh = !img.get(image::fillRange).isSet();
    double values[3] = {img.get(image::fillStart), img.get(image::fillStep),
                        img.get(image::fillStop)};
    if (fresh) {
        values[0] = 0;
        values[1] = 1;
        values[2] = 8191;
    }
    const int prompts[3] = {data_msg::kFillStart, data_msg::kFillStep, data_msg::kFillStop};
    CellRange range{};
    int step = 0;
    // Step 0 asks for the range, steps 1 to 3 for start, step and stop. Escape goes back one
    // question, where the earlier answer is offered again, and leaves the command from the first.
    // The range is stored at once, the three numbers only when all are answered.
    while (step < 4) {
        if (step == 0) {
            auto r = askRange(data_msg::kFillRange, img.get(image::fillRange));
            if (!r) return MenuResult::kStay;
            range = *r;
            img.set(image::fillRange, stored(range));
            ++step;
            continue;
        }
        auto v = askValue(prompts[step - 1], values[step - 1]);
        if (!v) {
            --step;
            continue;
        }
        values[step - 1] = *v;
        ++step;
    }
    img.set(image::fillStart, values[0]);
    img.set(image::fillStep, values[1]);
    img.set(image::fillStop, values[2]);

    const double increment = values[1], stop = values[2];
    double value = values[0];
    int refusal = 0;
    auto changed = [this](int c, int r) { noteChanged(c, r); };
    for (int c = range.first.column; c <= range.last.column; ++c) {
        for (int r = range.first.row; r <= range.last.row; ++r) {
            // The series runs down each column and on into the next. With start 0, step 5 and stop
            // 12 the cells get 0, 5 and 10; at 15 the value stays put and the rest of the range is
            // erased. A step of 0 is never past the stop, so the start value goes to every cell.
            const bool past = (increment > 0 && value > stop) || (increment < 0 && value < stop);
            int result;
            if (past) {
                result = eraseCellValue(w_.store, c, r, w_.checks, changed);
            } else {
                result = writeNumber(c, r, value);
                // Advances after a refused write too, so the refused cell leaves a gap and the
                // later cells keep their values.
                value += increment;
            }
            // A refusal does not stop the fill; the last one is shown once at the end.
            if (result > 0) refusal = result;
        }
    }
    if (refusal) w_.host.showMessage(refusal);
    w_.host.recalculateAfterCommand();
    return MenuResult::kEnd;
}

MenuResult DataCommands::distribution() {
    WorksheetImage& img = w_.image;
    CellRange values{}, bins{};
    int step = 0;
    while (step < 2) {
        const bool first = step == 0;
        auto r = askRange(first ? data_msg::kDistributionValues : data_msg::kDistributionBins,
                          img.get(first ? image::distributionValues : image::distributionBins));
        if (!r) {
            if (first) return MenuResult::kStay;
            --step;
            continue;
        }
        (first ? values : bins) = *r;
        img.set(first ? image::distributionValues : image::distributionBins, stored(*r));
        ++step;
    }

    // The bins: the first column from its top row down while it holds numbers.
    std::vector<double> limits;
    const int binColumn = bins.first.column;
    for (int r = bins.first.row; r <= bins.last.row; ++r) {
        auto n = numberAt(binColumn, r);
        // The first blank, label or error ends the bins, and numbers below it are ignored.
        if (!n) break;
        limits.push_back(*n);
    }
    if (limits.empty()) {
        w_.host.beep();
        return MenuResult::kEnd;
    }

    // The values are gathered before any count is written, so counts that land inside the value
    // range do not affect the result.
    std::vector<double> numbers;
    CellStore& store = w_.store;
    store.rangeStart(values);
    while (store.rangeNextRecord()) {
        const CellRecord& rec = store.current();
        if (rec.state() != CellFlags::kStateValue) continue;
        if (rec.kind() == CellFlags::kKindDouble) numbers.push_back(rec.doubleValue());
        if (rec.kind() == CellFlags::kKindInteger) numbers.push_back(rec.integerValue());
    }
    // The extra bin takes the values above all limits.
    std::vector<long> counts(limits.size() + 1, 0);
    // A value goes to the first limit from the top that is not below it. With limits 10, 20 and
    // 30, the value 10 goes to bin 0, 25 to bin 2 and 31 to the extra bin 3.
    for (double v : numbers) {
        size_t bin = 0;
        while (bin < limits.size() && limits[bin] < v) ++bin;
        ++counts[bin];
    }

    const int countColumn = binColumn + 1;
    // Zeros go into every count cell first, then the counts above zero replace them. A refusal in
    // the first pass therefore ends the command before any real count is written.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < counts.size(); ++i) {
            if (pass == 1 && counts[i] == 0) continue;
            const int result =
                writeNumber(countColumn, bins.first.row + int(i), pass == 0 ? 0.0 : counts[i]);
            if (result != 0) {
                if (result > 0) w_.host.showMessage(result);
                w_.host.recalculateAfterCommand();
                return MenuResult::kEnd;
            }
        }
    }
    w_.host.recalculateAfterCommand();
    return MenuResult::kEnd;
}

}  // namespace tarvo
