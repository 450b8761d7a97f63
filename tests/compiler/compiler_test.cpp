// The compiler: errors with their positions, the defaults it supplies, the
// chain order, cells as typed, settings by name, the record array.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "compiler/help_build.h"
#include "compiler_support.h"
#include "core/ascii.h"
#include "formula/opcodes.h"
#include "graph/graph_settings.h"
#include "macro/dialog_variables.h"
#include "print/print_settings.h"
#include "screen/colour_table.h"
#include "shell/sealing.h"
#include "store/cell_store.h"
#include "values/format_settings.h"

namespace tarvo {
namespace {

using testing::buildFile;
using testing::readBack;
using testing::recordAt;

// Positions are counted from 1, and a column inside a string value counts from the start of the
// source line. In `A1 = "+E1"` the quote is column 6, the plus sign 7 and the E 8, hence 4:8. A
// syntax error at the end of a formula is placed one past its last character: "+B1+" fills columns
// 7 to 10, so the report says 11. For @PMT with too few arguments it is the closing parenthesis,
// column 15.
TEST(CompilerErrors, ReportFileLineAndColumn) {
    // The source is a std::string because some rows are joined together at run time. The expected
    // text is looked for anywhere in the joined diagnostics, so a row that gives just
    // "src.toml:2:" pins the line but leaves the column and the wording free.
    struct Case {
        std::string source;
        const char* expected;
    } cases[] = {
        {"[cells]\nA1 = \"+B1+\"\n", "src.toml:2:11: syntax error in the formula of A1"},
        {"[cells]\nA1 = \"@SUM(A2..A3\"\n", "src.toml:2:"},
        {"[sheet]\ncolumns = 4\n[cells]\nA1 = \"+E1\"\n",
         "src.toml:4:8: E1 is not a cell of the worksheet (A1..D8192) in the formula of A1"},
        {"[cells]\nA1 = \"@SUMM(B1..B3)\"\n",
         "src.toml:2:7: unknown function @SUMM in the formula of A1"},
        {"[cells]\nA1 = \"+RATE*2\"\n",
         "src.toml:2:8: unknown range name RATE in the formula of A1"},
        {"[cells]\nA1 = \"@PMT(1,2)\"\n",
         "src.toml:2:15: @PMT takes 3 arguments in the formula of A1"},
        {"[cells]\nZZ1 = 5\n", "src.toml:2:1: \"ZZ1\" is not a cell of the worksheet"},
        {"[sheet]\ncolumns = 300\n", "src.toml:2:11: columns must lie between 1 and 256"},
        {"[sheet]\ncolumnz = 3\n", "src.toml:2:1: unknown key \"columnz\" in [sheet]"},
        {"[settings]\ndecimal-point = \"ab\"\n",
         "src.toml:2:1: decimal-point must be one character"},
        {"[settings.fields]\nnoSuchField = 1\n", "src.toml:2:1: unknown field \"noSuchField\""},
        {"[sheet.fields]\nnameCount = 3\n",
         "src.toml:2:1: field \"nameCount\" is set by the compiler"},
        {"[names]\nA1 = \"B2\"\n", "src.toml:2:1: range name \"A1\" reads as a cell address"},
        {"[cells]\nA1 = { entry = \"1\", format = \"Q7\" }\n", "src.toml:2:"},
        {"[messages]\n7 = \"" + std::string(81, 'x') + "\"\n",
         "src.toml:2:5: a message holds at most 80 characters"},
        {"[[menu]]\nname = \"&Go\"\nmacro = \"NOWHERE\"\n",
         "src.toml:3:9: \"NOWHERE\" is not a cell or range name"},
        {"[cells]\nA1 = \n", "src.toml:2:"},
        {"[application]\ntitle = [" +
             [] {
                 // Twenty-six empty strings, one more than the 25 title lines allowed. The comma
                 // after the last one is legal in a TOML array, so the source still parses and the
                 // count is what gets refused.
                 std::string s;
                 for (int i = 0; i < 26; ++i) s += "\"\",";
                 return s;
             }() +
             "]\n",
         "src.toml:2:9: title has more than 25 lines"},
        {"[[help]]\nlines = [\"a\"]\n", "src.toml:1:1: help pages need the help file's name"},
        {"[application]\nhelp-file = \"X.HLP\"\n[[help]]\nlines = [{ text = \"a\", link = 2 }]\n",
         "src.toml:4:"},
        {"[application]\nhelp-file = \"X.HLP\"\n[[help]]\nlines = [" +
             [] {
                 // The same construction with 19 lines, one over the 18 a help page holds. The
                 // help file is named in this source because pages without it are refused for that
                 // reason instead, as an earlier row shows.
                 std::string s;
                 for (int i = 0; i < 19; ++i) s += "\"\",";
                 return s;
             }() +
             "]\n",
         "src.toml:4:9: a help page holds at most 18 lines"},
    };
    // A failing row does not stop the loop: expectRefused uses EXPECT checks and traces the
    // source, so each bad row is reported with the text that caused it.
    for (const auto& c : cases) testing::expectRefused(c.source, c.expected);
}

TEST(CompilerErrors, FormulaErrorColumnPointsAtTheCharacter) {
    // "+A1*(" is accepted up to the open parenthesis' end.
    BuildResult r = buildApplicationSource("[cells]\nB2 = \"+A1*)\"\n");
    ASSERT_FALSE(r.ok);
    // The count is asserted before element 0 is read, and it also rules out follow-on errors after
    // the first. With the opening quote at column 6 the formula runs from 7, so "+", "A", "1", "*"
    // take 7 to 10 and the ")" is at 11.
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].line, 2);
    // The string opens at column 6; the ")" is its fifth character.
    EXPECT_EQ(r.diagnostics[0].column, 6 + 1 + 4);
}

TEST(CompilerDefaults, CatalogueMenuAndDialogs) {
    // The source is empty, so whatever the file holds was supplied by the compiler. It is written
    // and read back, which means the defaults must also survive the file format.
    AppContents app = readBack(buildFile(""));
    std::set<int> numbers;
    for (const auto& m : app.resources.messages) {
        numbers.insert(m.number);
        EXPECT_FALSE(m.text.empty()) << m.number;
        // The same limit of 80 characters that the compiler enforces on an author's messages also
        // holds for the built-in ones.
        EXPECT_LE(m.text.size(), 80u);
    }
    // A sample of numbers, not the full catalogue. More messages may be added freely, but removing
    // one of these ten fails here.
    for (int n : {5, 19, 21, 50, 201, 272, 278, 282, 359, 400}) EXPECT_TRUE(numbers.count(n)) << n;

    ResourceNode root;
    std::vector<ResourceNode> others;
    ASSERT_TRUE(readResourceTree(app.resources, root, others));
    std::vector<std::string> names;
    for (const auto& d : others) names.push_back(d.name);
    // Comparing whole vectors fixes the order of the named trees as well as their names, so a tree
    // added or moved needs a change here.
    EXPECT_EQ(names, (std::vector<std::string>{"FER", "RO", "VQ", "RSL"}));

    // Every built-in command with a handler is reachable from the main menu
    // (the answers of the dialogs, search and replace included, from those).
    std::set<int> commands;
    // A std::function is used because the lambda calls itself, which a lambda held in a plain
    // `auto` variable cannot do by name. It captures by reference, so it fills the set declared
    // above.
    std::function<void(const ResourceNode&)> walk = [&](const ResourceNode& n) {
        // For a command node `word2` is the command number. Other kinds use the same field for
        // other things, such as a macro's column, so the kind has to be tested first.
        if (n.kind == kNodeCommand) commands.insert(n.word2);
        for (const auto& c : n.children) walk(c);
    };
    // Just the main menu is walked. A command that appears solely in one of the trees in `others`
    // is not collected and must be excused in the filter below.
    walk(root);
    // The ranges leave gaps on purpose of the check: 5031 to 5038 and 5073 to 5079 are not asked
    // for, so their absence from the menu goes unreported.
    std::vector<int> wanted;
    for (int n = 1000; n <= 1054; ++n) wanted.push_back(n);
    for (int n : {1137, 1138, 2000, 2001, 2002, 2003, 2004, 4000}) wanted.push_back(n);
    for (int n = 3000; n <= 3089; ++n) wanted.push_back(n);
    for (int n = 5000; n <= 5030; ++n) wanted.push_back(n);
    for (int n = 5039; n <= 5072; ++n) wanted.push_back(n);
    for (int n = 5080; n <= 5103; ++n) wanted.push_back(n);
    for (int n = 5104; n <= 5274; ++n) wanted.push_back(n);
    // Numbers named in the condition below are tolerated when absent. For example 1013 lies inside
    // 1000 to 1054, but the test passes whether or not the menu holds it. A new command inside a
    // wanted range needs either a menu item or an entry in that condition.
    std::vector<int> missing;
    for (int n : wanted)
        if (!commands.count(n) && n != 1013 && !(n >= 1044 && n <= 1046) &&
            !(n >= 1051 && n <= 1054) && n != 1139 && n != 1140 && n != 5096 && n != 5097)
            missing.push_back(n);
    EXPECT_TRUE(missing.empty()) << "first missing: " << (missing.empty() ? 0 : missing[0]);
}

