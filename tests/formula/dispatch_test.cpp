// The function families as formulas reach them: parsed, evaluated and
// dispatched through the registry, with the operand rules applied.
#include <gtest/gtest.h>

#include "formula/formula_fixture.h"

namespace tarvo {
namespace {

using Functions = FormulaFixture;

// Halves round away from zero, and a fractional digit count is truncated, so 1.25 with 1.9 digits
// gives 1.3. @MOD takes the sign of the dividend: -7 - 3 * trunc(-7/3) = -1. Text counts as 0 in a
// numeric argument, ERR wins over NA in either position, and @CHOOSE counts its choices from 0, so
// selector 3 is past a list of three.
TEST_F(Functions, MathematicalEdges) {
    const FormulaCase cases[] = {
        {"@ROUND(2.5,0)", "3"},
        {"@ROUND(-2.5,0)", "-3"},
        {"@ROUND(1234,-2)", "1200"},
        {"@ROUND(1,16)", "ERR"},
        {"@ROUND(1,40000)", "ERR"},
        {"@ROUND(1.25,1.9)", "1.3"},
        {"@MOD(-7,3)", "-1"},
        {"@MOD(7,0)", "ERR"},
        {"@MOD(7.5,2)", "1.5"},
        {"@ABS(-3)", "3"},
        {"@INT(-2.7)", "-2"},
        {"@SQRT(-1)", "ERR"},
        {"@SQRT(16)", "4"},
        {"@LN(0)", "ERR"},
        {"@LOG(100)", "2"},
        {"@EXP(1000)", "ERR"},
        {"@ASIN(2)", "ERR"},
        {"@ACOS(1)", "0"},
        {"@ATAN2(1,0)", "0"},
        {"@ATAN2(0,0)", "0"},
        {"@ATAN(1)*4", "3.14159265358979"},
        {"@SIN(0)", "0"},
        {"@COS(0)", "1"},
        {"@TAN(0)", "0"},
        {"@ISERR(1/0)", "1"},
        {"@ISERR(@NA)", "0"},
        {"@ISNA(@NA)", "1"},
        {"@ISNA(@ERR)", "0"},
        {"@ISNUMBER(\"a\")", "0"},
        {"@ISNUMBER(2.5)", "1"},
        {"@ISSTRING(\"a\")", "1"},
        {"@ISSTRING(1)", "0"},
        {"@ABS(\"abc\")", "0"},
        {"@ABS(@NA)", "NA"},
        {"@MOD(@NA,@ERR)", "ERR"},
        {"@MOD(@ERR,@NA)", "ERR"},
        {"@CHOOSE(3,1,2,3)", "ERR"},
        {"@CHOOSE(2,1,2,3)", "3"},
        {"@CHOOSE(-1,1,2)", "ERR"},
        {"@IF(@ERR,1,2)", "ERR"},
        {"@IF(0,1,2)", "2"},
    };
    EXPECT_FORMULAS(cases);
}

// The same seed must replay the same sequence, not just the same first number, so two draws are
// compared.
TEST_F(Functions, RandomNumbersFollowTheSeed) {
    host.random().setSeed(99);
    double a = value("@RAND");
    double b = value("@RAND");
    // Seeding again rewinds the generator; without it the next two draws would be the third and
    // fourth of the sequence.
    host.random().setSeed(99);
    EXPECT_EQ(value("@RAND"), a);
    EXPECT_EQ(value("@RAND"), b);
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 1);
    // Without a host there is no generator and no clock, and both functions give ERR. This comes
    // last because the checks above draw from the host.
    evaluator.setFunctionHost(nullptr);
    EXPECT_EQ(calc("@RAND"), "ERR");
    EXPECT_EQ(calc("@NOW"), "ERR");
}

// Positions count from 0: @MID of abcdef at 2 for 3 characters is cde. Starting past the end gives
// an empty text, while a negative or too large argument is ERR. Where a text is wanted a number is
// ERR, yet @STRING takes a text as 0. @STRING(1.005,2) gives 1.01 although the nearest double lies
// just below 1.005, so plain rounding of the binary value would break it. Results are held to 240
// characters, as the @REPEAT case shows.
TEST_F(Functions, TextEdges) {
    const FormulaCase cases[] = {
        {"@MID(\"abcdef\",2,3)", "\"cde\""},
        {"@MID(\"abc\",5,1)", "\"\""},
        {"@MID(\"abc\",-1,1)", "ERR"},
        {"@MID(\"abc\",1,70000)", "ERR"},
        {"@MID(5,1,1)", "ERR"},
        {"@FIND(\"b\",\"abcb\",0)", "1"},
        {"@FIND(\"b\",\"abcb\",2)", "3"},
        {"@FIND(\"B\",\"abc\",0)", "ERR"},
        {"@FIND(\"x\",\"\",0)", "ERR"},
        {"@STRING(1.005,2)", "\"1.01\""},
        {"@STRING(1,16)", "ERR"},
        {"@STRING(2.5,0)", "\"3\""},
        {"@STRING(-2.5,0)", "\"-3\""},
        {"@STRING(1E+50,2)", "\"****************************************\""},
        {"@STRING(1234567,1)", "\"1234567.0\""},
        {"@STRING(\"x\",1)", "\"0.0\""},
        {"@CHAR(256)", "ERR"},
        {"@CHAR(0)", "ERR"},
        {"@CHAR(65)", "\"A\""},
        {"@LENGTH(5)", "ERR"},
        {"@LENGTH(\"abc\")", "3"},
        {"@REPLACE(\"abc\",5,1,\"x\")", "\"abcx\""},
        {"@REPLACE(\"abcdef\",2,10,\"x\")", "\"abx\""},
        {"@REPLACE(\"abc\",0,1,5)", "ERR"},
        {"@CODE(\"A\")", "65"},
        {"@CODE(\"\")", "ERR"},
        {"@CLEAN(\"a\"&@CHAR(1)&@CHAR(2)&\"b\")", "\"ab\""},
        {"@TRIM(\"  a   b \")", "\"a b\""},
        {"@PROPER(\"hELLO wORLD\")", "\"Hello World\""},
        {"@UPPER(\"abc\")", "\"ABC\""},
        {"@LOWER(\"ABC\")", "\"abc\""},
        {"@LEFT(\"abc\",2)", "\"ab\""},
        {"@RIGHT(\"abc\",2)", "\"bc\""},
        {"@RIGHT(\"abc\",-1)", "ERR"},
        {"@REPEAT(\"ab\",3)", "\"ababab\""},
        {"@LENGTH(@REPEAT(\"abc\",1000))", "240"},
        {"@EXACT(\"a\",\"A\")", "0"},
        {"@EXACT(\"a\",\"a\")", "1"},
        {"@VALUE(\"1 1/2\")", "1.5"},
        {"@VALUE(\"12%\")", "0.12"},
        {"@VALUE(\"abc\")", "ERR"},
        {"@VALUE(5)", "ERR"},
        {"@UPPER(@NA)", "NA"},
        {"@LEFT(@NA,@ERR)", "ERR"},
    };
    EXPECT_FORMULAS(cases);
}

// All three settings change together: once the comma is the decimal point it can't separate
// arguments as well, so the semicolon does that. The formula then has two arguments, 1234.5 and 2,
// and the result uses the comma but gets no thousands separator.
TEST_F(Functions, StringUsesTheDecimalPoint) {
    host.settings().decimalPoint = ',';
    host.settings().thousandsSeparator = '.';
    host.settings().argumentSeparator = ';';
    EXPECT_EQ(calc("@STRING(1234,5;2)"), "\"1234,50\"");
}

// Arguments are truncated before use, so @DATE(95.9,1.5,1.2) is 1 January of year 95, serial
// 34700. The fixture's clock stands at noon on 15 June of that year: @NOW is 34865.5, and 15-jun
// without a year resolves to 34865. An argument such as 3E+10 doesn't fit 32 bits and has to end
// as ERR.
TEST_F(Functions, DateAndTimeEdges) {
    const FormulaCase cases[] = {
        {"@DATE(0,2,29)", "60"},
        {"@DATE(0,3,1)", "61"},
        {"@DATE(1,2,29)", "ERR"},
        {"@DATE(199,12,31)", "73050"},
        {"@DATE(200,1,1)", "ERR"},
        {"@DATE(95.9,1.5,1.2)", "34700"},
        {"@DATE(3E+10,1,1)", "ERR"},
        {"@YEAR(73050)", "199"},
        {"@DAY(73051)", "ERR"},
        {"@MONTH(60)", "2"},
        {"@DAY(-1)", "ERR"},
        {"@TIME(24,0,0)", "ERR"},
        {"@TIME(12,0,0)", "0.5"},
        {"@HOUR(0.75)", "18"},
        {"@MINUTE(@TIME(1,2,3))", "2"},
        {"@SECOND(@TIME(1,2,3))", "3"},
        {"@HOUR(@NA)", "NA"},
        {"@DATEVALUE(\"1-jan-90\")", "32874"},
        {"@DATEVALUE(\"15-jun\")", "34865"},
        {"@DATEVALUE(5)", "ERR"},
        {"@TIMEVALUE(\"12:30 PM\")", "0.520833333333333"},
        {"@TIMEVALUE(\"12:30 AM\")", "0.0208333333333333"},
        {"@TIMEVALUE(\"7\")", "ERR"},
        {"@NOW", "34865.5"},
    };
    EXPECT_FORMULAS(cases);
    // The table compares displayed text of 15 digits; this compares the double itself, where the
    // last digits count.
    EXPECT_EQ(value("@TIMEVALUE(\"12:30 PM\")"), 0.5208333333333334);
    // Changed between calculations on the same host, so the date order has to be looked up when
    // the formula runs.
    host.settings().dateOrder = 2;
    EXPECT_EQ(calc("@DATEVALUE(\"31/12/99\")"), "36525");
    // 18.30 is half past six in the evening with the point as separator: 18.5 / 24 = 0.770833.
    host.settings().timeStyle = 2;
    EXPECT_EQ(calc("@TIMEVALUE(\"18.30\")"), "0.770833333333333");
}

// A zero rate would divide by zero in the annuity formula, so @PMT falls back to 1000 / 10. With
// 10000 periods 1.1^10000 is too large for a double, and the payment becomes the interest alone,
// 1000 * 0.1. @DDB stops at the salvage value: after four years 129.6 is left, so year five may
// take only 29.6 and not 51.84.
TEST_F(Functions, FinancialEdges) {
    const FormulaCase cases[] = {
        {"@PMT(1000,0,10)", "100"},     {"@PMT(1000,0.1,10000)", "100"},
        {"@PV(100,0,10)", "ERR"},       {"@SYD(1000,100,5,6)", "ERR"},
        {"@SYD(1000,100,5,1)", "300"},  {"@DDB(1000,100,5,1)", "400"},
        {"@DDB(1000,100,5,5)", "29.6"}, {"@SLN(1000,100,0)", "ERR"},
        {"@PMT(\"a\",0.1,10)", "0"},    {"@PMT(@NA,0.1,10)", "NA"},
        {"@RATE(121,100,2)", "0.1"},    {"@CTERM(0.1,121,100)", "2"},
        {"@TERM(100,0.1,210)", "2"},    {"@FV(100,0.1,2)", "210"},
    };
    EXPECT_FORMULAS(cases);
}

// Each cell of the range is one period. The label in A2 counts as 0 but still uses up period two,
// so the sum is 110/1.1 + 0 + 133.1/1.331 = 200; skipping it would discount A3 too little.
TEST_F(Functions, NpvAndIrrOverRanges) {
    number("A1", 110);
    label("A2", "x");
    number("A3", 133.1);
    EXPECT_EQ(calc("@NPV(0.1,A1..A3)"), "200");
    EXPECT_EQ(calc("@NPV(@NA,A1..A3)"), "NA");
    // A rate of -1 makes the discount factor zero, so the first division already fails.
    EXPECT_EQ(calc("@NPV(-1,A1..A3)"), "ERR");
    // Replacing the label by NA spoils the total, since error cells are passed on while labels are
    // not.
    na("A2");
    EXPECT_EQ(calc("@NPV(0.1,A1..A3)"), "NA");

    whole("B1", -100);
    whole("B2", 110);
    EXPECT_EQ(calc("@IRR(0.1,B1..B2)"), "0.1");
    // The same flows with opposite signs have the same rate: 100 - 110/1.1 = 0.
    whole("C1", 100);
    whole("C2", -110);
    EXPECT_EQ(calc("@IRR(0.1,C1..C2)"), "0.1");
    // A single flow has no rate that brings it to zero.
    EXPECT_EQ(calc("@IRR(0.1,B1)"), "ERR");
    EXPECT_EQ(calc("@IRR(0.1,D1..D2)"), "ERR");  // a blank first cell
    label("E1", "label");
    whole("E2", 110);
    EXPECT_EQ(calc("@IRR(0.1,E1..E2)"), "ERR");
    EXPECT_EQ(calc("@IRR(@ERR,B1..B2)"), "ERR");
    // Whole columns: blanks keep their period but cost nothing.
    EXPECT_EQ(calc("@NPV(0.1,B1..B8000)"), calc("-100/1.1+110/1.21"));
}

// Labels count as entries with value 0, blank cells are left out. Three numbers and two labels in
// A1..A10 make a count of 5, and a label next to 4 averages (0 + 4) / 2 = 2.
TEST_F(Functions, ListStatisticsWithLabels) {
    number("A1", 1);
    number("A2", 2);
    number("A3", 3);
    label("A4", "a");
    label("A5", "b");
    EXPECT_EQ(calc("@COUNT(A1..A10)"), "5");
    label("B1", "x");
    whole("B2", 4);
    EXPECT_EQ(calc("@AVG(B1..B2)"), "2");
}

// A numeric lookup takes the last key not above the value, so 15 finds 10 and 99 finds 30, while 5
// lies below the first key and is ERR. Text keys must match exactly, case included; with offset 0
// the result is the position, here 1 for b. Offsets count from 0 and must stay inside the range.
// @INDEX takes column before row, so (1,2) in A1..B3 is B3.
TEST_F(Functions, LookupsAndIndex) {
    whole("A1", 10);
    whole("A2", 20);
    whole("A3", 30);
    label("B1", "ten");
    label("B2", "twenty");
    label("B3", "thirty");
    label("D1", "a");
    label("D2", "b");
    label("D3", "c");
    const FormulaCase cases[] = {
        {"@VLOOKUP(15,A1..B3,1)", "\"ten\""},
        {"@VLOOKUP(5,A1..B3,1)", "ERR"},
        {"@VLOOKUP(99,A1..B3,1)", "\"thirty\""},
        {"@VLOOKUP(20,A1..B3,2)", "ERR"},
        {"@VLOOKUP(20,A1..B3,-1)", "ERR"},
        {"@VLOOKUP(\"b\",D1..D3,0)", "1"},
        {"@VLOOKUP(\"B\",D1..D3,0)", "ERR"},
        {"@VLOOKUP(@NA,D1..D3,0)", "NA"},
        {"@HLOOKUP(20,A1..A3,0)", "10"},
        {"@INDEX(A1..B3,1,2)", "\"thirty\""},
        {"@INDEX(A1..B3,2,0)", "ERR"},
        {"@INDEX(A1..B3,0,-1)", "ERR"},
        {"@INDEX(A1..C3,2,0)", "0"},
        {"@COLS(A1..C3)", "3"},
        {"@ROWS(A1..C3)", "3"},
        {"@S(B1)", "\"ten\""},
        {"@S(A1)", "\"\""},
        {"@N(A1)", "10"},
        {"@N(B1)", "0"},
        {"@N(Z99)", "0"},
    };
    EXPECT_FORMULAS(cases);
}

// A cell without a record, such as Z9, still answers as blank and protected. A range argument
// stands for its first cell, which is why B2..C5 reports $B$2. The attribute name must be a known
// text; anything else in the table is ERR.
TEST_F(Functions, CellAttributes) {
    whole("A1", 10);
    label("B2", "text");
    // This label is itself an address: @@(C3) reads it and goes on to D4 for 2.5. A1 holds a
    // number, so @@(A1) has nothing to follow.
    label("C3", "D4");
    number("D4", 2.5);
    host.setDefaultWidth(12);
    host.setDataFileName("c:\\data\\sales.wk");
    // Column and row both count from 1, so this is B2, the cell @CELLPOINTER reports on.
    host.setCellPointer({2, 2});
    const FormulaCase cases[] = {
        {"@CELL(\"type\",A1)", "\"v\""},
        {"@CELL(\"type\",B2)", "\"l\""},
        {"@CELL(\"type\",Z9)", "\"b\""},
        {"@CELL(\"protect\",Z9)", "1"},
        {"@CELL(\"protect\",A1)", "0"},
        {"@CELL(\"prefix\",B2)", "\"'\""},
        {"@CELL(\"prefix\",A1)", "\"\""},
        {"@CELL(\"address\",B2..C5)", "\"$B$2\""},
        {"@CELL(\"row\",B7)", "7"},
        {"@CELL(\"col\",AA7)", "27"},
        {"@CELL(\"contents\",A1)", "10"},
        {"@CELL(\"width\",A1)", "12"},
        {"@CELL(\"filename\",A1)", "\"C:\\DATA\\SALES.WK\""},
        {"@CELL(\"colour\",A1)", "ERR"},
        {"@CELL(5,A1)", "ERR"},
        {"@CELLPOINTER(\"contents\")", "\"text\""},
        {"@CELLPOINTER(\"address\")", "\"$B$2\""},
        {"@@(C3)", "2.5"},
        {"@@(A1)", "ERR"},
    };
    EXPECT_FORMULAS(cases);
}

// Conditions within one criteria row must all hold, and separate rows are alternatives. The first
// row of the input holds the field names, and a field is picked by its offset from 0, so 1 is AGE.
// Later steps overwrite criteria cells and rely on what earlier ones left, so the order of the
// checks matters.
TEST_F(Functions, DatabaseStatistics) {
    // Input A1..C6: NAME, AGE, CITY; criteria E1..F3.
    label("A1", "NAME");
    label("B1", "AGE");
    label("C1", "CITY");
    const char* names[] = {"smith", "jones", "smythe", "brown", "stone"};
    const int ages[] = {30, 40, 50, 60, 70};
    const char* cities[] = {"Oslo", "Bergen", "Oslo", "Oslo", "Turku"};
    // Records start in row 2, below the field names, hence i + 2.
    for (int i = 0; i < 5; ++i) {
        label("A" + std::to_string(i + 2), names[i]);
        whole("B" + std::to_string(i + 2), ages[i]);
        label("C" + std::to_string(i + 2), cities[i]);
    }
    // Lower case on purpose against CITY and NAME in the input: field names match without regard
    // to case.
    label("E1", "city");
    label("F1", "name");
    EXPECT_EQ(calc("@DCOUNT(A1..C6,1,E1..F3)"), "5");  // no criteria: every record
    label("E2", "oslo");
    // Oslo has smith, smythe and brown: 30 + 50 + 60 = 140. The range ends at row 2, because a
    // blank criteria row would let every record through.
    EXPECT_EQ(calc("@DSUM(A1..C6,1,E1..F2)"), "140");
    label("F2", "sm*");
    // smith and smythe satisfy both conditions, 30 + 50 = 80; brown is in Oslo but fails the name
    // pattern.
    EXPECT_EQ(calc("@DSUM(A1..C6,1,E1..F2)"), "80");  // both in one row
    label("E3", "turku");
    EXPECT_EQ(calc("@DSUM(A1..C6,1,E1..F3)"), "150");  // or the row below
    label("F2", "~sm*");
    // The tilde negates the pattern, which leaves brown as the one Oslo record. E3 still holds
    // turku, but this range stops above it.
    EXPECT_EQ(calc("@DSUM(A1..C6,1,E1..F2)"), "60");
    label("F2", "sm?th");
    EXPECT_EQ(calc("@DAVG(A1..C6,1,E1..F2)"), "30");
    EXPECT_EQ(calc("@DMAX(A1..C6,1,E1..F3)"), "70");
    EXPECT_EQ(calc("@DMIN(A1..C6,1,E1..F3)"), "30");
    EXPECT_EQ(calc("@DCOUNT(A1..C6,0,E1..F3)"), "2");
    // The rows now select smith at 30 and stone at 70. The mean is 50 and the population variance
    // (400 + 400) / 2 = 400; dividing by one less than the count would give 800.
    EXPECT_EQ(calc("@DVAR(A1..C6,1,E1..F3)"), "400");
    EXPECT_EQ(calc("@DSTD(A1..C6,1,E1..F3)"), "20");
    // The input has three columns, so offset 3 is the first one outside.
    EXPECT_EQ(calc("@DSUM(A1..C6,3,E1..F3)"), "ERR");
    EXPECT_EQ(calc("@DSUM(A1..C6,-1,E1..F3)"), "ERR");
    EXPECT_EQ(calc("@DSUM(A1..C6,@NA,E1..F3)"), "NA");
    // A number criterion tests for equality.
    label("G1", "age");
    whole("G2", 40);
    EXPECT_EQ(calc("@DCOUNT(A1..C6,0,G1..G2)"), "1");
    // A label under a numeric field that reads as a number.
    label("G2", "50");
    // The criterion is text but the field is numeric, so it is read as the number 50 and selects
    // smythe alone.
    EXPECT_EQ(calc("@DSUM(A1..C6,1,G1..G2)"), "50");
    // An unknown field name under a criterion does not compile.
    label("H1", "weight");
    whole("H2", 1);
    EXPECT_EQ(calc("@DSUM(A1..C6,1,H1..H2)"), "ERR");
    // All five ages count: 250 / 5 = 50.
    EXPECT_EQ(calc("@DAVG(A1..C6,1,I1..I2)"), "50");  // a blank criteria range: every record
}

}  // namespace
}  // namespace tarvo
