/*
 * Compiles short formula texts and compares the listing of the resulting postfix code, or the
 * zero-based position of the error, with a literal string. The fixture joins live format settings,
 * a small table of range names and one code buffer into the context that parseFormula and
 * parseCriterion read. Each parse writes to that same buffer, so a check on its bytes or length
 * has to follow the compile it belongs to. Tables of texts cover operators, constants, references,
 * functions and errors. The later tests step up to the parser's limits from both sides, and the
 * last one feeds it random text.
 */
#include "formula/parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "support/recording_reporter.h"

namespace tarvo {
namespace {

// A worksheet of 256 columns and 8192 rows with a few range names, read
// with the runtime's own context over the format settings.
struct FixtureContext {
    // Declared ahead of context because members are built in declaration order and context is
    // constructed from it. Tests change it afterwards and expect the next parse to follow.
    FormatSettings settings;
    // Corners are {column, row} counted from 1, so {3, 1} is C1 and DATA is A2..B9. Keys are upper
    // case and the lookup is exact, so a text such as "+total*2" resolves only if the parser folds
    // the case before it asks. "TAX RATE" holds a blank and "1ST" starts with a digit, to try the
    // edges of what reads as a name.
    std::map<std::string, CellRange> names = {
        {"TOTAL", {{3, 1}, {3, 1}}},
        {"DATA", {{1, 2}, {2, 9}}},
        {"TAX RATE", {{5, 5}, {5, 5}}},
        {"1ST", {{1, 1}, {1, 1}}},
    };
    // The lookup captures this, so a copied or moved FixtureContext would still search the names
    // of the old object. Keep it in place for as long as the context is used.
    SettingsFormulaContext context{settings, ReferenceLimits{256, 8192, false},
                                   [this](std::string_view name, CellRange* range) {
                                       auto it = names.find(std::string(name));
                                       // An unknown name leaves *range untouched; the false result
                                       // alone carries the answer.
                                       if (it == names.end()) return false;
                                       *range = it->second;
                                       return true;
                                   }};
};

// GoogleTest builds a new fixture for each test, so changed settings or reference limits don't
// leak into the next one.
class ParserTest : public ::testing::Test {
  public:
    FixtureContext fixture;
    // Refers into fixture, so it must stay declared after it.
    FormulaContext& context = fixture.context;
    FormulaBuffer buffer;

