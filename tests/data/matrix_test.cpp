// Matrix inversion, multiplication and regression through the command
// dispatch. Reference figures come from tests/data/matrix_reference.py
// (exact rational arithmetic).
#include <cmath>

#include "data/data_fixture.h"
#include "data/matrix_algebra.h"
#include "data/matrix_commands.h"

namespace tarvo::data_test {
namespace {

using Rows = std::vector<std::vector<double>>;

// Adds the matrix and regression commands to the dispatch that DataTest has set up, with helpers
// to write and compare whole blocks of numbers.
class MatrixTest : public DataTest {
  protected:
    MatrixTest() { matrix.registerIn(dispatch); }

    // m[i][j] goes to column + j and row + i, so the braces read like the worksheet. Only the
    // listed cells are written: {{1, 2}} put at A1 leaves row 2 as it was.
    void put(int column, int row, const Rows& m) {
        for (size_t i = 0; i < m.size(); ++i)
            for (size_t j = 0; j < m[i].size(); ++j)
                h.number(column + int(j), row + int(i), m[i][j]);
    }
    void expectBlock(int column, int row, const Rows& m, const std::string& what) {
        for (size_t i = 0; i < m.size(); ++i)
            for (size_t j = 0; j < m[i].size(); ++j) {
                auto v = number(column + int(j), row + int(i));
                // Stops the comparison at the first cell without a number, since *v below needs
                // one. Only this helper ends; the calling test goes on.
                ASSERT_TRUE(v) << what << " at " << i << "," << j;
                expectClose(*v, m[i][j], what);
            }
    }
    static void expectClose(double got, double want, const std::string& what) {
        // The tolerance is relative for values above 1 and absolute below: 1e-9 for 0.04, 3.6e-8
        // for 36.
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(want));
        EXPECT_NEAR(got, want, tolerance) << what;
    }

    // The callback appends to busy, which is declared further down and so built later. It may run
    // only once the fixture is complete, not while matrix is being constructed.
    MatrixCommands matrix{CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings,
                                       image, checks, dispatch, prompts, host},
                          DataEngine{entries, evaluator, recalc, &h.settings},
                          [this](bool on) { busy.push_back(on); }};
    std::vector<bool> busy;
};

TEST_F(MatrixTest, InversionWritesTheInverseAtTheOutputCell) {
    struct Case {
        const char* name;
        Rows matrix, inverse;
    };
    // The 2x2 case can be checked by hand: the determinant is 4*6 - 7*2 = 10, so the inverse is
    // {{6, -7}, {-2, 4}} divided by 10.
    const Case cases[] = {
        {"2x2", {{4, 7}, {2, 6}}, {{0.6, -0.7}, {-0.2, 0.4}}},
        {"3x3",
         {{2, 1, 3}, {0, -1, 4}, {5, 2, 1}},
         {{-0.5294117647058824, 0.29411764705882354, 0.4117647058823529},
          {1.1764705882352942, -0.7647058823529411, -0.47058823529411764},
          {0.29411764705882354, 0.058823529411764705, -0.11764705882352941}}},
        // A zero where the first pivot would be: rows and columns are
        // rearranged.
        {"pivoting",
         {{0, 2, 1}, {1, 0, 3}, {4, 1, 0}},
         {{-0.12, 0.04, 0.24}, {0.48, -0.16, 0.04}, {0.04, 0.32, -0.08}}},
        {"4x4",
         {{4, -2, 1, 0}, {3, 6, -4, 2}, {2, 1, 8, -1}, {1, 0, 2, 5}},
         {{0.20072727272727273, 0.06472727272727273, 0.01309090909090909, -0.02327272727272727},
          {-0.11781818181818182, 0.11418181818181818, 0.07927272727272727, -0.029818181818181817},
          {-0.03854545454545454, -0.030545454545454546, 0.10618181818181818, 0.03345454545454545},
          {-0.024727272727272726, -0.0007272727272727272, -0.04509090909090909,
           0.19127272727272726}}},
        {"1x1", {{-8}}, {{-0.125}}},
    };
    for (const Case& c : cases) {
        put(1, 1, c.matrix);
        // The range follows the size of the case, "A1..C3" for a 3x3 matrix. The output at F10
        // lies clear of the largest matrix, A1..D4, so the check that the input is unchanged holds
        // for each case.
        prompts.ranges = {"A1.." + addressText(int(c.matrix.size()), int(c.matrix.size())), "F10"};
        EXPECT_EQ(run(3025), MenuResult::kEnd) << c.name;
        expectBlock(6, 10, c.inverse, c.name);
        EXPECT_TRUE(host.messages.empty()) << c.name;
        // The matrix itself is left as it was.
        expectBlock(1, 1, c.matrix, c.name);
    }
    // Each of the five runs asks for the matrix (306) and then for the output cell (305).
    EXPECT_EQ(prompts.asked, (std::vector<int>{306, 305, 306, 305, 306, 305, 306, 305, 306, 305}));
    EXPECT_GE(host.recalcs, 5);
    EXPECT_EQ(busy.size(), 10u);  // WAIT and back, for each
}