TEST(CompilerDefaults, AuthorOverridesMessagesAndDialogs) {
    AppContents app = readBack(buildFile(R"toml(
[messages]
5 = "Mine"
[dialogs.VQ]
hint = "Really?"
[[dialogs.VQ.items]]
name = "&Stay"
command = 1140
)toml"));
    // The message is searched by number because its place in the catalogue is no part of the
    // promise. The assertion after it must come before the iterator is used, since a failed search
    // returns end().
    auto m = std::find_if(app.resources.messages.begin(), app.resources.messages.end(),
                          [](const CatalogueMessage& c) { return c.number == 5; });
    ASSERT_NE(m, app.resources.messages.end());
    EXPECT_EQ(m->text, "Mine");
    ResourceNode root;
    std::vector<ResourceNode> others;
    ASSERT_TRUE(readResourceTree(app.resources, root, others));
    auto vq = std::find_if(others.begin(), others.end(),
                           [](const ResourceNode& n) { return n.name == "VQ"; });
    ASSERT_NE(vq, others.end());
    EXPECT_EQ(vq->hint, "Really?");
    // Exactly one child means the author's item list takes the place of the built-in one. This
    // differs from the main menu, where the author's items are put in front and the default ones
    // stay.
    ASSERT_EQ(vq->children.size(), 1u);
    EXPECT_EQ(vq->children[0].word2, 1140);
}

TEST(CompilerMenu, AuthorItemsComeBeforeTheDefaultOnes) {
    BuildResult r = buildApplicationSource(R"toml(
[cells]
H2 = "{GOTO}A1~"
[[menu]]
name = "&Loan"
macro = "H2"
)toml");
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    ResourceNode root;
    std::vector<ResourceNode> others;
    ASSERT_TRUE(readResourceTree(r.app.resources, root, others));
    // More than two children shows that default items still follow the author's one, and it makes
    // the reads of elements 0 and 1 valid.
    ASSERT_GT(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "&Loan");
    EXPECT_EQ(root.children[0].kind, kNodeMacro);
    // A macro node keeps the cell it starts at, with both parts counted from 1: H2 becomes 8 in
    // `word2` and 2 in `word4`.
    EXPECT_EQ(root.children[0].word2, 8);  // column H
    EXPECT_EQ(root.children[0].word4, 2);
    EXPECT_EQ(root.children[1].name, "&Worksheet");
    // The menu state has one entry for each resource record, so the two sizes must stay equal
    // whenever items are added to the tree.
    EXPECT_EQ(r.app.menuState.size(), r.app.resources.records.size());
}

// Every item of a default menu level is reachable by its own letter.
TEST(CompilerMenu, DefaultMenuLevelsHaveOneItemPerHotKey) {
    // Clashes are gathered as text and checked once at the end, so a single run lists them
    // together instead of stopping at the first.
    std::vector<std::string> clashes;
    std::function<void(const ResourceNode&, const std::string&)> walk =
        [&](const ResourceNode& n, const std::string& path) {
            // duplicateHotKeys gets one level's children and returns pairs of indexes into that
            // vector. The same letter may therefore occur in different levels without being a
            // clash, because siblings are compared only with each other.
            for (auto [a, b] : duplicateHotKeys(n.children))
                clashes.push_back(path + ": " + n.children[a].name + " / " + n.children[b].name);
            for (const auto& c : n.children) walk(c, path + "/" + c.name);
        };
    walk(defaultMainMenu(), "");
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
}

std::vector<std::string> buildWarnings(const std::string& source) {
    // Warnings do not make a build fail, so `ok` stays true while the diagnostics list is not
    // empty. The check is an EXPECT because ASSERT macros return without a value and cannot be
    // used in a function that returns a vector.
    BuildResult r = buildApplicationSource(source);
    EXPECT_TRUE(r.ok) << testing::diagnosticsText(r);
    std::vector<std::string> warnings;
    for (const auto& d : r.diagnostics)
        if (d.warning) warnings.push_back(formatDiagnostic("s.toml", d));
    // The texts carry the file name "s.toml", unlike the "src.toml" of diagnosticsText, and keep
    // the order in which the compiler reported them.
    return warnings;
}

TEST(CompilerMenu, DuplicateHotKeyWithinALevelWarns) {
    // "P&lot" has a letter of its own; "&Preview" clashes within its
    // level, "&Summary" with "&Sales" at the top.
    EXPECT_EQ(buildWarnings(R"toml(
[application]
default-menu = "none"
[[menu]]
name = "&Sales"
command = 4000
[[menu]]
name = "&Report"
[[menu.items]]
name = "&Print"
command = 5140
[[menu.items]]
name = "&Preview"
command = 4000
[[menu.items]]
name = "P&lot"
command = 1026
[[menu]]
name = "&Summary"
command = 4000
)toml"),
              (std::vector<std::string>{
                  "s.toml:12:1: warning: hot key P of \"&Preview\" is taken by \"&Print\" "
                  "earlier in the same menu",
                  "s.toml:18:1: warning: hot key S of \"&Summary\" is taken by \"&Sales\" "
                  "earlier in the same menu"}));
    // Appended after the author's items, a built-in item can be the one
    // its letter no longer reaches.
    EXPECT_EQ(buildWarnings(R"toml(
[[menu]]
name = "&Sales"
command = 4000
)toml"),
              (std::vector<std::string>{"s.toml: warning: hot key S of \"&System\" is taken by "
                                        "\"&Sales\" earlier in the same menu"}));
}

// The chain in file order: (column, row) of each head.
std::vector<std::string> chainCells(const AppContents& app) {
    std::vector<std::string> out;
    // The loop variable must stay a reference: the last block is recognised below by comparing its
    // address with that of back(), and a copy would never match.
    for (const auto& block : app.code) {
        // Each block gets a walker of its own over a view of the block's bytes, so nothing is
        // carried from one block to the next and `app` must outlive the walk.
        FormulaWalker walker(std::span<const uint8_t>(block.code));
        CodeStep step;
        while (walker.next(step)) {
            // Both kinds of head count, the ordinary and the integer one. Steps inside a formula's
            // body are passed over, so a formula adds one address however long it is.
            if (step.opcode == op::kFormulaHead || step.opcode == op::kFormulaHeadInteger) {
                CellOperand c = readCellOperand(step.operand);
                out.push_back(addressText(c.column, c.row));
            }
        }
        // A block that goes on in the next one ends the walk here.
        if (&block == &app.code.back()) {
            EXPECT_FALSE(walker.faulted());
        }
    }
    return out;
}

TEST(CompilerChain, FormulasFollowWhatTheyReferTo) {
    BuildResult r = buildApplicationSource(R"toml(
[names]
BASE = "C5"
[cells]
A1 = "+A2*2"
A2 = "+B9+1"
B9 = "@SUM(C1..C9)"
C1 = "+BASE"
C5 = "4"
D1 = "7"
)toml");
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    auto order = chainCells(r.app);
    // The position of a cell in the chain. For a cell that is not there this gives order.size(),
    // which would look like a place after the others, so the size is asserted before the positions
    // are compared.
    auto at = [&](const char* cell) {
        return std::find(order.begin(), order.end(), cell) - order.begin();
    };
    // Six entries, for the constants C5 and D1 are chain formulas just as the references are.
    ASSERT_EQ(order.size(), 6u);
    // The source lists A1 first, yet it must come after A2, A2 after B9 and B9 after C1 and C5.
    // The dependencies are found through a name (BASE is C5) and through a range (C1..C9 covers
    // both cells), not just through plain references.
    EXPECT_LT(at("C5"), at("C1"));
    EXPECT_LT(at("C1"), at("B9"));
    EXPECT_LT(at("C5"), at("B9"));
    EXPECT_LT(at("B9"), at("A2"));
    EXPECT_LT(at("A2"), at("A1"));
    // Blank cells inside C1..C9 and the use of a name must not be taken for a circle or cause some
    // other warning.
    EXPECT_TRUE(std::none_of(r.diagnostics.begin(), r.diagnostics.end(),
                             [](const BuildDiagnostic& d) { return d.warning; }));
}

TEST(CompilerChain, CircularGroupInSheetOrderWithAWarning) {
    BuildResult r = buildApplicationSource(R"toml(
[cells]
B2 = "+A3+1"
A3 = "+A2+1"
A2 = "+B2"
A1 = "5"
C1 = "+A1+B2"
)toml");
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    auto order = chainCells(r.app);
    // B2 needs A3, A3 needs A2 and A2 needs B2, so no order satisfies them. The three are laid out
    // row by row, A2 and B2 before A3, in the place where the group belongs: A1 needs nothing and
    // goes first, and C1 waits for B2 although it stands in row 1.
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "A2", "B2", "A3", "C1"}));
    std::string text = testing::diagnosticsText(r);
    EXPECT_NE(text.find("warning: circular references among A2, B2, A3"), std::string::npos)
        << text;
    EXPECT_TRUE(r.ok);
}