    // The listing of the compiled code, or "error N".
    std::string compile(std::string_view text, const ParseOptions& options = {}) {
        ParseResult r = parseFormula(text, context, buffer, options);
        if (!r.ok) return "error " + std::to_string(r.errorPosition);
        // Walking the code instruction by instruction must end exactly at the stored length. This
        // catches a wrong operand size that the listing might not show. The check isn't fatal, so
        // the listing is still returned and compared.
        EXPECT_EQ(codeLength(buffer.code()), buffer.length) << text;
        return codeListing(buffer.code());
    }
};

struct Case {
    const char* text;
    const char* code;
};

// The checks are not fatal, so one wrong row doesn't hide the rest. A failure is reported at this
// shared line, and the printed text is what identifies the row.
void expectAll(ParserTest& t, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(t.compile(c.text), c.code) << c.text;
}

// Operators of equal rank group to the left: 2^3^2 is (2^3)^2. Unary minus binds tighter than "^",
// so -2^2 negates first and gives 4, but looser than "&", so -A1&B1 negates the joined text. Unary
// plus emits nothing, and an empty text compiles to INT 0.
TEST_F(ParserTest, Precedence) {
    expectAll(*this, {
                         {"2*3^2-1", "INT 3 INT 2 SPILL ^ INT 2 * INT 1 - END"},
                         {"1+2*3-4", "INT 2 INT 3 * INT 1 + INT 4 - END"},
                         {"2^3^2", "INT 2 INT 3 SPILL ^ INT 2 SPILL ^ END"},
                         {"-2^2", "INT 2 NEG INT 2 SPILL ^ END"},
                         {"2^-2", "INT 2 INT 2 NEG SPILL ^ END"},
                         {"+A1>B1*C1#and#D1", "CELL B1 CELL C1 * CELL A1 < CELL D1 #AND# END"},
                         {"1-2-3", "INT 1 INT 2 - INT 3 - END"},
                         {"8/4/2", "INT 8 INT 4 / INT 2 / END"},
                         {"#NOT#A1=1#OR#B1", "CELL A1 INT 1 = #NOT# CELL B1 #OR# END"},
                         {"#not#1#and#0", "INT 1 #NOT# INT 0 #AND# END"},
                         {"\"a\"&\"b\"=\"ab\"", "STR \"a\" STR \"b\" & STR \"ab\" = END"},
                         {"-A1&B1", "CELL A1 CELL B1 & NEG END"},
                         {"1<>2", "INT 1 INT 2 <> END"},
                         {"1<=2#OR#1>=2", "INT 1 INT 2 <= INT 1 INT 2 >= #OR# END"},
                         {"+-+-1", "INT 1 NEG NEG END"},
                         {"(1+2)*3", "INT 1 INT 2 + INT 3 * END"},
                         {"((((7))))", "INT 7 END"},
                         {"", "INT 0 END"},
                     });
}

// When the right operand needs more stack than the left, it is computed first so that fewer values
// wait. The operator must then make up for the swap: 1-(2+3) leaves 5 below 1, and SUB.REV still
// gives 1 - 5 = -4. Comparisons are mirrored instead, 1<(2*3) becoming 6 > 1, while +, *, = and
// #AND# need no change.
TEST_F(ParserTest, DeeperRightOperandGoesFirst) {
    expectAll(*this, {
                         {"1-(2+3)", "INT 2 INT 3 + INT 1 SUB.REV END"},
                         {"1/(2+3)", "INT 2 INT 3 + INT 1 DIV.REV END"},
                         {"2^(1+1)", "INT 1 INT 1 + INT 2 SPILL POW.REV END"},
                         {"1+(2*3)", "INT 2 INT 3 * INT 1 + END"},
                         {"1<(2*3)", "INT 2 INT 3 * INT 1 > END"},
                         {"1>(2*3)", "INT 2 INT 3 * INT 1 < END"},
                         {"1<=(2*3)", "INT 2 INT 3 * INT 1 >= END"},
                         {"1>=(2*3)", "INT 2 INT 3 * INT 1 <= END"},
                         {"1=(2*3)", "INT 2 INT 3 * INT 1 = END"},
                         {"1#AND#(2*3)", "INT 2 INT 3 * INT 1 #AND# END"},
                         // "&" keeps its order whatever the depths.
                         {"\"a\"&(\"b\"&\"c\")", "STR \"a\" STR \"b\" STR \"c\" & & END"},
                         // Equal depths keep the written order.
                         {"(1+2)-(3+4)", "INT 1 INT 2 + INT 3 INT 4 + - END"},
                     });
}

// The smallest type that holds the value is chosen, whatever the spelling: 2e+2 is INT 200, 32768
// needs LONG and 2147483648 needs REAL#. A percent sign is folded into the constant, and a doubled
// quote inside a text stands for one quote.
TEST_F(ParserTest, Constants) {
    expectAll(*this, {
                         {"32767", "INT 32767 END"},
                         {"32768", "LONG 32768 END"},
                         {"2147483647", "LONG 2147483647 END"},
                         {"2147483648", "REAL# 2147483648 END"},
                         {"1.5", "REAL# 1.5 END"},
                         {"1.5E-3", "REAL# 0.0015 END"},
                         {"2e+2", "INT 200 END"},
                         {"1D2", "INT 100 END"},
                         {".5", "REAL# 0.5 END"},
                         {"-32768", "LONG 32768 NEG END"},  // the sign is an operator
                         {"12%", "REAL# 0.12 END"},
                         // The blank is part of the token, and the number conversion allows it.
                         {"1 +2", "INT 1 INT 2 + END"},
                         {"\"\"", "STR \"\" END"},
                         {"\"say \"\"hi\"\"\"", "STR \"say \"hi\"\" END"},
                         {"\"a+b (c)\"", "STR \"a+b (c)\" END"},
                     });
}

// The same reference compiles by what its place needs: where a single value is wanted, a range
// gives its upper left cell, while @SUM takes it whole. One, two or three dots join the corners,
// and reversed corners are put in order. IV is column 9 * 26 + 22 = 256, so IV8192 is the last
// cell of this worksheet.
TEST_F(ParserTest, References) {
    expectAll(*this, {
                         {"+A1", "CELL A1 END"},
                         {"+$A$1..$B$2", "CELL A1 END"},
                         {"@SUM($A$1..$B$2)", "LIST.START RANGE A1..B2 ACC.RANGE.SUM @SUM END"},
                         {"@SUM(A1.B2)", "LIST.START RANGE A1..B2 ACC.RANGE.SUM @SUM END"},
                         {"@SUM(a1...b2)", "LIST.START RANGE A1..B2 ACC.RANGE.SUM @SUM END"},
                         {"@SUM(B2..A1)", "LIST.START RANGE A1..B2 ACC.RANGE.SUM @SUM END"},
                         {"+IV8192", "CELL IV8192 END"},
                         {"+total*2", "CELL C1 INT 2 * END"},
                         {"@SUM(data)", "LIST.START RANGE A2..B9 ACC.RANGE.SUM @SUM END"},
                         {"+TAX RATE*2", "CELL E5 INT 2 * END"},
                         {"1ST+1", "CELL A1 INT 1 + END"},  // not a number, but a name
                     });
}

// Arguments are compiled in written order, with SPILL at the places a function requires: before
// each argument of @IF, but after the argument of @SIN and @ISERR. Both "," and ";" separate
// arguments under the default settings.
TEST_F(ParserTest, Functions) {
    expectAll(*this,
              {
                  {"@PI", "@PI END"},
                  {"@pi*2", "@PI INT 2 * END"},
                  {"@ABS(-1)", "INT 1 NEG @ABS END"},
                  {"@SIN(A1)", "CELL A1 SPILL @SIN END"},
                  {"@ROUND(A1,2)", "CELL A1 INT 2 @ROUND END"},
                  {"@ROUND(A1;2)", "CELL A1 INT 2 @ROUND END"},
                  {"@IF(A1,1,2)", "SPILL CELL A1 SPILL INT 1 SPILL INT 2 @IF END"},
                  {"@IF(A1,@PI,0)", "SPILL CELL A1 SPILL @PI SPILL INT 0 @IF END"},
                  {"@REPLACE(\"abc\",1,1,\"x\")", "STR \"abc\" INT 1 INT 1 STR \"x\" @REPLACE END"},
                  {"@DDB(1000,100,5,1)", "INT 1000 INT 100 INT 5 INT 1 @DDB END"},
                  {"@LENGTH(A1)+1", "CELL A1 @LENGTH INT 1 + END"},
                  {"@@(A1)", "CELL A1 @@ END"},
                  {"@@(A1)*2", "CELL A1 @@ INT 2 * END"},
                  {"@ISERR((-8)^(1/3))", "INT 1 INT 3 / INT 8 NEG SPILL POW.REV SPILL @ISERR END"},
              });
}

// Each argument is added to the running list as soon as it is compiled. A plain reference, even in
// parentheses, is taken as a range (A1 becomes A1..A1), but A1+1 is a value. @AVG shares the SUM
// steps and @STD the VAR steps, so only the closing function tells them apart. A nested @SUM opens
// its own list while the outer one is still open.
TEST_F(ParserTest, ListFunctions) {
    expectAll(
        *this,
        {
            {"@sum(A1..B3,5)",
             "LIST.START RANGE A1..B3 ACC.RANGE.SUM INT 5 ACC.VALUE.SUM @SUM END"},
            {"@AVG(A1,2)", "LIST.START RANGE A1..A1 ACC.RANGE.SUM INT 2 ACC.VALUE.SUM @AVG END"},
            {"@COUNT(A1..A3,A1+1)",
             "LIST.START RANGE A1..A3 ACC.RANGE.COUNT CELL A1 INT 1 + ACC.VALUE.COUNT @COUNT END"},
            {"@MAX(A1..A3,1)",
             "LIST.START.MAX RANGE A1..A3 ACC.RANGE.MAX INT 1 ACC.VALUE.MAX @MAX END"},
            {"@MIN(A1..A3,1)",
             "LIST.START.MIN RANGE A1..A3 ACC.RANGE.MIN INT 1 ACC.VALUE.MIN @MIN END"},
            {"@VAR(1,A1)", "LIST.START INT 1 ACC.VALUE.VAR RANGE A1..A1 ACC.RANGE.VAR @VAR END"},
            {"@STD(1)", "LIST.START INT 1 ACC.VALUE.VAR @STD END"},
            {"@SUM(@@(A1))", "LIST.START CELL A1 RANGE.INDIRECT ACC.RANGE.SUM @SUM END"},
            {"@SUM((A1))", "LIST.START RANGE A1..A1 ACC.RANGE.SUM @SUM END"},
            {"@SUM(1,@SUM(2,3))",
             "LIST.START INT 1 ACC.VALUE.SUM LIST.START INT 2 ACC.VALUE.SUM INT 3 ACC.VALUE.SUM "
             "@SUM ACC.VALUE.SUM @SUM END"},
        });
}

// Range operands come after the plain values wherever they were written: @INDEX(A1..C5,1,2) puts 1
// and 2 first. The database functions mark their two ranges as INPUT and CRITERIA, and @@ in a
// range position turns into the matching INDIRECT form. 0.1 is listed with 17 digits, hence
// 0.10000000000000001.
TEST_F(ParserTest, RangeArguments) {
    expectAll(*this, {
                         {"@VLOOKUP(15,A1..B3,1)", "INT 15 INT 1 RANGE A1..B3 @VLOOKUP END"},
                         {"@HLOOKUP(\"x\",DATA,2)", "STR \"x\" INT 2 RANGE A2..B9 @HLOOKUP END"},
                         {"@NPV(0.1,A1..A3)", "REAL# 0.10000000000000001 RANGE A1..A3 @NPV END"},
                         {"@IRR(0.1,A1..A3)", "REAL# 0.10000000000000001 RANGE A1..A3 @IRR END"},
                         {"@CELL(\"width\",B2)", "STR \"width\" RANGE B2..B2 @CELL END"},
                         {"@INDEX(A1..C5,1,2)", "INT 1 INT 2 RANGE A1..C5 @INDEX END"},
                         {"@COLS(A1..C5)", "RANGE A1..C5 @COLS END"},
                         {"@ROWS(data)", "RANGE A2..B9 @ROWS END"},
                         {"@S(A1)", "RANGE A1..A1 @S END"},
                         {"@N(A1)", "RANGE A1..A1 @N END"},
                         {"@DSUM(A1..C9,2,E1..E2)",
                          "INT 2 INPUT.RANGE A1..C9 CRITERIA.RANGE E1..E2 @DSUM END"},
                         {"@DCOUNT(@@(A1),0,@@(B1))",
                          "INT 0 CELL A1 INPUT.INDIRECT CELL B1 CRITERIA.INDIRECT @DCOUNT END"},
                         {"@COLS(@@(\"A1..B2\"))", "STR \"A1..B2\" RANGE.INDIRECT @COLS END"},
                         {"@INDEX(@@(A1),0,0)", "INT 0 INT 0 CELL A1 RANGE.INDIRECT @INDEX END"},
                     });
}

TEST_F(ParserTest, ChooseLayout) {
    // Choices of 4 bytes each: offsets 0, 8, 16, area 20; each jump reaches
    // the end of the area.
    EXPECT_EQ(compile("@CHOOSE(A1,10,20,30)"),
              "CELL A1 @CHOOSE 3 [0 8 16 20] INT 10 JUMP 12 INT 20 JUMP 4 INT 30 END");
    // The last choice needs no jump because it already ends at the end of the area. The final
    // table entry is the area size, here 2 + 2 + 1 = 5 bytes for the text.
    EXPECT_EQ(compile("@CHOOSE(1,\"a\")"), "INT 1 @CHOOSE 1 [0 5] STR \"a\" END");
    // Choice lengths 2, 10 and 12: offsets 0, 6, 20, area 32.
    EXPECT_EQ(compile("@CHOOSE(0,@PI,1+2,A1+B1)"),
              "INT 0 @CHOOSE 3 [0 6 20 32] @PI JUMP 26 INT 1 INT 2 + JUMP 12 CELL A1 CELL B1 + "
              "END");
    // The inner table counts from its own area. The first outer choice is INT 1 (4 bytes), the
    // inner head and table (10) and the inner area (12), 26 in all; its jump adds 4, so the second
    // choice starts at 30.
    EXPECT_EQ(compile("@CHOOSE(0,@CHOOSE(1,2,3),4)"),
              "INT 0 @CHOOSE 2 [0 30 34] INT 1 @CHOOSE 2 [0 8 12] INT 2 JUMP 4 INT 3 JUMP 4 INT 4 "
              "END");
}

// The listing is asserted first because the pointer steps below hold only for exactly this layout.
TEST_F(ParserTest, ChooseDistancesFollowTheLayout) {
    // Byte-level check: offsets, area size and the jump distances.
    ASSERT_EQ(compile("@CHOOSE(1,@PI,A1+B1,\"abcde\")"),
              "INT 1 @CHOOSE 3 [0 6 22 31] @PI JUMP 25 CELL A1 CELL B1 + JUMP 9 STR \"abcde\" END");
    // Choice lengths 2, 12 and 9: offset(k+1) = offset(k) + length(k) + 4, and
    // each distance reaches from the end of its word to the end of the area.
    const uint8_t* area = buffer.bytes.data() + 4 + 2 + 2 + 8;
    // The 16 bytes skipped are INT 1 (4), @CHOOSE with its count (4) and four table words (8). The
    // first choice, @PI, takes 2 bytes, so its jump starts at area + 2.
    EXPECT_EQ(readWord(area + 2), op::kJumpForward);
    EXPECT_EQ(2 + 4 + readWord(area + 4), 31);
    // The second choice starts at offset 6 and A1+B1 takes 5 + 5 + 2 = 12 bytes.
    const uint8_t* second = area + 6 + 12;
    EXPECT_EQ(readWord(second), op::kJumpForward);
    // This jump ends at 18 + 4 = 22, where the third choice starts, and 22 + 9 = 31.
    EXPECT_EQ(22 + readWord(second + 2), 31);
    EXPECT_EQ(readWord(area + 31), op::kEnd);
}

// A missing operand or parenthesis is reported where it was expected, which may be the end of the
// text: "1+" gives 2. A bad token is reported at its start, such as the opening quote of an
// unclosed text. A wrong argument count shows at the character that settles it: the ")" at 9 in
// @ROUND(A1), the second comma at 11 in @ROUND(A1,2,3).
TEST_F(ParserTest, SyntaxErrorPositions) {
    expectAll(*this, {
                         {"A1 + B1", "error 2"},
                         {"+A1 + B1", "error 3"},
                         {"@PI()", "error 3"},
                         {"@ROUND(A1)", "error 9"},
                         {"@ROUND(A1,2,3)", "error 11"},
                         {"@COLS(5)", "error 7"},
                         {"@S(1+1)", "error 6"},
                         {"@SUM A1", "error 0"},
                         {"@SUM", "error 4"},
                         {"@NOSUCH(1)", "error 0"},
                         {"@APP(1)", "error 0"},
                         {"1+@", "error 2"},
                         {"1,000", "error 1"},
                         {"()", "error 1"},
                         {"(1", "error 2"},
                         {"1)", "error 1"},
                         {"1+", "error 2"},
                         {" 1", "error 0"},
                         {"*2", "error 0"},
                         {"1**2", "error 2"},
                         {"1=<2", "error 2"},
                         {"#NOT", "error 0"},
                         {"1#AN#2", "error 1"},
                         {"1#NOT#2", "error 1"},
                         {"\"abc", "error 0"},
                         {"1+\"abc\"\"", "error 2"},
                         {"1\"a\"", "error 1"},
                         {"+A0", "error 1"},
                         {"+IW1", "error 1"},
                         {"+A8193", "error 1"},
                         {"+A32768", "error 1"},
                         {"+NOSUCHNAME", "error 1"},
                         {"+A1..", "error 1"},
                         {"+A1_B", "error 1"},  // a name, unknown: the error is at its start
                         {"@SUM()", "error 5"},
                         {"@SUM(1,)", "error 7"},
                         {"@SUM(,1)", "error 5"},
                         {"@CHOOSE(1)", "error 9"},
                         {"@SUM((1,2))", "error 7"},
                         {"(1,2)", "error 2"},
                         {"@IF(1,2)", "error 7"},
                         {"@ABS(1", "error 6"},
                         {"1.2.3", "error 0"},
                         {"-", "error 1"},
                         {"+", "error 1"},
                     });
}

// What a failed parse says, in a worksheet of 4 columns and 20 rows.
TEST_F(ParserTest, ErrorsSayWhatKindTheyAre) {
    // With only A..D and 1..20 valid, addresses such as E1 that the usual fixture accepts now fall
    // outside, and the message must quote these smaller limits.
    fixture.context.setReferenceLimits(ReferenceLimits{4, 20, false});
    const struct {
        std::string text;
        int position;
        const char* said;
    } cases[] = {
        {"+Z99", 1, "Z99 is not a cell of the worksheet (A1..D20)"},
        {"+E1", 1, "E1 is not a cell of the worksheet (A1..D20)"},
        {"+$iw$1", 1, "$IW$1 is not a cell of the worksheet (A1..D20)"},
        {"+A0", 1, "A0 is not a cell of the worksheet (A1..D20)"},
        {"1+A8193", 2, "A8193 is not a cell of the worksheet (A1..D20)"},
        {"@SUM(A1..E2)", 5, "A1..E2 is not a cell of the worksheet (A1..D20)"},
        {"@SUMM(A1)", 0, "unknown function @SUMM"},
        {"1+@today", 2, "unknown function @TODAY"},
        {"@APP(1)", 0, "unknown function @APP"},
        {"@PMT(1,2)", 8, "@PMT takes 3 arguments"},
        {"@ROUND(A1,2,3)", 11, "@ROUND takes 2 arguments"},
        {"@ABS(1,2)", 6, "@ABS takes 1 argument"},
        {"@PI()", 3, "@PI takes no arguments"},
        {"@CHOOSE(1)", 9, "@CHOOSE takes at least 2 arguments"},
        {"+NOSUCHNAME", 1, "unknown range name NOSUCHNAME"},
        {"@SUM(rates)*2", 5, "unknown range name RATES"},
        {"+ABC1", 1, "unknown range name ABC1"},  // three letters: a name, not an address
        {"+A1..Q", 1, "syntax error"},
        {"+A1#B", 3, "syntax error"},
        {"+SIXTEENCHARSLONG", 1, "syntax error"},
        {"1+", 2, "syntax error"},
        {"(1,2)", 2, "syntax error"},
        {"@", 0, "syntax error"},
        {std::string(101, '(') + "1" + std::string(101, ')'), 100,
         "formula too long or too complex"},
    };
    // A text that parses by mistake ends the test, since there would be no error to describe.
    // Messages quote references and names in upper case, whatever the formula used.
    for (const auto& c : cases) {
        ParseResult r = parseFormula(c.text, context, buffer);
        ASSERT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.errorPosition, c.position) << c.text;
        EXPECT_EQ(describeParseError(r), c.said) << c.text;
    }
}

// The changes build on each other: ";" must already separate arguments before the comma can serve
// as the decimal point.
TEST_F(ParserTest, SeparatorFollowsTheSettings) {
    fixture.settings.argumentSeparator = ';';
    EXPECT_EQ(compile("@ROUND(A1;2)"), "CELL A1 INT 2 @ROUND END");
    EXPECT_EQ(compile("@ROUND(A1,2)"), "error 9");  // "A1,2" is not a reference
    // With the comma no longer separating arguments, it is free to group thousands, so the text
    // that failed at 1 by default is now a number.
    EXPECT_EQ(compile("1,000+1"), "INT 1000 INT 1 + END");
    fixture.settings.decimalPoint = ',';
    fixture.settings.thousandsSeparator = '.';
    EXPECT_EQ(compile("1,5*2"), "REAL# 1.5 INT 2 * END");
    EXPECT_EQ(compile("@ROUND(1,25;1)"), "REAL# 1.25 INT 1 @ROUND END");
}

TEST_F(ParserTest, BadReferenceIsReportedWhenAsked) {
    testing::RecordingReporter reporter;
    ParseOptions options;
    // The options keep only a pointer, so the reporter has to outlive each compile that uses them.
    options.messages = &reporter;
    EXPECT_EQ(compile("+NOSUCH", options), "error 1");
    ASSERT_EQ(reporter.shown.size(), 1u);
    EXPECT_EQ(reporter.shown[0].number, 10);
    EXPECT_EQ(compile("+A1)", options), "error 3");  // not a reference error
    // The count is cumulative: still 1 means that the unmatched ")" added no message.
    EXPECT_EQ(reporter.shown.size(), 1u);
    EXPECT_EQ(compile("+NOSUCH"), "error 1");  // silent without a reporter
    EXPECT_EQ(reporter.shown.size(), 1u);
}

TEST_F(ParserTest, CriterionReferencesInTheBlockAreRowRelative) {
    // Input range A1..C9: criterion formulas refer to the first record (row 2).
    const CellRange block{{1, 1}, {3, 9}};
    // Same result format as compile, but through parseCriterion, which also takes the block that
    // decides between row-relative and plain forms.
    auto criterion = [&](const char* text) {
        ParseResult r = parseCriterion(text, context, block, buffer);
        if (!r.ok) return "error " + std::to_string(r.errorPosition);
        return codeListing(buffer.code());
    };
    EXPECT_EQ(criterion("+B2>100"), "CELL.ROW B2 INT 100 > END");
    // E is column 5, outside A..C, so E1 keeps the plain form next to a row-relative B2.
    EXPECT_EQ(criterion("+B2>E1"), "CELL.ROW B2 CELL E1 > END");
    // A range is row-relative only when it lies wholly in the block: A2..B2 does, while A2..E2
    // reaches past column C.
    EXPECT_EQ(criterion("@SUM(A2..B2)+@SUM(A2..E2)"),
              "LIST.START RANGE.ROW A2..B2 ACC.RANGE.SUM @SUM LIST.START RANGE A2..E2 "
              "ACC.RANGE.SUM @SUM + END");
    // The input and criteria ranges are judged separately, so either one can be row-relative
    // without the other.
    EXPECT_EQ(criterion("@DSUM(A1..C9,1,E1..E2)"),
              "INT 1 INPUT.RANGE.ROW A1..C9 CRITERIA.RANGE E1..E2 @DSUM END");
    EXPECT_EQ(criterion("@DSUM(E1..F9,1,A1..B2)"),
              "INT 1 INPUT.RANGE E1..F9 CRITERIA.RANGE.ROW A1..B2 @DSUM END");
    // Outside a criterion the same text uses the plain forms.
    EXPECT_EQ(compile("+B2>100"), "CELL B2 INT 100 > END");
}

// Open parentheses and pending operators, unary signs included, share one limit of 100 levels. The
// 101st is refused at its own position, 100 in a run that starts at 0.
TEST_F(ParserTest, WorkingLevelsAndOperands) {
    std::string open(100, '(');
    EXPECT_EQ(compile(open + "1" + std::string(100, ')')), "INT 1 END");
    EXPECT_EQ(compile("(" + open + "1" + std::string(101, ')')), "error 100");
    EXPECT_EQ(compile(std::string(100, '-') + "1").substr(0, 5), "INT 1");
    EXPECT_EQ(compile(std::string(101, '-') + "1"), "error 100");
    // An operator and a "(" per level: 50 levels fit; then the next "+" is the
    // 101st open operator.
    std::string levels;
    for (int i = 0; i < 50; ++i) levels += "1+(";
    EXPECT_NE(compile(levels + "1" + std::string(50, ')')).substr(0, 5), "error");
    // Fifty levels of three characters put the "1" at 150 and the refused "+" at 151.
    EXPECT_EQ(compile(levels + "1+(1))" + std::string(50, ')')), "error 151");
}

TEST_F(ParserTest, OperandStackLimit) {
    // @SUM arguments wait on the operand stack until the closing parenthesis.
    auto sum = [](int n) {
        std::string s = "@SUM(1";
        for (int i = 1; i < n; ++i) s += ",1";
        return s + ")";
    };
    // 120 waiting arguments are the most that fit.
    EXPECT_NE(compile(sum(120)).substr(0, 5), "error");
    // The 121st argument starts at 5 + 2 * 120.
    EXPECT_EQ(compile(sum(121)), "error 245");
}

TEST_F(ParserTest, CodeBufferLimit) {
    // Each "+A1" adds 5 bytes of CELL and 2 of "+": 1 + 7n bytes... find the edge.
    auto sum = [](int n) {
        std::string s = "+A1";
        for (int i = 1; i < n; ++i) s += "+A1";
        return s;
    };
    // CELL A1 is 5 bytes, each further "+A1" 7, END 2: 5 + 7 (n - 1) + 2 <= 2000.
    EXPECT_NE(compile(sum(285)).substr(0, 5), "error");
    // This reads the buffer left by the compile just above, so no other compile may come between.
    // The length is 1995; one more term would make 2002 and pass the 2000 limit.
    EXPECT_EQ(buffer.length, 5 + 7 * 284 + 2);
    std::string over = sum(286);
    std::string result = compile(over);
    ASSERT_EQ(result.substr(0, 5), "error");
    // Skips the six characters of "error ". The exact position is left open; it only has to fall
    // within the last six characters, the final two "+A1" terms.
    EXPECT_GE(std::atoi(result.c_str() + 6), int(over.size()) - 6);
    // A long string literal: 2 + 2 + n + 2 bytes.
    EXPECT_NE(compile("\"" + std::string(1994, 'x') + "\"").substr(0, 5), "error");
    // 1994 characters fill the buffer exactly with 2000 bytes including END. One more fails, and
    // the error points to the start of the literal.
    EXPECT_EQ(compile("\"" + std::string(1995, 'x') + "\""), "error 0");
}

TEST_F(ParserTest, ValueStackDepthLimit) {
    // "&" never reorders, so each nested "(" keeps one more text waiting.
    auto nest = [](int n) {
        std::string s;
        for (int i = 1; i < n; ++i) s += "1&(";
        return s + "1" + std::string(n - 1, ')');
    };
    // Fifty values waiting at once is the deepest nesting that fits.
    EXPECT_NE(compile(nest(50)).substr(0, 5), "error");
    std::string deep = nest(51);
    // The outermost "&" is reduced last, at the end of the text.
    EXPECT_EQ(compile(deep), "error " + std::to_string(deep.size()));
    // @IF evaluates its arguments in order: two more levels per nesting.
    std::string ifs = "1";
    // The condition and the first value wait while the last argument is evaluated, so 25 nestings
    // need 1 + 2 * 25 = 51 values. Only the word "error" is compared, which leaves the position
    // open.
    for (int i = 0; i < 25; ++i) ifs = "@IF(1,2," + ifs + ")";
    EXPECT_EQ(compile(ifs).substr(0, 5), "error");
}

TEST_F(ParserTest, StringAreaLimit) {
    // Nested "&" of cells: every waiting cell may hold a 240-character label.
    auto nest = [](int n) {
        std::string s;
        for (int i = 1; i < n; ++i) s += "A1&(";
        return s + "A1" + std::string(n - 1, ')');
    };
    EXPECT_NE(compile(nest(34)).substr(0, 5), "error");  // 34 * 240 = 8160
    // 35 waiting values are well below the depth limit of 50, so it is the space for text that
    // runs out here.
    EXPECT_EQ(compile(nest(35)).substr(0, 5), "error");  // 8400
    // Short literals cost only their length.
    auto literals = [](int n) {
        std::string s;
        for (int i = 1; i < n; ++i) s += "\"ab\"&(";
        return s + "\"ab\"" + std::string(n - 1, ')');
    };
    // Counted at 240 characters each, these fifty texts would need 12000; at their real length
    // they need 100. Fifty is also the depth limit, so a larger count would fail for the other
    // reason.
    EXPECT_NE(compile(literals(50)).substr(0, 5), "error");
}

TEST_F(ParserTest, RandomTextNeverBreaksTheParser) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated. Taking
    // remainders instead of using a standard distribution keeps them the same across libraries
    // too.
    std::mt19937 random(12345);
    // The last two bytes are negative where char is signed, which would expose a character lookup
    // that forgets to convert to unsigned.
    const std::string alphabet = "0123456789.,;+-*/^&#()<>=@\"$ aAbBcCeEdDzZ:_!\x80\xff";
    // Whole tokens that single random characters would rarely form; they carry the parser past its
    // first token and into calls and ranges.
    const char* words[] = {"@SUM(",  "@IF(",   "@CHOOSE(", "@@(",   "#AND#", "#NOT#", "A1..B2",
                           "@DSUM(", "@COLS(", "@PI",      "TOTAL", "1E5",   "\"x\""};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Mostly short texts; now and then one long enough to meet the limits.
        const int length = int(round % 100 == 0 ? random() % 4000 : random() % 40);
        // A word can take the text a few characters past the chosen length, which does no harm
        // because the checks use the real size.
        while (int(text.size()) < length) {
            if (random() % 4 == 0) {
                text += words[random() % std::size(words)];
            } else {
                text += alphabet[random() % alphabet.size()];
            }
        }
        // No particular result is expected, only that the outcome is consistent: code within the
        // buffer that walks to its stored length, or an error position inside the text.
        ParseResult r = parseFormula(text, context, buffer);
        if (r.ok) {
            ASSERT_GT(buffer.length, 0) << text;
            ASSERT_LE(buffer.length, kFormulaBufferSize) << text;
            ASSERT_EQ(codeLength(buffer.code()), buffer.length) << text;
        } else {
            ASSERT_GE(r.errorPosition, 0) << text;
            // The position may equal the size, since an error at the end of the text is reported
            // there.
            ASSERT_LE(r.errorPosition, int(text.size())) << text;
        }
    }
}

}  // namespace
}  // namespace tarvo