TEST_F(MatrixTest, InversionInPlaceOverwritesTheMatrix) {
    put(2, 2, {{4, 7}, {2, 6}});
    // The output starts on the matrix's own first cell, so the whole matrix must be read before
    // the first result is written.
    prompts.ranges = {"B2..C3", "B2"};
    run(3025);
    expectBlock(2, 2, {{0.6, -0.7}, {-0.2, 0.4}}, "in place");
}

TEST_F(MatrixTest, InversionRefusals) {
    struct Case {
        const char* name;
        Rows matrix;
        const char* range;
        int message;
    };
    const Case cases[] = {
        {"not square", {{1, 2, 3}, {4, 5, 6}}, "A1..C2", matrix_msg::kNotSquare},
        {"equal rows", {{1, 2, 3}, {1, 2, 3}, {0, 1, 5}}, "A1..C3", matrix_msg::kSingular},
        {"zero row", {{1, 2}, {0, 0}}, "A1..B2", matrix_msg::kSingular},
        // The second pivot is 1E-13 against a first of 1/2: below the
        // ratio that tells a pivot from rounding noise.
        {"ill-conditioned", {{1, 1}, {1, 1 + 1e-13}}, "A1..B2", matrix_msg::kSingular},
        {"missing cell", {{1, 2}}, "A1..B2", matrix_msg::kMatrixNotNumeric},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        // Clears the previous case's numbers. Without this the "missing cell" case would find the
        // second row of the case before it and be refused for another reason, or not at all.
        h.store->deleteBlock(CellRange{{1, 1}, {3, 3}});
        put(1, 1, c.matrix);
        prompts.ranges = {c.range, "H1"};
        // A refusal is told by the message alone: the command still returns kEnd, as it does after
        // a successful inversion.
        EXPECT_EQ(run(3025), MenuResult::kEnd) << c.name;
        EXPECT_EQ(host.messages, (std::vector<int>{c.message})) << c.name;
    }
    // A label in the matrix.
    host.messages.clear();
    h.label(1, 1, "'x");
    prompts.ranges = {"A1..B2", "H1"};
    run(3025);
    EXPECT_EQ(host.messages, (std::vector<int>{matrix_msg::kMatrixNotNumeric}));
}

TEST_F(MatrixTest, NearlySingularButInvertibleMatricesAreInverted) {
    // 1E-9 is well above the noise ratio: inverted, as exact arithmetic gives.
    put(1, 1, {{1, 1}, {1, 1 + 1e-9}});
    // The determinant is about 1e-9, so both diagonal entries of the inverse, D1 and E2, are about
    // 1e9.
    prompts.ranges = {"A1..B2", "D1"};
    run(3025);
    EXPECT_TRUE(host.messages.empty());
    auto a = number(4, 1), d = number(5, 2);
    ASSERT_TRUE(a && d);
    // Dividing by 1e9 makes the tolerance relative. It is wider than in expectClose because
    // doubles near 1 are 2.2e-16 apart, which alone can put the stored 1e-9 off by about one part
    // in 1e7.
    EXPECT_NEAR(*a / 1e9, 1.0, 1e-6);
    EXPECT_NEAR(*d / 1e9, 1.0, 1e-6);
}

