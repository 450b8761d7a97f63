// Every graph type of a small sales sheet, drawn on each adapter's screen and
// written as a PIC picture, against the pictures checked in under
// tests/graph/expected. A mismatch writes the actual file into
// build/<tree>/graph-actual and names it. TARVO_UPDATE_EXPECTED=1 rewrites
// the expected files instead (look at them before checking them in).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "graph/graph_draw.h"
#include "graph_fixture.h"
#include "platform/png_file.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Builds a range inside one column, in the order first column, first row, last column, last row.
// The casts are needed because a braced initialiser refuses a narrowing from int to int16_t.
StoredRange columnRange(int column, int first, int last) {
    return {static_cast<int16_t>(column), static_cast<int16_t>(first), static_cast<int16_t>(column),
            static_cast<int16_t>(last)};
}

// A1..A5 months, B..E four series, F the pie codes, G the data labels.
FakeGraphCells salesSheet() {
    // The label column has text only in rows 1 and 5, so rows 2 to 4 of that range read as empty
    // cells. Changing a value here changes the expected files of each graph type that uses its
    // column.
    FakeGraphCells cells;
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May"};
    for (int i = 0; i < 5; ++i) cells.text(1, i + 1, months[i]);
    cells.column(2, 1, {120, 180, 150, 210, 260});
    cells.column(3, 1, {80, 60, 95, 70, 110});
    cells.column(4, 1, {100, 130, 125, 160, 190});
    cells.column(5, 1, {90, 70, 110, 140, 150});
    cells.column(6, 1, {2, 103, 4, 5, 6});
    cells.text(7, 1, "low").text(7, 5, "peak");
    cells.text(8, 1, "Sales by month");
    // Numeric x values, used by the XY graph in place of the month names. Their gaps grow from 1
    // to 4, so points placed at even steps would not match the picture.
    cells.column(9, 1, {1, 2, 4, 7, 11});
    return cells;
}

// Starts from the reset settings and gives four series, in columns 2 to 5, the same format and no
// labels. Only the first series then gets data labels. The switch bends this common base where a
// type reads its ranges differently.
GraphSettings salesGraph(GraphType type) {
    GraphSettings s = GraphSettings::resetSettings();
    s.graphType = type;
    s.xRange = columnRange(1, 1, 5);
    for (int k = 0; k < 4; ++k) {
        s.seriesRange[k] = columnRange(2 + k, 1, 5);
        s.seriesFormat[k] = 3;
        s.labelPosition[k] = GraphSettings::kLabelNone;
    }
    s.legends = {"North", "South", "East", "West", "", ""};
    // The first title is a cell reference, not literal text: \H1 names column 8, row 1, which
    // holds "Sales by month". The other three are plain text.
    s.titles = {"\\H1", "1987", "Month", "Units"};
    s.labelRange[0] = columnRange(7, 1, 5);
    s.labelPosition[0] = 1;
    s.graphOptions |= 1;  // horizontal grid
    switch (type) {
        case GraphType::kXy:
            s.xRange = columnRange(9, 1, 5);
            // An empty range leaves a hole between the first and third series, so the XY picture
            // also covers a series that is not set.
            s.seriesRange[1] = {};
            break;
        case GraphType::kPie:
            // For a pie the second series range holds the codes that go with the slices of the
            // first, not a second set of values.
            s.seriesRange[1] = columnRange(6, 1, 5);
            break;
        case GraphType::kMixed:
            s.seriesRange[3] = columnRange(5, 1, 5);
            s.seriesFormat[3] = 1;
            break;
        default:
            break;
    }
    return s;
}

struct Screen {
    const char* name;
    GraphicsMode mode;
};
const Screen kScreens[] = {{"vga", GraphicsMode::kVga},
                           {"ega", GraphicsMode::kEga},
                           {"cga", GraphicsMode::kCga},
                           {"hercules", GraphicsMode::kHercules}};
// Indexed by the numeric value of GraphType, so the order must follow the enum; 7 gives "mixed".
// Entry 0 is a filler, as the loops start at 1. The names become file names, so renaming one means
// renaming its expected files.
const char* const kTypeNames[] = {"", "line", "bar", "xy", "stacked", "pie", "hlco", "mixed"};

fs::path expectedDir() {
    return fs::path(TARVO_SOURCE_DIR) / "tests/graph/expected";
}
fs::path actualDir() {
    return fs::path(TARVO_BIN_DIR).parent_path() / "graph-actual";
}
// Unset, empty and exactly "0" mean compare. Other values turn on rewriting, even "no" or "00".
bool updating() {
    const char* u = std::getenv("TARVO_UPDATE_EXPECTED");
    return u && *u && std::string(u) != "0";
}

// Binary mode keeps line-end translation out of the comparison. A file that cannot be opened gives
// an empty vector, so a missing expected file shows up as a difference and not as an exception.
std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns void because ASSERT_TRUE needs that. A failed write leaves only this helper, so the
// caller still goes on to report the mismatch itself.
void writeActual(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(actualDir());
    std::string error;
    ASSERT_TRUE(writeFileReplacing((actualDir() / name).string(), bytes, &error)) << error;
}