// A braced name at the start of a title line that is no colour stays text,
// with a warning; colours, "ON" pairs and other lines pass in silence.
TEST(CompilerWarnings, UnknownColourInATitleLine) {
    BuildResult r = buildApplicationSource(
        "[application]\ntitle = [\"{YELLOW}Budget\", \"{white on blue}x\", \"{PURPLE}Hello\",\n"
        "  \"{no close\", \"plain\", \"{RED ON MAUVE}y\"]\n");
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    // The bare messages are collected, without file and position, so the checks below compare
    // wording alone.
    std::vector<std::string> warnings;
    for (const auto& d : r.diagnostics)
        if (d.warning) warnings.push_back(d.message);
    ASSERT_EQ(warnings.size(), 2u) << testing::diagnosticsText(r);
    // rfind with position 0 tests whether the message starts with this text. The rest of the
    // message is left open except that it must mention LIGHTMAGENTA.
    EXPECT_EQ(warnings[0].rfind("unknown colour {PURPLE}: the line is shown as it stands", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("LIGHTMAGENTA"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("unknown colour {RED ON MAUVE}", 0), 0u) << warnings[1];
    EXPECT_EQ(r.diagnostics[0].line, 2);
    // The braces stay in the stored title. The unknown name is reported but nothing is cut from
    // the line.
    EXPECT_EQ(r.app.title[2], "{PURPLE}Hello");
}

TEST(CompilerChain, HeadsAndBlocks) {
    // 3000 formulas need more than one 16 KB block; CONTINUE names the next.
    std::string source = "[sheet]\nrows = 4000\n[cells]\nA1 = \"1\"\n";
    for (int row = 2; row <= 3000; ++row)
        source += "A" + std::to_string(row) + " = \"+A" + std::to_string(row - 1) + "+1\"\n";
    source += "B1 = { entry = \"+A1\", integer = true }\n";
    BuildResult r = buildApplicationSource(source);
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    // Without a second block the CONTINUE half of the checks below would never run, so this stops
    // the test if blocks grow or formulas shrink enough to fit into one.
    ASSERT_GT(r.app.code.size(), 1u);
    for (size_t b = 0; b < r.app.code.size(); ++b) {
        const auto& code = r.app.code[b].code;
        EXPECT_LE(code.size(), kCodeBlockLimit);
        EXPECT_EQ(r.app.code[b].column, kCodeBlockColumn);
        EXPECT_EQ(r.app.code[b].row, int(b) + 1);
        // CONTINUE is followed by a two-byte operand, so in every block but the last the closing
        // opcode starts 4 bytes from the end. The chain end has no operand and starts 2 bytes from
        // the end.
        Opcode last = readWord(code.data() + code.size() - (b + 1 < r.app.code.size() ? 4 : 2));
        EXPECT_EQ(last, b + 1 < r.app.code.size() ? op::kContinue : op::kChainEnd);
    }
    EXPECT_EQ(r.app.image.get(image::codeBlockCount), r.app.code.size());
    // B1 is a single reference in integer mode: head 258 with its cell inline.
    const auto& first = r.app.code[0].code;
    bool found = false;
    // The bytes are searched directly because the head's layout is what is being checked. The
    // bound is written as a sum: `first.size() - 10` would wrap round to a huge value for a block
    // shorter than 10 bytes.
    for (size_t at = 0; at + 10 <= first.size(); ++at) {
        if (readWord(first.data() + at) == op::kFormulaHeadInteger) {
            // The column inside a head counts from 0, while cell records and parsed addresses
            // count from 1. B is therefore 1 here and 2 elsewhere.
            EXPECT_EQ(first[at + 2], 1);  // column B - 1
            EXPECT_EQ(readWord(first.data() + at + 5), kHeadSingleReference);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
    // A1 to A3000 make 3000 heads and B1 one more, counted over all blocks, so no formula was lost
    // or doubled where one block passes to the next.
    EXPECT_EQ(chainCells(r.app).size(), 3001u);
}

TEST(CompilerCells, EnteredAsTyped) {
    // The result of the build is kept beside the file read back, because the last checks list the
    // compiled code straight from it.
    BuildResult keep;
    AppContents app = readBack(buildFile(R"toml(
[sheet]
label-prefix = "^"
[settings]
currency-symbol = "$"
[cells]
A1 = "Plain"
A2 = "\"Right"
A3 = "\\-"
A4 = "|Marked"
B1 = "123"
B2 = "1,234.5"
B3 = "$1,000"
B4 = "A1*2"
C1 = { entry = "5", input = true }
C2 = { entry = "7", input = "underline", protected = true }
C3 = { format = "F2" }
D1 = "'same"
D2 = "'same"
D3 = "'same"
D4 = "'other"
)toml",
                                         &keep));
    struct Label {
        const char* cell;
        uint16_t align;
        const char* text;
    } labels[] = {{"A1", CellFlags::kAlignCentre, "Plain"},
                  {"A2", CellFlags::kAlignRight, "Right"},
                  {"A3", CellFlags::kAlignRepeat, "-"},
                  {"A4", CellFlags::kAlignNonPrinting, "Marked"},
                  {"B4", CellFlags::kAlignCentre, "A1*2"}};
    for (const auto& l : labels) {
        SCOPED_TRACE(l.cell);
        CellAddress a;
        ASSERT_TRUE(parseAddress(l.cell, {}, &a));
        const AppLabel* label = nullptr;
        // The record comes back as the result and its label through the pointer, which may be null
        // even when the record exists. Both are asserted before use.
        const AppRecord* r = recordAt(app, a.column, a.row, &label);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->flags & CellFlags::kKindMask, CellFlags::kKindLabel);
        // A1 and B4 have no prefix of their own and take the sheet's "^", so they are centred.
        // "A1*2" is a label because it does not begin as a formula does, while the typed prefixes
        // of A2, A3 and A4 override the default.
        EXPECT_EQ(r->flags & CellFlags::kAlignMask, l.align);
        EXPECT_TRUE(r->flags & CellFlags::kProtected);
        ASSERT_NE(label, nullptr);
        // The prefix character lives on in the alignment bits alone and is not part of the stored
        // text.
        EXPECT_EQ(label->text, l.text);
    }
    // Numbers are chain formulas: the mark, no value until the first pass.
    for (const char* cell : {"B1", "B2", "B3", "C1", "C2"}) {
        CellAddress a;
        ASSERT_TRUE(parseAddress(cell, {}, &a));
        const AppRecord* r = recordAt(app, a.column, a.row);
        ASSERT_NE(r, nullptr) << cell;
        // The kind bits are in the mask but not in the expected value, so they must be zero.
        // kInputCell is set on B1 too, which the source does not declare as input: what `input`
        // asks for is found in the protection flag and the format bits, checked further down.
        EXPECT_EQ(r->flags & (CellFlags::kInputCell | CellFlags::kStateMask | CellFlags::kKindMask),
                  CellFlags::kInputCell | CellFlags::kStateNoValue)
            << cell;
    }
    // Input cells: open for entry, placeholder bits in their format.
    auto attrOf = [&](const AppRecord* r) {
        // The record holds just an index in its format bits. The attribute itself is in the
        // image's format table, so it has to be looked up there.
        return app.image.get(image::formatAttr, r->flags & CellFlags::kFormatMask);
    };
    const AppRecord* c1 = recordAt(app, 3, 1);
    const AppRecord* c2 = recordAt(app, 3, 2);
    const AppRecord* c3 = recordAt(app, 3, 3);
    EXPECT_FALSE(c1->flags & CellFlags::kProtected);
    // Both input cells have bit 0x0400. With `input = true` it is joined by 0x2000, giving 0x2400,
    // and with "underline" by 0x4000, giving 0x4400. The mask 0x6400 takes in all three bits, so
    // the other style's bit must be clear.
    EXPECT_EQ(attrOf(c1) & 0x6400, 0x2400);
    EXPECT_TRUE(c2->flags & CellFlags::kProtected);
    EXPECT_EQ(attrOf(c2) & 0x6400, 0x4400);
    // A format-only cell exists without a value and outside the chain.
    EXPECT_EQ(c3->flags & (CellFlags::kInputCell | CellFlags::kStateMask),
              CellFlags::kStateNoValue);
    // Equal labels in adjacent rows share one run.
    const AppLabel* run = nullptr;
    // D2 is asked for and D1's record is returned: it starts at row 1 with a run of 3, so it
    // covers rows 1 to 3. A record's own row is therefore not always the row that was looked up.
    const AppRecord* d1 = recordAt(app, 4, 2, &run);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->row, 1);
    EXPECT_EQ(d1->flags & CellFlags::kRunMask, CellFlags::kRunMask);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->runLength, 3);
    // D4 has a different text, which ends the run, so it has a record of its own.
    EXPECT_EQ(recordAt(app, 4, 4)->row, 4);
    // The constants compiled as typed: 1,234.5 is a double, $1,000 a whole number.
    auto code = keep.app.code[0].code;
    std::string listing = codeListing(code);
    EXPECT_NE(listing.find("1234.5"), std::string::npos) << listing;
    EXPECT_NE(listing.find("INT 1000"), std::string::npos) << listing;
}

TEST(CompilerRecords, NamesGraphsLinksAndCodeInTheirColumns) {
    BuildResult keep;
    AppContents app = readBack(buildFile(R"toml(
[names]
ZETA = "B2..C4"
ALPHA = "A1"
[graphs.PIE]
[[links]]
file = "OTHER.WK1"
name = "TOTAL"
target = "B2"
[cells]
B2 = "+A1"
)toml",
                                         &keep));
    EXPECT_EQ(app.image.get(image::nameCount), 2);
    const AppLabel* label = nullptr;
    ASSERT_NE(recordAt(app, PseudoColumn::kNames, 1, &label), nullptr);
    ASSERT_NE(label, nullptr);
    // Names are stored in alphabetical order, so ALPHA takes row 1 although ZETA comes first in
    // the source. After the name come two column bytes counted from 0 and two little-endian row
    // words counted from 1: ZETA, B2..C4, gives 1, 2, then 2, then 4. The length 6 is passed
    // because the zero bytes would otherwise end the string.
    EXPECT_EQ(label->text, std::string("ALPHA") + std::string("\0\0\1\0\1\0", 6));
    ASSERT_NE(recordAt(app, PseudoColumn::kNames, 2, &label), nullptr);
    EXPECT_EQ(label->text, std::string("ZETA") + std::string("\1\2\2\0\4\0", 6));
    EXPECT_EQ(app.image.get(image::graphCount), 1);
    ASSERT_NE(recordAt(app, PseudoColumn::kGraphNames, 1, &label), nullptr);
    // A graph's label is its name, 3 characters for PIE, followed directly by the settings block
    // of fixed size.
    EXPECT_EQ(label->text.size(), 3 + image::kGraphSettingsBytes);
    EXPECT_EQ(app.image.get(image::lastLinkRow), kFirstLinkRow);
    ASSERT_NE(recordAt(app, kLinkColumn, kFirstLinkRow, &label), nullptr);
    // The name and the file name stand side by side with nothing between them. The closing word,
    // 9, is the length of "OTHER.WK1".
    EXPECT_EQ(label->text,
              std::string("\0\0\0\0\2\0\2\0", 8) + "TOTALOTHER.WK1" + std::string("\x09\0", 2));
    const AppRecord* code = recordAt(app, kCodeBlockColumn, 1, &label);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->flags, CellFlags::kKindLabel | CellFlags::kLabelInTextArea);
    // recordAt stores the label pointer even when it is null, so this replaces the link's label
    // left over from the lookup before. The null shows that the record exists without a label
    // among the worksheet's own.
    EXPECT_EQ(label, nullptr);  // code labels travel in the code section
    EXPECT_EQ(app.code.size(), 1u);
}