TEST_F(MatrixTest, EscapeAtTheOutputGoesBackToTheMatrixPrompt) {
    put(1, 1, {{4, 7}, {2, 6}});
    // An empty answer stands for Escape. The first one goes from the output prompt back to the
    // matrix prompt, the second leaves the command there with kStay.
    prompts.ranges = {"A1..B2", "", ""};
    EXPECT_EQ(run(3025), MenuResult::kStay);
    EXPECT_EQ(prompts.asked, (std::vector<int>{306, 305, 306}));
    // The next run offers what was answered.
    prompts.asked.clear();
    prompts.offers.clear();
    prompts.ranges = {"A1..B2", "D1"};
    run(3025);
    EXPECT_EQ(prompts.offers[0], "A1..B2");
    // This run ends at its first prompt, so it adds a single offer, offers[2]. The two before it
    // come from the run that answered D1.
    prompts.ranges = {"", ""};
    run(3025);
    EXPECT_EQ(prompts.offers[2], "A1..B2");
    // The output prompt of the second run: no output cell had been answered before it, so it
    // offers nothing.
    EXPECT_EQ(prompts.offers[1], "");
}

TEST_F(MatrixTest, InversionMovesFormatsWithTheirValues) {
    // The pivoting case: rows and columns are rearranged, each value's cell
    // format going with it (the copy's, not the output's).
    put(1, 1, {{0, 2, 1}, {1, 0, 3}, {4, 1, 0}});
    // Writes A1 again with the same value 0, now as the only cell with the C2 format.
    h.number(1, 1, 0, testing::formatOf("C2"));
    prompts.ranges = {"A1..C3", "E1"};
    run(3025);
    // Counts over the whole output block E1..G3, so the test asks that the format arrives exactly
    // once and leaves open in which cell.
    int currency = 0;
    for (int c = 5; c <= 7; ++c)
        for (int r = 1; r <= 3; ++r)
            if (formatAt(c, r) == testing::formatOf("C2")) ++currency;
    EXPECT_EQ(currency, 1);
}

TEST_F(MatrixTest, MultiplicationFillsTheProductBlock) {
    put(1, 1, {{1, 2, 3}, {4, 5, 6}});
    put(1, 4, {{7, 8}, {9, 10}, {11, 12}});
    prompts.ranges = {"A1..C2", "A4..B6", "E1"};
    EXPECT_EQ(run(3026), MenuResult::kEnd);
    // The first entry is row 1 times column 1: 1*7 + 2*9 + 3*11 = 58.
    expectBlock(5, 1, {{58, 64}, {139, 154}}, "2x3 by 3x2");
    // G1 and E3 lie just right of and just below the product E1..F2 and must stay blank.
    EXPECT_TRUE(show(7, 1) == "-" && show(5, 3) == "-");
    EXPECT_EQ(prompts.asked, (std::vector<int>{303, 304, 305}));

    host.messages.clear();
    // A 2x3 matrix by itself: three columns against two rows, so no product exists.
    prompts.ranges = {"A1..C2", "A1..C2", "E1"};
    run(3026);
    EXPECT_EQ(host.messages, (std::vector<int>{matrix_msg::kSizesDiffer}));

    host.messages.clear();
    h.label(2, 5, "'x");
    prompts.ranges = {"A1..C2", "A4..B6", "E1"};
    run(3026);
    EXPECT_EQ(host.messages, (std::vector<int>{matrix_msg::kMatrixNotNumeric}));

    // Escape at the second or the output prompt goes back to the first.
    prompts.asked.clear();
    // The script answers the first matrix, escapes at the second, answers both, escapes at the
    // output, and escapes at the first prompt, which ends the command with kStay.
    prompts.ranges = {"A1..C2", "", "A1..C2", "A4..B6", "", ""};
    EXPECT_EQ(run(3026), MenuResult::kStay);
    EXPECT_EQ(prompts.asked, (std::vector<int>{303, 304, 303, 304, 305, 303}));
}

TEST_F(MatrixTest, ARefusedWriteStopsTheCommandBeforeAnythingIsWritten) {
    put(1, 1, {{4, 7}, {2, 6}});
    checks.globalProtection = true;
    // E2 is the far corner of the output block D1..E2. D1 staying blank shows that the whole block
    // is checked before the first write.
    h.number(5, 2, 99);  // protected, inside the output block
    prompts.ranges = {"A1..B2", "D1"};
    run(3025);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
    EXPECT_EQ(show(4, 1), "-");
    EXPECT_EQ(show(5, 2), "99");
    // An output block that runs past the last column: a beep, nothing written.
    checks.globalProtection = false;
    host.messages.clear();
    // IV is column 256, the last one, and a 2x2 result would need one more.
    prompts.ranges = {"A1..B2", "IV1"};
    run(3025);
    EXPECT_TRUE(host.messages.empty());
    // Beeps are counted from the start of the test, so this also shows that the protection refusal
    // above made none.
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(show(256, 1), "-");
}

