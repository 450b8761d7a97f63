// Makes the fuzz targets' seed corpora from the project's own material: the
// example applications and their data files as the build makes them (and
// those data files saved again compressed and sealed), the example sources,
// and the readable seed lists beside this file.
//
//     make_seeds SOURCE_DIR EXAMPLES_BUILD_DIR OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "graph/graph_settings.h"
#include "shell/loader_harness.h"
#include "shell/worksheet_file.h"

namespace fs = std::filesystem;
using namespace tarvo;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int seedCount = 0;
// The sealing key of the sealed seeds; the target reads it after the choice.
constexpr uint8_t kSeedKey = 0x5A;

void writeSeed(const fs::path& dir, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / ("seed" + std::to_string(++seedCount)), std::ios::binary) << bytes;
}

std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// \e, \r, \t, \\ and \xNN in a seed line.
std::string unescaped(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char c = line[++i];
        if (c == 'e') {
            out += '\x1B';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < line.size()) {
            out += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The worksheet of an example application saved in each form: plain,
// compressed, sealed, and both. The choice byte of the target says the form.
std::vector<std::pair<uint8_t, std::string>> savedForms(const std::string& application) {
    tarvo::testing::LoaderHarness h;
    h.write("APP.OVR", std::vector<uint8_t>(application.begin(), application.end()));
    std::vector<std::pair<uint8_t, std::string>> out;
    try {
        if (!h.load()) return out;
        WorksheetFiles sheets(*h.store, h.stack, h.files, h.reporter, h.engine->dictionaries());
        const struct {
            uint8_t choice;
            bool compress, seal;
        } forms[] = {{0, false, false}, {4, true, false}, {8, false, true}, {12, true, true}};
        for (const auto& f : forms) {
            SheetFileOptions options;
            options.compress = f.compress;
            if (f.seal) options.sealKey = kSeedKey;
            const std::string name = "OUT" + std::to_string(f.choice) + ".WK1";
            if (sheets.sheetSave(h.dosName(name), SaveScope::kAll, options))
                out.emplace_back(f.choice, readFile(fs::path(h.dir.path()) / name));
        }
    } catch (const ProgramExit&) {
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_seeds SOURCE_DIR EXAMPLES_BUILD_DIR OUT_DIR\n";
        return 2;
    }
    const fs::path source = argv[1], examples = argv[2], out = argv[3];
    fs::remove_all(out);
    for (const auto& e : fs::directory_iterator(examples)) {
        const std::string ext = e.path().extension().string();
        const std::string bytes = readFile(e.path());
        if (ext == ".OVR") {
            writeSeed(out / "app_file", bytes);
            writeSeed(out / "app_dump", bytes);
            // Each use (retrieve, combine, link, records) of each form.
            for (const auto& [choice, form] : savedForms(bytes))
                for (uint8_t use = 0; use < 4; ++use)
                    writeSeed(out / "worksheet_file",
                              std::string{char(choice | use), char(kSeedKey)} + form);
        } else if (ext == ".HLP") {
            writeSeed(out / "help_file", bytes);
        } else if (ext == ".WK1") {
            writeSeed(out / "worksheet_file", std::string{0, char(kSeedKey)} + bytes);
        }
    }
    for (const auto& e : fs::directory_iterator(source / "examples"))
        if (e.path().extension() == ".toml") writeSeed(out / "app_source", readFile(e.path()));
    const fs::path seeds = source / "fuzz" / "seeds";
    for (const auto& line : lines(seeds / "formulas.txt")) writeSeed(out / "formula", line);
    for (const auto& line : lines(seeds / "keys.txt")) writeSeed(out / "key_syntax", line);
    for (const auto& line : lines(seeds / "terminal.txt"))
        writeSeed(out / "terminal_input", unescaped(line));
    for (const auto& line : lines(seeds / "dif.txt")) writeSeed(out / "dif", unescaped(line));
    for (const auto& line : lines(seeds / "text_import.txt"))
        writeSeed(out / "text_import", unescaped(line));
    // Format code, tab, width, tab, entry: the target takes the code's line,
    // a width byte and a settings byte before the entry.
    for (const auto& line : lines(seeds / "entries.txt")) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const int width = std::stoi(line.substr(a + 1, b - a - 1));
        for (uint8_t punctuation : {uint8_t{0}, uint8_t{0x65}})
            writeSeed(out / "entry_format", line.substr(0, a) + "\n" + char(width - 1) +
                                                char(punctuation) + line.substr(b + 1));
    }
    // Graph blocks of every type with two series over a few numbers: the
    // block, a screen byte, then nine bytes a cell (kind 1: a number).
    for (int type = 0; type <= 7; ++type) {
        GraphSettings g = GraphSettings::resetSettings();
        g.graphType = static_cast<GraphType>(type);
        g.xRange = {1, 1, 1, 4};
        g.seriesRange[0] = {2, 1, 2, 4};
        g.seriesRange[1] = {3, 1, 3, 4};
        g.seriesFormat = {3, 3, 0, 0, 0, 0};
        g.titles[0] = "Seed";
        g.legends[0] = "\\A1";
        auto block = g.encoded();
        std::string bytes(block.begin(), block.end());
        bytes += char(type);
        for (int i = 0; i < 48; ++i) {
            double v = (i * 37) % 11 - 3;
            bytes += char(1);
            bytes.append(reinterpret_cast<const char*>(&v), 8);
        }
        writeSeed(out / "graph", bytes);
    }
    // Spooler data files: the hand-off's fixture and small ranges with every
    // kind of record, a hidden column and a wide one, each behind the three
    // bytes that choose the page (columns, lines, fit switches).
    {
        const std::string fixture =
            readFile(source / "tests" / "print" / "expected" / "FIXTURE.vrk");
        auto word = [](int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
        auto record = [&](int row, int column, char kind, const std::string& text) {
            return word(row) + word(column) + kind + word(int(text.size())) + text;
        };
        std::string kinds = std::string("VRKd\0", 5) + word(2) + word(6) + word(3) + word(6);
        kinds += std::string{9, 0, 12, char(240)};
        kinds += record(2, 3, 'L', "Name  ") + record(3, 3, 'R', "12.50") +
                 record(4, 3, 'C', " Mid ") + record(5, 3, 'D', "---------") +
                 record(6, 3, 'B', "bar") + record(2, 5, 'R', "1234567890123") +
                 record(3, 5, 'L', "A long text that runs on  ") + record(2, 6, 'L', "wide");
        kinds += std::string(7, '\0');
        const std::string shapes[] = {std::string{79, 59, 0}, std::string{20, 5, 1},
                                      std::string{20, 5, 2}, std::string{10, 2, 3}};
        for (const std::string& shape : shapes) {
            if (!fixture.empty()) writeSeed(out / "vrk", shape + fixture);
            writeSeed(out / "vrk", shape + kinds);
        }
    }
    std::cout << seedCount << " seeds in " << out << "\n";
    return 0;
}