TEST(CompilerGraphs, ReadableKeysReachTheBlockAndTheCurrentGraph) {
    AppContents app = readBack(buildFile(R"toml(
[graphs.BARS]
current = true
type = "bar"
x = "A1..A4"
c = "C1..C4"
y-title = "Amount"
legends = { b = "Second" }
y-scale = { manual = true, high = 500 }
[graphs.OTHER]
type = "xy"
)toml"));
    // The current graph is decoded from the image, while the named ones are kept as labels.
    // `current = true` is what makes the compiler write BARS to both places.
    const GraphSettings current = GraphSettings::fromImage(app.image);
    EXPECT_EQ(current.graphType, GraphType::kBar);
    // A stored range is column, row, column, row, counted from 1. A1..A4 is 1, 1, 1, 4, and series
    // c, the third, is C1..C4 at index 2.
    EXPECT_EQ(current.xRange, (StoredRange{1, 1, 1, 4}));
    EXPECT_EQ(current.seriesRange[2], (StoredRange{3, 1, 3, 4}));
    EXPECT_EQ(current.titles[3], "Amount");
    EXPECT_EQ(current.legends[1], "Second");
    EXPECT_TRUE(current.yScaleManual());
    EXPECT_EQ(current.yManualHigh, 500);
    // What the keys do not say stays as a reset graph has it.
    EXPECT_EQ(current.xSkipFactor, 1);
    // Compared with the reset settings and not with a fixed number, so a change of that default
    // needs no change here.
    EXPECT_EQ(current.yAxisFormat, GraphSettings::resetSettings().yAxisFormat);
    const AppLabel* label = nullptr;
    ASSERT_NE(recordAt(app, PseudoColumn::kGraphNames, 1, &label), nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text.substr(0, 4), "BARS");
    // The settings start after the 4 letters of BARS. Decoding them must give the same graph as
    // the image, so the two copies cannot drift apart unnoticed.
    EXPECT_EQ(GraphSettings::decode({reinterpret_cast<const uint8_t*>(label->text.data()) + 4,
                                     image::kGraphSettingsBytes}),
              current);
}

TEST(CompilerGraphs, BadKeysSayWhatIsWrong) {
    struct Case {
        const char* keys;
        const char* expected;
    } cases[] = {
        {"type = \"donut\"", "src.toml:3:8: type is one of none, line, bar, xy, stacked-bar"},
        {"a = \"A1..ZZ9\"", "src.toml:3:5: a is a range of the worksheet"},
        {"title = \"1234567890123456789012345678901234567890\"",
         "src.toml:3:9: title has at most 39 characters"},
        {"legends = { g = \"x\" }", "src.toml:3:13: legends has the series a to f"},
        {"formats = { a = \"dots\" }",
         "src.toml:3:17: a series format is one of neither, lines, symbols, both, hidden"},
        {"skip = 0", "src.toml:3:8: skip is a whole number from 1 to 8192"},
        {"y-scale = { top = 3 }", "src.toml:3:13: y-scale has manual, low, high and indicator"},
        {"y-format = \"Q9\"", "src.toml:3:12: y-format is a format code"},
        {"colour = 1", "src.toml:3:10: colour is true or false"},
        {"shape = 1", "src.toml:3:1: unknown key \"shape\" in a graph"},
        {"current = true\n[graphs.H]\ncurrent = true",
         "src.toml:5:11: graphs G and H are both current"},
    };
    for (const Case& c : cases)
        testing::expectRefused(std::string("[graphs]\n[graphs.G]\n") + c.keys + "\n", c.expected);
}

// Every print setting has a readable key; together they reach the settings
// the print commands decode.
TEST(CompilerPrint, EveryKeyReachesItsSetting) {
    AppContents app = readBack(buildFile(R"toml(
[sheet]
columns = 20
rows = 500
[print]
range = "A2..E71"
setup = "\\027E"
header = "Report|#|@"
footer = "Page #"
top-of-page = "T"
before-footer = "B"
after-header = "A"
emphasis-on = "\\027G"
emphasis-off = "\\027H"
border-columns = "A..B"
border-rows = "3"
left-margin = 5
right-margin = 70
top-margin = 1
bottom-margin = 3
page-length = 60
column-gap = 2
double-spacing = true
unformatted = true
destination = "COM2:"
baud = 9600
parity = "even"
data-bits = 8
stop-bits = 2
spooler = true
orientation = "landscape"
form-feeds = false
fit = "across"
[print.defaults]
left-margin = 6
right-margin = 72
top-margin = 4
bottom-margin = 5
page-length = 50
setup = "\\015"
line-feed = true
wait-between-pages = true
)toml"));
    // The comparison at the end takes in the whole structure, so a key that wrote to a second
    // setting by mistake would show up as well.
    PrintSettings expected;
    expected.range = {1, 2, 5, 71};
    // The setup string stays as typed, a backslash and digits, and is not turned into a control
    // character at this stage. Both this literal and the TOML one double the backslash to mean a
    // single one.
    expected.setup = "\\027E";
    expected.header = "Report|#|@";
    expected.footer = "Page #";
    expected.topOfPage = "T";
    expected.beforeFooter = "B";
    expected.afterHeader = "A";
    expected.emphasisOn = "\\027G";
    expected.emphasisOff = "\\027H";
    // The two border keys share one range: columns A to B and rows 3 to 3 become 1, 3, 2, 3. A
    // single row number stands for both ends.
    expected.borders = {1, 3, 2, 3};
    expected.leftMargin = 5;
    expected.rightMargin = 70;
    expected.topMargin = 1;
    expected.bottomMargin = 3;
    expected.pageLength = 60;
    expected.columnGap = 2;
    expected.doubleSpacing = true;
    expected.unformatted = true;
    // Stored codes are positions in the list of accepted values, counted from 0. "COM2:" is the
    // fourth destination, so 3; 9600 is the eighth speed after 110, 150, 300, 600, 1200, 2400 and
    // 4800, so 7; and 8 data bits is the fourth choice, so 3.
    expected.destination = 3;
    expected.serialSpeed = 7;
    expected.parityBits = serial_code::kParityEven;
    expected.dataBitsCode = 3;
    expected.stopBitsCode = serial_code::kTwoStopBits;
    expected.useSpooler = true;
    // `form-feeds = false` sets a bit instead of clearing one, because kNfd records that form
    // feeds are left out.
    expected.spoolerOptions =
        spooler_option::kLandscape | spooler_option::kNfd | spooler_option::kFitHorizontally;
    // The values go by position: left, right, top and bottom margin, page length, setup, line
    // feed, and the wait between pages.
    expected.defaults = {6, 72, 4, 5, 50, "\\015", true, true};
    // Print settings are spread over the settings block, the worksheet image and the worksheet
    // texts, so the decoder needs all three of them.
    EXPECT_EQ(decodePrintSettings(app.settings, app.image, app.texts), expected);
    // Unformatted is kept as -1.
    EXPECT_EQ(app.image.get(image::printUnformatted), -1);
}

TEST(CompilerPrint, BadKeysSayWhatIsWrong) {
    struct Case {
        std::string keys;
        const char* expected;
    } cases[] = {
        {"left-margin = 241", "src.toml:2:15: left-margin must be a whole number from 0 to 240"},
        {"top-margin = -1", "src.toml:2:14: top-margin must be a whole number from 0 to 32"},
        {"page-length = 0", "src.toml:2:15: page-length must be a whole number from 1 to 100"},
        {"column-gap = \"2\"", "column-gap must be a whole number from 0 to 240"},
        {"header = \"" + std::string(243, 'h') + "\"", "header is longer than 242 characters"},
        {"emphasis-on = \"" + std::string(41, 'e') + "\"",
         "emphasis-on is longer than 40 characters"},
        {"double-spacing = 1", "double-spacing must be true or false"},
        {"destination = \"LPT5:\"",
         "destination is one of \"LPT1:\", \"COM1:\", \"LPT2:\", \"COM2:\", \"LPT1\", \"LPT2\", "
         "\"LPT3\", \"LPT4\""},
        {"baud = 9601", "baud is one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200"},
        {"parity = \"wrong\"", "parity is one of \"none\", \"odd\", \"even\", \"mark\", \"space\""},
        {"data-bits = 9", "data-bits is one of 5, 6, 7, 8"},
        {"stop-bits = 3", "stop-bits is one of 1, 2"},
        {"fit = \"both\"", "fit is one of \"none\", \"across\", \"down\", \"page\""},
        {"border-columns = \"B..A\"", "border-columns is columns of the worksheet (\"A..B\")"},
        {"border-columns = \"A..Z\"", "border-columns is columns of the worksheet"},
        {"border-rows = \"1..501\"", "border-rows is rows of the worksheet (\"1..3\")"},
        {"border-rows = \"x\"", "border-rows is rows of the worksheet"},
        {"margins = 3", "src.toml:2:1: unknown key \"margins\" in [print]"},
        {"defaults = 3", "defaults must be a table"},
        {"[print.defaults]\nwait = true", "unknown key \"wait\" in [print.defaults]"},
        {"[print.defaults]\npage-length = 101", "page-length must be a whole number from 1 to 100"},
    };
    for (const Case& c : cases)
        testing::expectRefused(
            std::string("[print]\n") + c.keys + "\n[sheet]\ncolumns = 20\nrows = 500\n",
            c.expected);
}

TEST(CompilerSettings, EveryNameReachesItsField) {
    // Each row brings its own check because the settings differ in type and place: most are in the
    // settings block, but the zero text is in the image. The first row changes all three
    // separators, since a decimal comma alone would collide with the default ones.
    struct Case {
        const char* line;
        std::function<bool(const AppContents&)> check;
    } cases[] = {
        {"decimal-point = \",\"\nthousands-separator = \".\"\nargument-separator = \";\"",
         [](const AppContents& a) { return a.settings.get(settings::decimalPoint) == ','; }},
        {"thousands-separator = \" \"",
         [](const AppContents& a) { return a.settings.get(settings::thousandsSeparator) == ' '; }},
        {"argument-separator = \";\"",
         [](const AppContents& a) { return a.settings.get(settings::argumentSeparator) == ';'; }},
        {"currency-symbol = \"DM\"",
         [](const AppContents& a) { return a.settings.text(settings::currencySymbol) == "DM"; }},
        {"currency-position = \"after\"",
         [](const AppContents& a) { return a.settings.get(settings::currencyPosition) == 0; }},
        {"currency-position = \"before\"",
         [](const AppContents& a) { return a.settings.get(settings::currencyPosition) == -1; }},
        {"negative-parentheses = \"on\"",
         [](const AppContents& a) { return a.settings.get(settings::negativeParentheses) == 1; }},
        {"date-order = 3",
         [](const AppContents& a) { return a.settings.get(settings::dateOrder) == 3; }},
        {"time-style = 4",
         [](const AppContents& a) { return a.settings.get(settings::timeStyle) == 4; }},
        {"zero-display = \"blank\"",
         [](const AppContents& a) { return a.settings.get(settings::zeroDisplay) == 1; }},
        {"zero-text = \"nil\"",
         [](const AppContents& a) { return a.image.text(image::zeroText) == "nil"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each line is built into a file of its own, so a row cannot pass on account of a setting
        // left by the row before.
        AppContents app = readBack(buildFile(std::string("[settings]\n") + c.line + "\n"));
        EXPECT_TRUE(c.check(app));
    }
    // Bad values are refused with the setting's own message.
    BuildResult bad = buildApplicationSource("[settings]\ndate-order = 7\n");
    EXPECT_FALSE(bad.ok);
    // A decimal point equal to the thousands or the argument separator
    // cannot hold: numbers could not be told from the punctuation.
    const struct {
        const char* lines;
        const char* message;
    } conflicts[] = {
        {"decimal-point = \",\"", "decimal-point and thousands-separator are both \",\""},
        {"decimal-point = \",\"\nthousands-separator = \".\"",
         "decimal-point and argument-separator are both \",\""},
        {"argument-separator = \".\"", "decimal-point and argument-separator are both \".\""},
    };
    // Separators that a row leaves out keep their defaults and take part in the comparison. In the
    // last row the argument separator "." meets the default decimal point.
    for (const auto& c : conflicts)
        testing::expectRefused(std::string("[settings]\n") + c.lines + "\n", c.message);
}

TEST(CompilerSettings, RawFieldsAndPassword) {
    // The colour field is given as hexadecimal text: 204 digits of A are 102 bytes of 0xAA. The
    // key "window1.topRow" is in quotes because TOML would read a bare dot as a nested table.
    AppContents app = readBack(buildFile(R"toml(
[application]
password = "Open Up"
seal-files = true
[settings.fields]
menuStyle = 2
colourSets = ")toml" + std::string(204, 'A') +
                                         R"toml("
[sheet.fields]
"window1.topRow" = 3
sortRange = "B2..C9"
fillStep = 0.5
)toml"));
    EXPECT_EQ(app.settings.get(settings::menuStyle), 2);
    EXPECT_EQ(app.settings.get(settings::colourSets)[5], 0xAA);
    EXPECT_EQ(app.image.get(image::windowWord(1, image::WindowField::kTopRow)), 3);
    EXPECT_EQ(app.image.get(image::sortRange), (StoredRange{2, 2, 3, 9}));
    EXPECT_EQ(app.image.get(image::fillStep), 0.5);
    auto stored = app.settings.get(settings::sealingPassword);
    // The password is stored scrambled and in capitals, so "Open Up" comes back as "OPEN UP" and
    // its letter case is lost. The span has a fixed length, so the 20 given here must equal
    // kPasswordBytes.
    EXPECT_EQ(unscramblePassword(std::span<const uint8_t, kPasswordBytes>(stored.data(), 20),
                                 defaultPasswordTable()),
              "OPEN UP");
    // A single bit of the options word is tested, which leaves the other bits free to change.
    EXPECT_TRUE(app.settings.get(settings::worksheetFileOptions) & settings::kSealFiles);
}

TEST(CompilerScreen, DefaultColourSetsLineCountAndWhatASourceChanges) {
    // Without a [screen] table: the built-in sets, 25 lines.
    AppContents plain = readBack(buildFile(""));
    auto stored = plain.settings.get(settings::colourSets);
    const StoredColourSets defaults = StoredColourSets::defaults();
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), defaults.bytes().begin()));
    EXPECT_EQ(stored[0], 0x17);
    // The sets lie one after another, kColourSetBytes apart. The monochrome set is the third, so
    // its first entry is at twice that distance.
    EXPECT_EQ(stored[2 * kColourSetBytes], 0x05);  // monochrome, normal text
    EXPECT_EQ(plain.settings.get(settings::screenRows), 25);

    std::string all32 = "[";
    // Builds a list with one number per entry, written in decimal (0x2E becomes 46). The list form
    // has to be complete; a source that wants to change a few entries uses the table form, as
    // `mono` does below.
    for (int i = 0; i < colour::kEntries; ++i) all32 += (i ? ", " : "") + std::to_string(0x2E);
    all32 += "]";
    AppContents app = readBack(
        buildFile("[screen]\nrows = 50\ncolour = " + all32 + "\nmono = { 0 = 0x07, 31 = 0x70 }\n"));
    stored = app.settings.get(settings::colourSets);
    EXPECT_EQ(app.settings.get(settings::screenRows), 50);
    for (int i = 0; i < colour::kEntries; ++i) EXPECT_EQ(stored[size_t(i)], 0x2E) << i;
    EXPECT_EQ(stored[32], 0);  // the two bytes after each set stay zero
    // The set not named keeps its defaults; the one named by entries only
    // those entries change.
    EXPECT_TRUE(std::equal(stored.begin() + kColourSetBytes, stored.begin() + 2 * kColourSetBytes,
                           defaults.bytes().begin() + kColourSetBytes));
    EXPECT_EQ(stored[2 * kColourSetBytes], 0x07);
    // Entry 1 was not named in the `mono` table and keeps its default, although entries 0 and 31
    // around it were changed.
    EXPECT_EQ(stored[2 * kColourSetBytes + 1], 0x0F);
    EXPECT_EQ(stored[2 * kColourSetBytes + 31], 0x70);

    const struct {
        const char* source;
        const char* message;
    } wrong[] = {
        {"[screen]\nrows = 30\n", "src.toml:2:8: rows is 25, 43 or 50"},
        {"[screen]\ncolour = [1, 2]\n", "src.toml:2:10: colour lists all 32 attributes"},
        {"[screen]\nmono = { 32 = 7 }\n", "src.toml:2:10: \"32\" is not an entry (0-31)"},
        {"[screen]\nmono = { 1 = 256 }\n",
         "src.toml:2:14: an attribute must lie between 0 and 255"},
        {"[screen]\nmono-on-colour = \"07\"\n", "is a list of 32 attributes or a table"},
        {"[screen]\ncolours = []\n", "unknown key \"colours\" in [screen]"},
    };
    for (const auto& c : wrong) testing::expectRefused(c.source, c.message);
}

TEST(CompilerImage, SheetAndWindowDefaults) {
    AppContents app = readBack(buildFile(R"toml(
[sheet]
columns = 12
rows = 500
column-width = 11
format = "F1"
widths = { B = 20 }
hidden = ["C", "K"]
recalculation = "manual"
iteration = 4
protection = true
[application]
help-file = "APP.HLP"
[print]
header = "Top"
)toml"));
    EXPECT_EQ(app.image.get(image::lastColumn), 12);
    EXPECT_EQ(app.image.get(image::lastRow), 500);
    EXPECT_EQ(app.image.get(image::windowWord(1, image::WindowField::kDefaultWidth)), 11);
    // The column index counts from 0 here, so 1 is column B.
    EXPECT_EQ(app.image.get(image::columnWidth, 1), 20);
    // One bit per column, eight to a byte, counted from 0. C is number 2, so bit 2 of byte 0,
    // value 4. K is number 10, and 10 is 8 + 2, so again bit 2 but in byte 1.
    EXPECT_EQ(app.image.get(image::hiddenColumns, 0), 4u);  // C is column 3
    EXPECT_EQ(app.image.get(image::hiddenColumns, 1), 4u);  // K is column 11
    EXPECT_EQ(app.image.get(image::automaticRecalc), 0);
    EXPECT_EQ(app.image.get(image::iterationCount), 4);
    // A single `iteration` key sets two fields, the count and the switch that turns iteration on.
    EXPECT_EQ(app.image.get(image::iterationOn), 1);
    EXPECT_EQ(app.image.get(image::globalProtection), 1);
    EXPECT_EQ(app.texts[size_t(WorksheetText::kHelpFileName)], "APP.HLP");
    EXPECT_EQ(app.texts[size_t(WorksheetText::kHeader)], "Top");
    FormatEntry f1;
    std::string why;
    // The expected format comes from the compiler's own parser, so the test checks that "F1"
    // reaches the window and does not repeat its bit pattern. Window 2 is the one read, which
    // shows that the default format is not given to window 1 alone.
    ASSERT_TRUE(parseFormatCode("F1", f1, why));
    EXPECT_EQ(app.image.get(image::windowDefaultFormat(2)),
              (StoredFormat{f1.attr, f1.style, f1.picture}));
}

TEST(CompilerFile, SectionsInTheirOrderAndTheTrailer) {
    ByteVector file = buildFile("[cells]\nA1 = \"1\"\n");
    auto sections = applicationSections(file);
    std::vector<std::string> names;
    for (const auto& s : sections) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"code", "title", "worksheet", "settings",
                                               "resources", "menu state"}));
    // The file ends in an 8-byte trailer: a little-endian length in the first four bytes and a
    // fixed mark in the last four. A reader can therefore find the block by starting from the end.
    const uint8_t* t = file.data() + file.size() - 8;
    EXPECT_EQ(t[4], 0x67);
    EXPECT_EQ(t[5], 0xED);
    EXPECT_EQ(t[6], 0xEB);
    EXPECT_EQ(t[7], 0x1D);
    // Each byte is widened to uint32_t before the shift. A plain byte would be promoted to int,
    // and shifting a value of 0x80 or more by 24 would reach the sign bit.
    uint32_t blockLength =
        uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
    // The stored length is the file size less 7, so a file of 1000 bytes would store 993.
    EXPECT_EQ(file.size() - 7 - blockLength, 0u);  // nothing in front of the block
    // Every compressed stream ends on an 8-byte boundary.
    for (const auto& s : sections)
        if (s.name != "settings" && s.name != "resources") {
            EXPECT_EQ(s.size % 8, 0u) << s.name;
        }
}

TEST(CompilerFile, ReadingRefusesDamage) {
    ByteVector file = buildFile("[cells]\nA1 = \"1\"\nA2 = \"'x\"\n");
    AppContents app;
    std::string error;
    ByteVector wrongMagic = file;
    // Flipping one bit in the last byte spoils the mark and leaves the rest of the file as it was.
    wrongMagic.back() ^= 1;
    EXPECT_FALSE(readApplication(wrongMagic, app, error));
    // Here the trailer is intact but the first 40 bytes are gone, so the length it gives no longer
    // fits the file.
    ByteVector cut(file.begin() + 40, file.end());
    EXPECT_FALSE(readApplication(cut, app, error));
    // Just the trailer, with a valid mark and no block in front of it. The reader has to compare
    // the length with the bytes there are before it goes back by that much.
    ByteVector tiny(file.end() - 8, file.end());
    EXPECT_FALSE(readApplication(tiny, app, error));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The entry the compiler made for a cell, as formula text.
std::string entryText(const BuildResult& r, const char* cell) {
    // The result is written to bytes, read back and turned into source text again, so the entry
    // compared is what the file really holds. The lambda is called on the spot to hand the bytes
    // over in one expression.
    AppContents app = testing::readBack([&] {
        ByteVector bytes;
        std::string error;
        EXPECT_TRUE(writeApplication(r.app, bytes, error));
        return bytes;
    }());
    std::string source = applicationSource(app);
    // The newline in front ties the key to the start of a line, so looking for B3 does not stop at
    // AB3.
    std::string key = std::string("\n") + cell + " = ";
    size_t at = source.find(key);
    if (at == std::string::npos) return "";
    // The search starts one past `at` because `at` is itself a newline. If no other newline
    // follows, `end` is npos and substr simply stops at the end of the text.
    size_t end = source.find('\n', at + 1);
    return source.substr(at + key.size(), end - at - key.size());
}

TEST(CompilerFill, CopiesWithReferencesMovedAsACopyWould) {
    BuildResult r = buildApplicationSource(R"toml(
[cells]
A1 = "5"
B1 = { entry = "+A1*$A$1+A$1+$A1", format = "F2" }
C1 = "'A1 stays a label"
D1 = "@IF(A1>0,\"A1\",@UPPER(\"b2\"))"
[[fill]]
from = "B1..D1"
to = "B2..B4"
[[fill]]
from = "A1"
to = "E1..F2"
)toml");
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    // B1 was copied two rows down. The relative row of A1 and $A1 becomes 3, while $A$1 and A$1
    // keep row 1. The text read back has no dollar signs, since the moved references are plain
    // addresses by then. The format is copied along with the entry.
    EXPECT_EQ(entryText(r, "B3"), "{ entry = \"+A3*A1+A1+A3\", format = \"F2\" }");
    // `to` names cells of column B alone, yet column C is filled as well: each target cell is a
    // corner where the whole source B1..D1 is laid down. A label is copied unchanged even when its
    // text looks like an address.
    EXPECT_EQ(entryText(r, "C4"), "\"'A1 stays a label\"");
    // The reference A1 moves to A2, but the quoted "A1" and "b2" are strings and stay as they are.
    EXPECT_NE(entryText(r, "D2").find("@IF(A2>0,\\\"A1\\\",@UPPER(\\\"b2\\\"))"), std::string::npos)
        << entryText(r, "D2");
    // A single source cell fills a whole block, here E1 to F2.
    EXPECT_EQ(entryText(r, "F2"), "{ entry = \"5\" }");
}

TEST(CompilerFill, RefusesOverlapsAndTheEdge) {
    // The first case overlaps a cell that has an entry, and the report points at `to`. In the
    // second, A2 refers to the row above, and from row 1 that would be row 0. In the third the
    // error is placed at the [[fill]] header, because there is no value to point at.
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"[cells]\nA1 = \"1\"\nA3 = \"2\"\n[[fill]]\nfrom = \"A1\"\nto = \"A2..A4\"\n",
         "src.toml:6:6: the fill reaches A3, which is given already"},
        {"[sheet]\nrows = 5\n[cells]\nA2 = \"+A1\"\n[[fill]]\nfrom = \"A2\"\nto = \"B1\"\n",
         "src.toml:7:6: a reference of A2 would leave the worksheet at B1"},
        {"[cells]\nA1 = \"1\"\n[[fill]]\nfrom = \"A1\"\n",
         "src.toml:3:1: a fill needs from and to"},
    };
    for (const auto& c : cases) testing::expectRefused(c.source, c.expected);
}

TEST(CompilerHelp, PagesBecomeTheHelpFile) {
    BuildResult r = buildApplicationSource(R"toml(
[application]
help-file = "APP.HLP"
[[help]]
lines = ["One", { text = "Two", link = 2 }]
[[help]]
lines = []
)toml");
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    // The expected bytes come from buildHelpFile itself, so this checks which pages and links
    // reach it and not the file's layout. A plain string is a line with link 0, and a page without
    // lines still counts as a page.
    EXPECT_EQ(r.helpFile, buildHelpFile({{{"One", 0}, {"Two", 2}}, {}}));
    EXPECT_TRUE(buildApplicationSource("").helpFile.empty());
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The default settings dialogs bind only variables of the dialog table,
// each with a control of its kind, and name only routines the table has:
// the compiler and the runtime agree on every number.
TEST(CompilerDefaults, SettingsDialogsBindVariablesOfTheTable) {
    int dialogs = 0;
    std::vector<std::string> faults;
    std::function<void(const ResourceNode&)> walk = [&](const ResourceNode& n) {
        if (n.kind == kNodeDialog) ++dialogs;
        // The kinds whose `word2` is the index of a dialog variable. The last part is a range
        // test, so it depends on the numeric order of the node kinds: a kind inserted between
        // kNodeText and kNodeValueLabel is treated as bound.
        const bool bound = n.kind == kNodeOptionGroup || n.kind == kNodeDropDown ||
                           n.kind == kNodeCheck || n.kind == kNodeInvertedCheck ||
                           (n.kind >= kNodeText && n.kind <= kNodeValueLabel);
        if (bound) {
            // A null result means the table has no such index, and it is handled first because the
            // kind is read through the pointer afterwards.
            const DialogVariableInfo* info = dialogVariableInfo(n.word2);
            // A custom control needs a custom variable and a text control a text variable. The
            // remaining bound controls, such as checks and drop-downs, accept a variable that is
            // neither.
            const bool text =
                n.kind == kNodeText || n.kind == kNodeTextOnly || n.kind == kNodeValueLabel;
            if (!info) {
                faults.push_back(n.name + ": no variable " + std::to_string(n.word2));
            } else if (n.kind == kNodeCustom ? info->kind != DialogValueKind::kCustom
                       : text                ? info->kind != DialogValueKind::kText
                                             : info->kind == DialogValueKind::kText ||
                                    info->kind == DialogValueKind::kCustom) {
                faults.push_back(n.name + ": the wrong kind of variable " +
                                 std::string(info->name));
            }
        }
        // For ordinary controls a `word3` of 0 means no routine and is passed over. A custom
        // control is checked even with 0, because it cannot work without one.
        if (n.kind >= kNodeGroup && (n.word3 != 0 || n.kind == kNodeCustom)) {
            // Custom controls store the routine's entry number itself, the others store it less 3.
            // A `word3` of 5 therefore means entry 5 for a custom control and entry 8 for a text
            // control.
            const int entry = n.kind == kNodeCustom ? n.word3 : n.word3 + 3;
            const auto routines = dialogRoutineTable();
            if (std::none_of(routines.begin(), routines.end(),
                             [&](const DialogRoutineInfo& r) { return r.entry == entry; }))
                faults.push_back(n.name + ": no routine " + std::to_string(entry));
        }
        for (const ResourceNode& c : n.children) walk(c);
    };
    walk(defaultMainMenu());
    // The exact count guards against an empty success: if the walk met no dialogs, the list of
    // faults would be empty too.
    EXPECT_EQ(dialogs, 3);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(DialogVariableTable, IndexesAndNamesAreUniqueAndFound) {
    std::set<int> indexes;
    std::set<std::string> names;
    for (const DialogVariableInfo& v : dialogVariableTable()) {
        EXPECT_GT(v.index, 0) << v.name;
        EXPECT_LT(v.index, 190) << v.name;
        EXPECT_LE(v.minimum, v.maximum) << v.name;
        // insert reports in `second` whether the value was new, so a repeated index or name fails
        // at the entry that repeats it.
        EXPECT_TRUE(indexes.insert(v.index).second) << v.name;
        EXPECT_TRUE(names.insert(std::string(v.name)).second) << v.name;
        // The name is looked up in capitals, which shows that the search ignores case; a source
        // may therefore write "X-LOW".
        EXPECT_EQ(dialogVariableByName(upperCase(v.name)), v.index) << v.name;
        // Addresses are compared, so the lookup must return the table's own entry and not a copy.
        // This also needs `v` to be a reference.
        EXPECT_EQ(dialogVariableInfo(v.index), &v);
    }
    EXPECT_EQ(dialogVariableByName("no-such-setting"), std::nullopt);
    // 189 is inside the permitted range but belongs to no variable. Giving it to a new one means
    // choosing another free index here.
    EXPECT_EQ(dialogVariableInfo(189), nullptr);
    for (const DialogRoutineInfo& r : dialogRoutineTable())
        EXPECT_EQ(dialogRoutineByName(r.name), r.entry) << r.name;
}

// A source names a control's variable and routine as the tables do; a name
// the tables lack is an error at its place.
TEST(CompilerMenu, DialogControlsBindVariablesAndRoutinesByName) {
    constexpr const char* kDialog = R"toml(
[dialogs.OWN]
kind = "dialog"
width = 40
height = 10
[[dialogs.OWN.items]]
name = "&Range"
kind = "custom"
binding = "print-range"
action = "print-range"
[[dialogs.OWN.items]]
name = "&Low"
kind = "text"
binding = "X-LOW"
action = "number-text"
[[dialogs.OWN.items]]
name = "&Gap"
kind = "number"
binding = 58
)toml";
    BuildResult r = buildApplicationSource(kDialog);
    ASSERT_TRUE(r.ok) << testing::diagnosticsText(r);
    ResourceNode root;
    std::vector<ResourceNode> others;
    ASSERT_TRUE(readResourceTree(r.app.resources, root, others));
    auto own = std::find_if(others.begin(), others.end(),
                            [](const ResourceNode& n) { return n.name == "OWN"; });
    ASSERT_NE(own, others.end());
    // Three children make the indexed reads below valid and show that each item became one
    // control.
    ASSERT_EQ(own->children.size(), 3u);
    EXPECT_EQ(own->children[0].word2, dialog_variable::kPrintRange);
    // The same kind of name is stored in two ways: the custom control keeps the routine's number
    // as it is, while the text control gets it through actionFor. Mixing the two would make the
    // control call a different routine.
    EXPECT_EQ(own->children[0].word3, dialog_routine::kPrintRange);
    EXPECT_EQ(own->children[1].word2, dialog_variable::kXLow);
    EXPECT_EQ(own->children[1].word3, dialog_routine::actionFor(dialog_routine::kNumberText));
    // A binding may also be given as a number, which is stored unchanged.
    EXPECT_EQ(own->children[2].word2, 58);

    for (const char* bad : {"binding = \"no-such-setting\"", "action = \"no-such-routine\"",
                            "action = \"menu-style\"\nkind = \"custom\""}) {
        const std::string source = std::string(
                                       "[dialogs.OWN]\nkind = \"dialog\"\n"
                                       "[[dialogs.OWN.items]]\nname = \"&X\"\n") +
                                   bad + "\n";
        BuildResult b = buildApplicationSource(source);
        EXPECT_FALSE(b.ok) << bad;
        // One mistake gives one diagnostic. A bad name must not set off further errors about the
        // same control.
        EXPECT_EQ(b.diagnostics.size(), 1u) << bad << "\n" << testing::diagnosticsText(b);
    }
}

}  // namespace
}  // namespace tarvo