// Sets up a regression through the same commands a user runs and reads back its report. The helper
// data() hides the DataCommands member of that name inherited from DataTest.
class RegressionTest : public MatrixTest {
  protected:
    // Puts X at A1 and Y in column E, then stores the X range, the Y range and the output cell
    // with one command each. Seven rows of two variables give A1..B7, E1..E7 and G1. The
    // regression itself is started by the test with 3031. x must have a first row, and more than
    // four columns would run into Y.
    void data(const Rows& x, const std::vector<double>& y) {
        put(1, 1, x);
        for (size_t i = 0; i < y.size(); ++i) h.number(5, 1 + int(i), y[i]);
        const int n = int(y.size()), k = int(x[0].size());
        prompts.ranges = {"A1.." + addressText(k, n), "E1..E" + std::to_string(n), "G1"};
        run(3027);
        run(3028);
        run(3029);
    }
    // The figures of the report at G1.
    double at(int columnOffset, int rowOffset) {
        // Offsets count from G1, so at(3, 1) reads J2.
        auto v = number(7 + columnOffset, 1 + rowOffset);
        // ASSERT_TRUE cannot be used in a function that returns a value. The NAN returned for a
        // missing number makes the caller's comparison fail as well.
        EXPECT_TRUE(v) << columnOffset << "," << rowOffset;
        return v.value_or(NAN);
    }
};

TEST_F(RegressionTest, TheReportAgreesWithTheReferenceFit) {
    struct Case {
        const char* name;
        Rows x;
        std::vector<double> y;
        bool zero;
        double constant, seY, r2;
        std::vector<double> coefficients, se;
        // Observations less variables, less one more when a constant is fitted: 7 - 2 - 1 = 4, but
        // 7 - 2 = 5 when forced through zero.
        int df;
    };
    const Rows two = {{1, 2}, {2, 1}, {3, 4}, {4, 3}, {5, 6}, {6, 5}, {7, 8}};
    const std::vector<double> twoY = {3.1, 4.9, 8.2, 9.1, 12.8, 13.1, 17.5};
    const Case cases[] = {
        {"two variables",
         two,
         twoY,
         false,
         0.5452380952380952,
         0.4258045605785873,
         0.9952011847370577,
         {1.6095238095238096, 0.6833333333333333},
         {0.1814285323709494, 0.16260680250906548},
         4},
        {"forced through zero",
         two,
         twoY,
         true,
         0,
         0.4774326221716452,
         0.9924586758625775,
         {1.7022821576763485, 0.6991701244813278},
         {0.19144296966309768, 0.18194393834684003},
         5},
        {"three variables",
         {{1, 0.5, 3},
          {2, 1.5, 1},
          {3, 1, 4},
          {4, 3, 1},
          {5, 2.5, 5},
          {6, 4, 9},
          {7, 3.5, 2},
          {8, 6, 6}},
         {10, 12.5, 17, 16, 25.5, 36, 22, 33.5},
         false,
         4.175175611371599,
         1.6963657285067961,
         0.9818506994007832,
         {1.478816242817219, 1.1826358264628472, 1.930426522110474},
         {0.7037285647750992, 0.9577593192122226, 0.26650472091748045},
         4},
    };
    for (const Case& c : cases) {
        // Removes the last case's input and report, so a figure found afterwards was written by
        // this run.
        h.store->deleteBlock(CellRange{{1, 1}, {20, 20}});
        // The setting is 1 for a line forced through zero and 0 for a fitted constant.
        image.set(image::regressionIntercept, c.zero ? 1 : 0);
        data(c.x, c.y);
        EXPECT_EQ(run(3031), MenuResult::kEnd) << c.name;
        EXPECT_TRUE(host.messages.empty()) << c.name;
        // The single figures stand in J2 to J6: constant, standard error of Y, R squared,
        // observations and degrees of freedom. Coefficients run right from I8, with their standard
        // errors below them in row 9.
        expectClose(at(3, 1), c.constant, std::string(c.name) + " constant");
        expectClose(at(3, 2), c.seY, std::string(c.name) + " standard error of Y");
        expectClose(at(3, 3), c.r2, std::string(c.name) + " R squared");
        EXPECT_EQ(at(3, 4), double(c.y.size())) << c.name;
        EXPECT_EQ(at(3, 5), c.df) << c.name;
        for (size_t j = 0; j < c.coefficients.size(); ++j) {
            expectClose(at(2 + int(j), 7), c.coefficients[j], std::string(c.name) + " b");
            expectClose(at(2 + int(j), 8), c.se[j], std::string(c.name) + " se");
        }
        // The cell after the last coefficient, K8 for two variables, must stay blank.
        EXPECT_EQ(show(7 + 2 + int(c.coefficients.size()), 8), "-") << c.name;
    }
}

TEST_F(RegressionTest, AnExactLineAndItsLabels) {
    // The points lie exactly on y = 2x + 1, so the constant is 1 and the coefficient 2.
    data({{1}, {2}, {3}, {4}, {5}}, {3, 5, 7, 9, 11});
    EXPECT_EQ(run(3031), MenuResult::kEnd);
    // Labels: the heading one column right of the output cell, then the
    // names of the figures down the output column.
    EXPECT_EQ(show(8, 1), "'Message 314");
    // Messages 315 to 319 fill G2 to G6, beside the single figures. G7 stays blank before the two
    // rows for the coefficients.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(show(7, 2 + i), "'Message " + std::to_string(315 + i));
    EXPECT_EQ(show(7, 7), "-");
    EXPECT_EQ(show(7, 8), "'Message 320");
    EXPECT_EQ(show(7, 9), "'Message 321");
    expectClose(at(3, 1), 1, "constant");
    expectClose(at(2, 7), 2, "coefficient");
    expectClose(at(3, 3), 1, "R squared");
    // A standard error is the root of a sum of squares that is zero but for rounding. A remainder
    // of 1e-16 becomes 1e-8 under the root, so the tolerance is wider than elsewhere.
    EXPECT_NEAR(at(3, 2), 0, 1e-6);
    EXPECT_NEAR(at(2, 8), 0, 1e-6);
    EXPECT_EQ(show(10, 5), "5");
    // Five observations, one variable and a constant leave 5 - 1 - 1 = 3 degrees of freedom.
    EXPECT_EQ(show(10, 6), "3");
}

TEST_F(RegressionTest, ObservationsAndRangeChecks) {
    struct Case {
        const char* name;
        Rows x;
        std::vector<double> y;
        bool zero;
        const char* yRange;  // instead of the one data() sets
        std::vector<int> messages;
        MenuResult result;
    };
    // Two points with a constant leave 2 - 1 - 1 = 0 degrees of freedom and are refused. Forced
    // through zero the same points leave 1, and the regression runs.
    const Case cases[] = {
        {"too few",
         {{1}, {2}},
         {3, 5},
         false,
         nullptr,
         {matrix_msg::kTooFewObservations},
         MenuResult::kStay},
        {"forced zero, two points", {{1}, {2}}, {3, 5}, true, nullptr, {}, MenuResult::kEnd},
        {"Y too wide",
         {{1}, {2}, {3}},
         {1, 2, 3},
         false,
         "E1..F3",
         {matrix_msg::kYNotUsable},
         MenuResult::kStay},
        {"Y shorter",
         {{1}, {2}, {3}},
         {1, 2, 3},
         false,
         "E1..E2",
         {matrix_msg::kYNotUsable},
         MenuResult::kStay},
        {"Y blank",
         {{1}, {2}, {3}},
         {1, 2, 3},
         false,
         "E1..E4",
         {matrix_msg::kYNotUsable},
         MenuResult::kStay},
    };
    for (const Case& c : cases) {
        h.store->deleteBlock(CellRange{{1, 1}, {20, 20}});
        host.messages.clear();
        image.set(image::regressionIntercept, c.zero ? 1 : 0);
        data(c.x, c.y);
        if (c.yRange) {
            // Replaces only the Y range. X and the output cell stay as data() set them.
            prompts.ranges = {c.yRange};
            run(3028);
        }
        EXPECT_EQ(run(3031), c.result) << c.name;
        EXPECT_EQ(host.messages, c.messages) << c.name;
        if (c.messages.empty()) {
            EXPECT_EQ(at(3, 5), 1) << c.name;
        } else {
            // H1 would hold the heading, so a refused regression has not begun its report.
            EXPECT_EQ(show(8, 1), "-") << c.name;
        }
    }
    // X with a label.
    host.messages.clear();
    // The last case left an unusable Y range in place, so getting the X message alone shows that X
    // is checked first.
    h.label(1, 2, "'two");
    EXPECT_EQ(run(3031), MenuResult::kStay);
    EXPECT_EQ(host.messages, (std::vector<int>{matrix_msg::kXNotNumeric}));
}

TEST_F(RegressionTest, EqualXColumnsEndAfterTheCountsWithoutAMessage) {
    // The two X columns are equal, so their coefficients cannot be told apart and no unique fit
    // exists.
    data({{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {1, 3, 2, 5});
    EXPECT_EQ(run(3031), MenuResult::kStay);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(show(8, 1), "'Message 314");
    // The heading and the counts are already written when the fit fails, with 4 - 2 - 1 = 1 degree
    // of freedom. The constant's cell J2 stays blank.
    EXPECT_EQ(at(3, 4), 4);
    EXPECT_EQ(at(3, 5), 1);
    EXPECT_EQ(show(10, 2), "-");
}

TEST_F(RegressionTest, SettingsResetAndIntercept) {
    // Nothing set: a beep.
    EXPECT_EQ(run(3031), MenuResult::kStay);
    EXPECT_EQ(host.beeps, 1);
    // 3033 forces the line through zero and 3032 goes back to a fitted constant.
    EXPECT_EQ(run(3033), MenuResult::kEscape);
    EXPECT_EQ(image.get(image::regressionIntercept), 1);
    EXPECT_EQ(run(3032), MenuResult::kEscape);
    EXPECT_EQ(image.get(image::regressionIntercept), 0);
    data({{1}, {2}, {3}}, {1, 2, 4});
    EXPECT_TRUE(image.get(image::regressionX).isSet());
    prompts.offers.clear();
    // Escape at the X prompt: the run serves only to see that the stored range is offered.
    prompts.ranges = {""};
    run(3027);
    EXPECT_EQ(prompts.offers.back(), "A1..A3");
    // Sets the intercept to 1 again, so that the reset by 3030 has something to put back to 0.
    run(3033);
    EXPECT_EQ(run(3030), MenuResult::kStay);
    EXPECT_FALSE(image.get(image::regressionX).isSet());
    EXPECT_FALSE(image.get(image::regressionY).isSet());
    EXPECT_FALSE(image.get(image::regressionOutput).isSet());
    EXPECT_EQ(image.get(image::regressionIntercept), 0);
}

TEST_F(RegressionTest, LabelsInTheReportAreKeptWhilePlainCellsAreLocked) {
    // H1 is where the report's heading would go.
    h.label(8, 1, "'My heading");
    // The lock holds for what the command writes. data() still fills its cells, as it puts the
    // numbers in through the harness.
    checks.entryLocks = entry_lock::kPlainCell;
    data({{1}, {2}, {3}, {4}, {5}}, {3, 5, 7, 9, 11});
    run(3031);
    EXPECT_EQ(show(8, 1), "'My heading");
}

// Calls the algebra directly, without a worksheet. Matrices are flat vectors in row order, with
// entry i, j at i * n + j.
TEST(MatrixAlgebra, InverseTimesMatrixIsTheIdentityForALargerBlock) {
    const int n = 12;
    std::vector<double> a(size_t(n * n));
    // Adding 12 to the diagonal makes the matrix sure to be invertible: a diagonal entry is above
    // 11, while the other eleven in its row are sines and sum to less than 11 in size.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[size_t(i * n + j)] = (i == j ? n : 0) + std::sin(i * 7 + j);
    // invertInPlace overwrites its argument, and the product below still needs the original.
    std::vector<double> inv = a;
    ASSERT_TRUE(invertInPlace(inv, n));
    const std::vector<double> p = multiplyMatrices(a, inv, n, n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_NEAR(p[size_t(i * n + j)], i == j ? 1 : 0, 1e-12);
}

}  // namespace
}  // namespace tarvo::data_test