// Covers 7 types on 4 screens, 28 pictures. A mismatch is recorded without stopping, so one run
// lists all that differ; an empty raster or a failed rewrite ends the test at once.
TEST(GraphExpectedTest, EachTypeOnEachScreenMatchesItsPicture) {
    FakeGraphCells cells = salesSheet();
    for (int t = 1; t <= 7; ++t) {
        GraphSettings s = salesGraph(static_cast<GraphType>(t));
        // Colour on the colour screens for every other type, so both looks
        // are pinned.
        if (t % 2 == 1) s.graphOptions |= GraphSettings::kOptionColour;
        // The cells are read once per type and the same data is drawn on the four screens.
        GraphData d = GraphData::read(s, cells);
        for (const Screen& screen : kScreens) {
            std::string name = std::string(kTypeNames[t]) + "-" + screen.name + ".png";
            // The second member of the screen description is false for Hercules alone, the
            // monochrome card.
            GraphPicture p = drawGraph(s, d, {screen.mode, screen.mode != GraphicsMode::kHercules},
                                       FormatSettings{});
            // Checked before the update branch, so an empty drawing can never replace an expected
            // picture.
            ASSERT_FALSE(p.raster.empty()) << name;
            std::vector<uint8_t> png = encodePng(p.raster);
            if (updating()) {
                std::string error;
                ASSERT_TRUE(writeFileReplacing((expectedDir() / name).string(), png, &error));
                continue;
            }
            Raster expected;
            bool read = readPngFile((expectedDir() / name).string(), &expected);
            // The stored picture is decoded and compared as a raster, so a change in how the PNG
            // is compressed does not fail the test. A false read flag picks the "has no expected
            // picture" wording.
            if (!read || !(expected == p.raster)) {
                writeActual(name, png);
                ADD_FAILURE() << name << (read ? " differs" : " has no expected picture")
                              << "; the actual one is " << (actualDir() / name).string();
            }
        }
    }
}

// A PIC does not depend on a screen mode, so there is one file per type. Here the bytes themselves
// are compared, and the odd-numbered types get the colour option just as in the screen test.
TEST(GraphExpectedTest, EachTypeAsAPicFileMatchesByteForByte) {
    FakeGraphCells cells = salesSheet();
    for (int t = 1; t <= 7; ++t) {
        GraphSettings s = salesGraph(static_cast<GraphType>(t));
        if (t % 2 == 1) s.graphOptions |= GraphSettings::kOptionColour;
        std::vector<uint8_t> pic = graphPic(s, GraphData::read(s, cells), FormatSettings{});
        std::string name = std::string(kTypeNames[t]) + ".pic";
        if (updating()) {
            std::string error;
            ASSERT_TRUE(writeFileReplacing((expectedDir() / name).string(), pic, &error));
            continue;
        }
        if (readBytes(expectedDir() / name) != pic) {
            writeActual(name, pic);
            ADD_FAILURE() << name << " differs; the actual one is "
                          << (actualDir() / name).string();
        }
    }
}

TEST(GraphExpectedTest, PicFilesAreWrittenWhole) {
    FakeGraphCells cells = salesSheet();
    GraphSettings s = salesGraph(GraphType::kBar);
    GraphData d = GraphData::read(s, cells);
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("tarvo-pic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "SALES.PIC";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the writer replaces it.
    std::ofstream(file) << "old";
    std::string error;
    ASSERT_TRUE(writeGraphPic(file.string(), s, d, FormatSettings{}, &error)) << error;
    EXPECT_EQ(readBytes(file), graphPic(s, d, FormatSettings{}));
    // One entry means that only SALES.PIC is there: no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // Into a directory that is not there: refused with the reason.
    EXPECT_FALSE(writeGraphPic((dir / "none" / "X.PIC").string(), s, d, FormatSettings{}, &error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}

TEST(GraphExpectedTest, PngFilesKeepTheRasterAndReplaceWholly) {
    Raster r(5, 3);
    // The remainder keeps each value in 0..15.
    for (size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] = static_cast<uint8_t>(i % 16);
    Raster back;
    ASSERT_TRUE(decodePng(encodePng(r), &back));
    EXPECT_EQ(back, r);
    // Three bytes are shorter than the eight-byte PNG signature. The halved file below tests the
    // other case, a good start whose data breaks off.
    EXPECT_FALSE(decodePng({1, 2, 3}, &back));
    std::vector<uint8_t> cut = encodePng(r);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(decodePng(cut, &back));
    // A file that cannot be written leaves no temporary behind and says why.
    std::string error;
    EXPECT_FALSE(writePngFile("/nonexistent-dir/graph.png", r, &error));
    EXPECT_FALSE(error.empty());
    // The prefix differs from that of the PIC test because both can run in one process and so
    // share a process id.
    fs::path dir = fs::temp_directory_path() / ("tarvo-png-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "G.PNG";
    std::ofstream(file) << "old";
    ASSERT_TRUE(writePngFile(file.string(), r, &error)) << error;
    ASSERT_TRUE(readPngFile(file.string(), &back));
    EXPECT_EQ(back, r);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvo
