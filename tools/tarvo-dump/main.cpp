// tarvo-dump [--source | --messages] APP: a summary of an application file,
// a source that tarvo-build compiles into the same application, or its
// messages. Every text is printed in UTF-8.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compiler/app_build.h"
#include "compiler/app_source.h"
#include "core/ascii.h"
#include "core/byte_order.h"
#include "core/cp437.h"
#include "formula/opcodes.h"
#include "platform/child_process.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "screen/help.h"
#include "shell/runtime.h"
#include "store/cell_record.h"

namespace {

// Turns a compiled application into readable text on standard output: a summary, a source, or a
// message list. main parses the options, applicationPath resolves the name to a host file, and
// readApplication decodes its bytes into one AppContents that the chosen printer reads. For a
// source, helpPages runs before anything is printed, so a help file that cannot be used leaves
// standard output empty. Complaints go to standard error, with exit status 2 for a bad command
// line and 1 for a file that cannot be used.
void usage(std::ostream& out) {
    out << "usage: tarvo-dump [--source [--help-file FILE] | --messages] [--password-table HEX] "
           "APP\n"
           "       tarvo-dump --messages\n"
           "Prints a summary of an application file (APP gets the extension OVR when it\n"
           "has none; its name is found without regard to case); with --source, a source\n"
           "that tarvo-build compiles into the same application, with the pages of its\n"
           "help file as [[help]] when that file is beside the application (or is named\n"
           "with --help-file); with --messages, the messages by number, '*' marking those\n"
           "the application sets itself. Without APP, --messages lists the messages every\n"
           "application gets unless its source overrides them. The compiled form keeps no\n"
           "'$' of absolute references: --source writes every reference without them.\n";
}

// The messages by number; with `app`, its own, marked where they are not the
// default text.
void messageList(const tarvo::AppContents* app) {
    // Keyed by number, so the list comes out in ascending order whatever order defaultMessages
    // has; a repeated number keeps its last text.
    std::map<int, std::string> defaults;
    for (const auto& m : tarvo::defaultMessages()) defaults[m.number] = m.text;
    auto line = [](char mark, int number, const std::string& text) {
        std::printf("%c%5d  %s\n", mark, number, tarvo::cp437ToUtf8(text).c_str());
    };
    if (!app) {
        for (const auto& [number, text] : defaults) line(' ', number, text);
        return;
    }
    // From here the application's own table is walked, so a default number that it lacks is not
    // printed.
    std::map<int, std::string> own;
    for (const auto& m : app->resources.messages) own[m.number] = m.text;
    for (const auto& [number, text] : own) {
        auto d = defaults.find(number);
        // The mark is blank only when the number has a default and the text is identical; a number
        // without a default also gets '*'.
        line(d != defaults.end() && d->second == text ? ' ' : '*', number, text);
    }
}

// Falls back to "/" when getcwd fails, for instance on a path that does not fit the 4096 bytes.
// Returning through c_str() ends the string at the first NUL, which drops the unused rest of the
// buffer.
std::string currentDirectory() {
    std::string buffer(4096, '\0');
    if (!::getcwd(buffer.data(), buffer.size())) return "/";
    return buffer.c_str();
}

struct AppPath {
    std::string host;   // the file to open
    std::string shown;  // the name given, as the file is spelled
};

// The file of an application name as tarvo-run finds it: with the extension
// OVR when it has none, without regard to case.
AppPath applicationPath(const std::string& name) {
    tarvo::Environment env = tarvo::Environment::fromProcess();
    tarvo::DosFiles files(env, currentDirectory());
    std::string dos = files.fromHost(name);
    const bool extended = !tarvo::Runtime::hasExtension(dos);
    if (extended) dos += ".OVR";
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the directory is empty.
    // For "apps/budget" it is "apps/", and a file spelled BUDGET.OVR is then shown as
    // "apps/BUDGET.OVR".
    const std::string directory = name.substr(0, name.find_last_of('/') + 1);
    auto host = files.toHost(dos);
    // An unresolved name goes back as typed, plus the extension if one was added; main's attempt
    // to open it then produces the error, in the user's own spelling.
    if (!host || !files.fileExists(dos)) {
        const std::string given = extended ? name + ".OVR" : name;
        return {given, given};
    }
    return {*host, directory + host->substr(host->find_last_of('/') + 1)};
}

// Replaces whatever bytes held. An empty file counts as success with no bytes; a file that cannot
// be opened leaves bytes untouched.
bool readWholeFile(const std::string& path, tarvo::ByteVector& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The help file's pages for the source: the file named, or the one the
// application names, beside the application as tarvo-build wrote it (found
// without regard to case). Nothing when there is none to read; false when
// one cannot be read or is damaged (said on standard error).
bool helpPages(const tarvo::AppContents& app, const std::string& appHost, const std::string& named,
               std::optional<std::vector<tarvo::HelpSourcePage>>& out) {
    std::string name = app.texts[size_t(tarvo::WorksheetText::kHelpFileName)];
    // Drops drive and directories, so "C:\APPS\MAIN.HLP" becomes "MAIN.HLP" and the search stays
    // in the application's own directory.
    if (size_t cut = name.find_last_of("\\/:"); cut != std::string::npos) name.erase(0, cut + 1);
    // A file named on the command line skips the search, but the application must still name a
    // help file itself, or the call fails below.
    std::string path = named;
    if (named.empty()) {
        // Returning true with out unset is the "no pages" result: the source is still written,
        // without [[help]].
        if (name.empty() || tarvo::upperCase(name) == tarvo::kNoHelpName) return true;
        const size_t slash = appHost.find_last_of('/');
        // A bare file name has no slash, so its directory is the current one.
        const std::string directory = slash == std::string::npos ? "." : appHost.substr(0, slash);
        auto found = tarvo::findInHostDirectory(directory, name, false);
        if (!found) {
            // A warning, not a failure, because the user did not ask for a particular file; one
            // named with --help-file that cannot be opened returns false instead.
            std::cerr << "tarvo-dump: " << tarvo::cp437ToUtf8(name)
                      << ": the help file is not beside the application; the source has no "
                         "[[help]] pages (name the file with --help-file)\n";
            return true;
        }
        path = *found;
    } else if (name.empty()) {
        std::cerr << "tarvo-dump: the application names no help file, so its source cannot "
                     "carry help pages\n";
        return false;
    }
    tarvo::ByteVector bytes;
    if (!readWholeFile(path, bytes)) {
        std::cerr << path << ": cannot open: " << std::strerror(errno) << "\n";
        return false;
    }
    tarvo::HelpFileContents contents;
    std::string error;
    if (!tarvo::readHelpFile(bytes, contents, error)) {
        std::cerr << path << ": damaged help file: " << error << "\n";
        return false;
    }
    // Notes go to standard error, so they cannot end up inside the source on standard output.
    for (const std::string& note : contents.notes) std::cerr << path << ": " << note << "\n";
    // Set after both reading and decoding have succeeded, so a value in out means complete pages.
    out = std::move(contents.pages);
    return true;
}

// Counts the node itself and all its descendants: a leaf gives 1, a node with two leaves gives 3.
// The recursion goes as deep as the tree.
int countNodes(const tarvo::ResourceNode& n) {
    int total = 1;
    for (const auto& c : n.children) total += countNodes(c);
    return total;
}

// The named settings that are set (not zero, not empty), one line.
void settingsSummary(const tarvo::ApplicationSettings& settings) {
    using tarvo::FieldKind;
    auto bytes = settings.bytes();
    std::cout << "settings:";
    for (const auto& f : tarvo::settingsFields()) {
        for (int i = 0; i < f.count; ++i) {
            // The elements of a repeated field lie back to back: with size 2 and offset 10,
            // element 3 starts at 16.
            size_t at = f.offset + size_t(i) * f.size;
            // Later elements lie further on, so the first one past the end finishes this field;
            // the outer loop still goes on to the next field.
            if (at + f.size > bytes.size()) break;
            std::string name = f.name;
            if (f.count > 1) name += "[" + std::to_string(i) + "]";
            if (f.kind == FieldKind::kText) {
                std::string text;
                // The text ends at a zero byte or at the field's full width, so a text that fills
                // its field needs no terminator.
                for (size_t k = 0; k < f.size && bytes[at + k]; ++k) text += char(bytes[at + k]);
                if (!text.empty())
                    std::cout << " " << name << "=\"" << tarvo::cp437ToUtf8(text) << "\"";
            } else if (f.kind == FieldKind::kByte || f.kind == FieldKind::kWord ||
                       f.kind == FieldKind::kSignedWord) {
                int value =
                    f.size == 1 ? bytes[at] : int(tarvo::loadLittle<uint16_t>(bytes.data() + at));
                // The load above is unsigned; the cast restores the sign, so 0xFFFF prints as -1
                // and not as 65535.
                if (f.kind == FieldKind::kSignedWord) value = int16_t(value);
                if (value != 0) std::cout << " " << name << "=" << value;
            }
        }
    }
    std::cout << "\n";
}

void summary(const std::string& name, const tarvo::ByteVector& file,
             const tarvo::AppContents& app) {
    using namespace tarvo;
    std::cout << name << ": " << file.size() << " bytes\nsections:\n";
    for (const auto& s : applicationSections(file))
        std::cout << "  " << s.name << " at " << s.offset << ", " << s.size << " bytes\n";
    settingsSummary(app.settings);
    std::cout << "sheet: " << app.image.get(image::lastColumn) << " columns, "
              << app.image.get(image::lastRow) << " rows\n";
    long labels = 0, values = 0, empty = 0, formulas = 0;
    for (int column = 1; column <= 256; ++column) {
        // columnStart and columnEnd give a half-open range of indexes into records; a column whose
        // two values are equal adds nothing.
        for (long i = app.columnStart(column); i < app.columnEnd(column); ++i) {
            uint16_t flags = app.records[size_t(i)].flags;
            // The order of the tests decides the class: a label is counted as a label whatever its
            // other flags, and the state is looked at only when the first two tests fail. One
            // counter rises per record, so the four totals add up to the records visited.
            if ((flags & CellFlags::kKindMask) == CellFlags::kKindLabel)
                ++labels;
            else if (flags & CellFlags::kInputCell)
                ++formulas;
            else if ((flags & CellFlags::kStateMask) == CellFlags::kStateNoValue)
                ++empty;
            else
                ++values;
        }
    }
    std::cout << "cells: " << labels << " labels, " << formulas << " computed, " << empty
              << " formatted only, " << values << " other\n";
    long chain = 0;
    for (const auto& block : app.code) {
        // One block can hold several formulas, so formula heads are counted, not blocks. The
        // walker views block.code through a span, and the block must outlive it.
        FormulaWalker walker(std::span<const uint8_t>(block.code));
        CodeStep step;
        while (walker.next(step))
            if (step.opcode == op::kFormulaHead || step.opcode == op::kFormulaHeadInteger) ++chain;
    }
    std::cout << "chain: " << chain << " formulas in " << app.code.size() << " blocks\n";
    std::cout << "names: " << app.image.get(image::nameCount)
              << ", graphs: " << app.image.get(image::graphCount) << "\n";
    ResourceNode root;
    std::vector<ResourceNode> others;
    // When the tree cannot be read the menu line is left out and the rest of the summary still
    // prints.
    if (readResourceTree(app.resources, root, others)) {
        // countNodes includes the root, which is no menu item: three top items with two children
        // each make 10 nodes, hence 9 items.
        std::cout << "menus: " << root.children.size() << " top items, " << countNodes(root) - 1
                  << " items in all; dialogs:";
        for (const auto& d : others) std::cout << " " << cp437ToUtf8(d.name);
        std::cout << "\n";
    }
    int resident = 0;
    for (const auto& m : app.resources.messages) resident += m.resident ? 1 : 0;
    std::cout << "messages: " << app.resources.messages.size() << " (" << resident
              << " resident)\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool source = false, messages = false;
    std::string name, helpFile;
    tarvo::BuildOptions options;
    // Options and APP may come in any order. --help and --version return at once, before later
    // arguments are looked at.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            usage(std::cout);
            return 0;
        } else if (a == "--version") {
            std::cout << "tarvo-dump " << TARVO_VERSION << "\n";
            return 0;
        } else if (a == "--source") {
            source = true;
        } else if (a == "--help-file" && i + 1 < argc) {
            // The option is matched only when an argument follows; as the last argument it falls
            // through to the '-' branch, which prints the usage and returns 2.
            helpFile = argv[++i];
            // helpPages takes an empty name to mean that none was given, so an explicit empty one
            // is refused here.
            if (helpFile.empty()) {
                usage(std::cerr);
                return 2;
            }
        } else if (a == "--messages") {
            messages = true;
        } else if (a == "--password-table" && i + 1 < argc) {
            auto table = tarvo::parsePasswordTable(argv[++i]);
            if (!table) {
                std::cerr << "tarvo-dump: the password table needs 20 bytes in hexadecimal\n";
                return 2;
            }
            // Used by applicationSource alone; the summary and the message list do not depend on
            // it.
            options.passwordTable = *table;
        } else if (!a.empty() && a[0] == '-') {
            usage(std::cerr);
            return 2;
        } else if (name.empty()) {
            name = a;
        } else {
            usage(std::cerr);
            return 2;
        }
    }
    // Has to come before the next test, which rejects every call without a name.
    if (name.empty() && messages && !source) {
        messageList(nullptr);
        return 0;
    }
    if (name.empty() || (source && messages) || (!helpFile.empty() && !source)) {
        usage(std::cerr);
        return 2;
    }
    const AppPath path = applicationPath(name);
    name = path.shown;
    std::ifstream in(path.host, std::ios::binary);
    if (!in) {
        std::cerr << name << ": cannot open: " << std::strerror(errno) << "\n";
        return 1;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    tarvo::ByteVector file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tarvo::AppContents app;
    std::string error;
    if (!tarvo::readApplication(file, app, error)) {
        std::cerr << name << ": not a valid application file: " << error << "\n";
        return 1;
    }
    if (source) {
        std::optional<std::vector<tarvo::HelpSourcePage>> help;
        if (!helpPages(app, path.host, helpFile, help)) return 1;
        // The pointer refers into the local optional, which outlives the call; null stands for a
        // source without help pages.
        std::cout << tarvo::applicationSource(app, options, help ? &*help : nullptr);
    } else if (messages)
        messageList(&app);
    else
        summary(name, file, app);
    return 0;
}
