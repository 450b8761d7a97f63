// tarvo-build SOURCE [-o APP.OVR]: compiles an application source.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "compiler/app_source.h"
#include "core/ascii.h"
#include "platform/dos_files.h"
#include "shell/worksheet_file.h"

namespace {

// The stream is a parameter because --help is an answer and goes to standard output with status 0,
// while a wrong command line sends the same text to standard error with status 2.
void usage(std::ostream& out) {
    out << "usage: tarvo-build SOURCE [-o APP.OVR] [--password-table HEX] [--no-data]\n"
           "Compiles an application source (TOML) into an application file. Without -o the\n"
           "file is named after the source with the extension OVR, in upper case. Beside it\n"
           "goes the application's first data file (no entries yet), unless --no-data, spelled\n"
           "as the application file is (lower.ovr, lower.wk1), and the help file of its\n"
           "[[help]] pages, under its help-file name.\n";
}

// Only the last path component changes and the directory stays as typed: src/loan.toml gives
// src/LOAN.OVR.
std::string defaultOutput(const std::string& source) {
    std::string base = source;
    size_t slash = base.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    // Cuts at the last dot, so a.b.toml becomes a.b. The test dot > 0 keeps a name such as .toml
    // whole, which would otherwise shrink to nothing.
    if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return dir + tarvo::upperCase(name) + ".OVR";
}

// The data file the runtime reads at start: the application's name with the
// data file extension of its settings, beside it.
bool writeFirstDataFile(const std::string& output, const tarvo::AppContents& app,
                        const tarvo::BuildOptions& options) {
    std::string extension = app.settings.text(tarvo::settings::dataFileExtension);
    // Settings without a data file extension mean there is nothing to write, which counts as
    // success.
    if (extension.empty()) return true;
    extension = tarvo::upperCase(extension);
    std::string base = output;
    size_t slash = base.find_last_of('/');
    // A dot counts only after the last slash. In out.d/loan the dot belongs to the directory, and
    // cutting there would leave just "out".
    if (size_t dot = base.find_last_of('.');
        dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.resize(dot);
    // lower.ovr goes with lower.wk1, LOAN.OVR with LOAN.WK1.
    std::string path = tarvo::spellLike(output, base + "." + extension);
    // The empty sheet takes its dimensions from the application's image, so that both files
    // describe the same worksheet.
    int lastColumn = app.image.get(tarvo::image::lastColumn);
    int lastRow = app.image.get(tarvo::image::lastRow);
    std::string error;
    if (!tarvo::writeInitialDataFile(path, lastColumn, lastRow,
                                     tarvo::sheetFileOptions(app.settings, options.passwordTable),
                                     error)) {
        std::cerr << path << ": cannot write: " << error << "\n";
        return false;
    }
    return true;
}

// The help pages, beside the application under the help file's name (its
// last component: the runtime looks for it in the data file's directory and
// along PATH).
bool writeHelpFile(const std::string& output, const tarvo::BuildResult& result) {
    // No help bytes means no help file is wanted, so this is a success and not an error.
    if (result.helpFile.empty()) return true;
    std::string name = result.app.texts[size_t(tarvo::WorksheetText::kHelpFileName)];
    // The stored name may be a DOS path, so backslash and drive colon end a directory part as well
    // as the slash: C:\HELP\LOAN.HLP leaves LOAN.HLP.
    if (size_t cut = name.find_last_of("\\/:"); cut != std::string::npos) name.erase(0, cut + 1);
    size_t slash = output.find_last_of('/');
    std::string path = (slash == std::string::npos ? "" : output.substr(0, slash + 1)) + name;
    std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.helpFile.data()),
              std::streamsize(result.helpFile.size()));
    out.close();
    // A failed open, write or close all leave the stream in a failed state, so one test after
    // close() covers the three. The rename runs only when the temporary file is complete.
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << path << ": cannot write: " << std::strerror(errno) << "\n";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Exit status: 0 when everything was written or --help or --version answered, 1 when the source
// cannot be read or compiled or a file cannot be written, 2 for a bad command line or password
// table.
int main(int argc, char** argv) {
    std::string source, output;
    bool writeData = true;
    bool tableGiven = false;
    tarvo::BuildOptions options;
    // Arguments act in the order given: --help or --version ends the program as soon as it is
    // reached, but a bad argument before it is reported first.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            usage(std::cout);
            return 0;
        } else if (a == "--version") {
            std::cout << "tarvo-build " << TARVO_VERSION << "\n";
            return 0;
        } else if (a == "--no-data") {
            writeData = false;
        } else if (a == "-o" && i + 1 < argc) {
            // The increment consumes the value. When -o is the last argument it has none, fails
            // the test above and ends up in the unknown option branch.
            output = argv[++i];
        } else if (a == "--password-table" && i + 1 < argc) {
            auto table = tarvo::parsePasswordTable(argv[++i]);
            if (!table) {
                std::cerr << "tarvo-build: the password table needs 20 bytes in hexadecimal\n";
                return 2;
            }
            options.passwordTable = *table;
            tableGiven = true;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tarvo-build: unknown option " << a << "\n";
            usage(std::cerr);
            return 2;
        } else if (source.empty()) {
            source = a;
        } else {
            usage(std::cerr);
            return 2;
        }
    }
    if (source.empty()) {
        usage(std::cerr);
        return 2;
    }
    // The environment is consulted only when the option is absent, so a malformed variable does
    // not stop a build that names its own table.
    if (!tableGiven) {
        // The same setting the runtime reads.
        bool valid = true;
        const char* value = std::getenv(tarvo::kPasswordTableVariable);
        options.passwordTable = tarvo::passwordTableSetting(
            value ? std::optional<std::string>(value) : std::nullopt, &valid);
        if (!valid) {
            std::cerr << "tarvo-build: " << tarvo::kPasswordTableVariable
                      << " needs 20 bytes in hexadecimal\n";
            return 2;
        }
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": cannot open: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tarvo::BuildResult result = tarvo::buildApplicationSource(text, options);
    // Printed before ok is tested, so the diagnostics of a successful build are shown too.
    for (const auto& d : result.diagnostics)
        std::cerr << tarvo::formatDiagnostic(source, d) << "\n";
    if (!result.ok) return 1;
    tarvo::ByteVector bytes;
    std::string error;
    // The application is first laid out in memory. If that fails, no output file has been touched
    // yet.
    if (!tarvo::writeApplication(result.app, bytes, error)) {
        std::cerr << source << ": " << error << "\n";
        return 1;
    }
    if (output.empty()) output = defaultOutput(source);
    // Written beside the target and renamed, so a failed write leaves no half file.
    std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::cerr << output << ": cannot write: " << std::strerror(errno) << "\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::cerr << output << ": cannot write: " << std::strerror(errno) << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    // The application file is already in place here. If the data or help file then fails, the
    // status is 1 but the new application file stays.
    if (writeData && !writeFirstDataFile(output, result.app, options)) return 1;
    if (!writeHelpFile(output, result)) return 1;
    return 0;
}
