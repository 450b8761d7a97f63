/*
 * Asks the user for a file name on the control panel and settles what becomes of a file that
 * already has that name. The work swings between two states, typing a name and picking one from a
 * listing: a typed directory or wildcard hands a pattern to the listing, and a printable key in
 * the listing hands the start of a name back to typing. Names and patterns travel between the two
 * as qualified DOS paths, and an empty string at the end means that no name was given. Drawing the
 * listing records where its lines stand, and mouse clicks are resolved against that record, so
 * drawing has to come before the hit test. Replacing, backing up and deleting first close a file
 * that the runtime holds open.
 */
#include "shell/file_prompt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "core/prompt_text.h"
#include "core/reporter.h"
#include "entry/edit_line.h"
#include "platform/dos_files.h"
#include "screen/colour_table.h"
#include "screen/control_panel.h"
#include "screen/screen.h"

namespace tarvo {

namespace {

constexpr int kPromptRow = 2;
constexpr int kChooserRow = 3;  // the panel style's one line of names
constexpr int kNamesPerLine = 4;
constexpr int kEntryWidth = 16;
// Four entries of 16 columns make 64; the full style's box adds one border column on either side,
// hence the 66 in drawChooser.
constexpr int kLineWidth = kNamesPerLine * kEntryWidth;
// Tested in typeName for printable keys only, so a start text carried over from the chooser may
// already be longer; it can then be edited but not extended.
constexpr size_t kNameLimit = 64;
constexpr KeyCode kF3 = 461;
constexpr KeyCode kMouseKey = 800;
constexpr KeyCode kSpace = ' ';

// Removes spaces only, not tabs. Text made of nothing but spaces becomes empty, which typeName
// treats as a cancelled prompt.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// The range fits one byte, because callers cast these keys to char. It also keeps clear of kChosen
// (0) and kCancelled (-1), since fileChooser returns a printable key through the same int.
bool printable(KeyCode key) {
    return key >= 32 && key <= 254;
}

// The part after the last backslash (or drive colon).
std::string_view lastComponent(std::string_view name) {
    // "C:SALES.WK1" and "C:\DATA\SALES.WK1" both give "SALES.WK1"; a name that ends in a backslash
    // gives an empty part.
    size_t cut = name.find_last_of("\\:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

bool hasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// One part of a name against one part of a pattern.
bool matchPart(std::string_view name, std::string_view pattern) {
    size_t i = 0;
    for (size_t k = 0; k < pattern.size(); ++k) {
        char p = upperCase(pattern[k]);
        // A star ends the comparison at once, so whatever follows it in this part of the pattern
        // has no effect: "S*X" matches "SALES".
        if (p == '*') return true;
        if (p == '?') {
            if (i < name.size()) ++i;
            continue;
        }
        if (i >= name.size() || upperCase(name[i]) != p) return false;
        ++i;
    }
    // Characters left over in the name mean no match: "AB" does not take "ABC".
    return i == name.size();
}

// Both halves are views into the caller's text and must not outlive it. "A.B.C" splits into "A.B"
// and "C"; without a dot the second half is empty.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view s) {
    size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

// Adds the separator only where it is missing: "C:\" and "C:\DATA" with "A.WK1" give "C:\A.WK1"
// and "C:\DATA\A.WK1".
std::string joinDos(const std::string& directory, std::string_view name) {
    std::string out = directory;
    if (out.empty() || out.back() != '\\') out += '\\';
    out += name;
    return out;
}

// The parent of a DOS directory, nothing at a drive's root.
std::optional<std::string> parentOf(const std::string& directory) {
    std::string d = directory;
    // Three characters are a drive's root such as "C:\", whose backslash belongs to the name and
    // must stay.
    if (d.size() > 3 && d.back() == '\\') d.pop_back();
    if (d.size() <= 3) return std::nullopt;
    size_t cut = d.rfind('\\');
    if (cut == std::string::npos) return std::nullopt;
    std::string parent = d.substr(0, cut);
    // Cutting "C:\DATA" at its backslash leaves "C:", so the backslash is put back to name the
    // root "C:\".
    if (parent.size() == 2) parent += '\\';
    return parent;
}

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
    auto [nameBase, nameExt] = splitExtension(name);
    auto [patBase, patExt] = splitExtension(pattern);
    if (pattern.find('.') == std::string_view::npos) {
        // A pattern without a dot asks for names without an extension,
        // unless it ends in a star that takes everything.
        return matchPart(name, pattern);
    }
    // Base and extension must both match: "*.WK1" takes "SALES.WK1", "*.*" also takes "README"
    // because a star accepts an empty extension, and "*." takes "README" but not "SALES.WK1".
    return matchPart(nameBase, patBase) && matchPart(nameExt, patExt);
}

std::string withExtension(std::string_view name, std::string_view extension) {
    std::string_view last = lastComponent(name);
    std::string out(name);
    size_t dot = last.rfind('.');
    // The dot is sought in the last component only, so a dot in a directory's name is left alone.
    // For "C:\DATA\SALES.WK1" the last part has 9 characters and its dot is at 5, so 4 of the 17
    // are dropped before the new extension goes on.
    if (dot != std::string_view::npos) out.resize(out.size() - (last.size() - dot));
    out += '.';
    out += extension;
    return out;
}

std::vector<ChooserEntry> listDirectory(DosFiles& files, const std::string& dosDirectory,
                                        std::string_view pattern) {
    std::vector<ChooserEntry> out;
    auto host = files.toHost(dosDirectory);
    // A directory that cannot be mapped or opened gives an empty list, which the caller cannot
    // tell from one where nothing matches.
    if (!host) return out;
    DIR* dir = ::opendir(host->c_str());
    if (!dir) return out;
    const bool root = dosDirectory.size() <= 3;
    // Directories are collected as "\NAME\" so that, sorted with the files,
    // they come after them; the leading backslash goes afterwards.
    std::vector<std::string> keys;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        const bool dots = name == "." || name == "..";
        if (dots && root) continue;
        struct stat st {};
        std::string path = *host + (host->back() == '/' ? "" : "/") + name;
        // Entries that cannot be examined are left out. stat follows symbolic links, so a link to
        // a directory is listed as a directory.
        if (::stat(path.c_str(), &st) != 0) continue;
        std::string shown = upperCase(name);
        if (S_ISDIR(st.st_mode)) {
            // Directories are taken whatever the pattern says; otherwise "*.WK1" would hide the
            // subdirectories and the tree could not be walked.
            keys.push_back("\\" + shown + "\\");
        } else if (S_ISREG(st.st_mode) && matchesPattern(shown, pattern)) {
            keys.push_back(shown);
        }
    }
    ::closedir(dir);
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        const bool da = a[0] == '\\', db = b[0] == '\\';
        // The kind is compared before the text, because some characters sort after the backslash:
        // by plain comparison "_X.WK1" would land behind "\DATA\". Keys are not empty, since each
        // holds an entry's name, so looking at the first character is valid.
        if (da != db) return db;
        return a < b;
    });
    for (auto& k : keys) {
        ChooserEntry e;
        e.directory = k[0] == '\\';
        // "\DATA\" is shown as "DATA\". The trailing backslash has to stay, as runChooser
        // recognises a directory by it.
        e.shown = e.directory ? k.substr(1) : k;
        out.push_back(std::move(e));
    }
    return out;
}

// ---------------------------------------------------------------- drawing

std::optional<KeyCode> FilePrompts::key() {
    // Without a reader this acts as if the input had ended, which the prompts' loops take as a
    // cancel, so they cannot spin.
    return p_.readKey ? p_.readKey() : std::nullopt;
}

void FilePrompts::drawPrompt(int promptMessage, std::string_view text, int cursor) {
    Screen& s = p_.screen;
    const int width = s.geometry().usableColumns;
    std::string line = promptLead(p_.messageText ? p_.messageText(promptMessage) : std::string());
    const int start = int(line.size());
    line += text;
    // Long names scroll so that the cursor stays in view.
    int offset = std::max(0, start + cursor - width + 1);
    // With 80 columns, a lead of 20 characters and the cursor at 70, the offset is 11 and the
    // cursor lands in column 80, the last one. The minimum keeps substr from throwing should the
    // offset pass the end of the line.
    std::string visible = line.substr(std::min<size_t>(size_t(offset), line.size()));
    s.writeField(kPromptRow, 1, width, s.colour(colour::kPanel), visible);
    s.setCursor(kPromptRow, std::min(width, start + cursor - offset + 1));
}

void FilePrompts::drawChooser(ChooserStyle style, const std::vector<std::string>& entries,
                              int current, int& firstLine, std::string_view header) {
    Screen& s = p_.screen;
    // Rounds up so that a partly filled last line counts: 9 entries take 3 lines.
    const int lines = (int(entries.size()) + kNamesPerLine - 1) / kNamesPerLine;
    auto lineText = [&](int line) {
        std::string text;
        for (int k = 0; k < kNamesPerLine; ++k) {
            size_t i = size_t(line * kNamesPerLine + k);
            // Cells beyond the last entry are blank, and longer names are cut to 16 characters on
            // the screen while the list itself keeps them whole.
            std::string e = i < entries.size() ? entries[i].substr(0, kEntryWidth) : "";
            e.resize(kEntryWidth, ' ');
            text += e;
        }
        return text;
    };
    const uint8_t normal = s.colour(colour::kPanel);
    const uint8_t highlight = s.colour(colour::kHighlight);
    const int currentLine = current / kNamesPerLine;
    const int currentColumn = (current % kNamesPerLine) * kEntryWidth + 1;
    if (!header.empty()) s.writeField(kPromptRow, 1, s.geometry().usableColumns, normal, header);
    if (style == ChooserStyle::kPanel) {
        s.writeField(kChooserRow, 1, s.geometry().usableColumns, normal, lineText(currentLine));
        s.fillAttribute(kChooserRow, currentColumn, kEntryWidth, highlight);
        s.hideCursor();
        shown_ = {kChooserRow, 1, currentLine, 1};
        return;
    }
    const int rows = s.geometry().lastScreenRow + 1;
    int top = std::max(1, p_.boxTop);
    // Two rows are kept back for the box's borders; the next step shrinks the box to the lines
    // there are.
    int height = std::clamp(p_.boxHeight, 1, std::max(1, rows - 2));
    height = std::min(height, std::max(1, lines));
    // A box that would run off the bottom moves up instead of shrinking: with 25 rows, top 10 and
    // height 18, the bottom border would be on row 29, so the top becomes 6 and the bottom row 25.
    if (top + height + 1 > rows) top = std::max(1, rows - height - 1);
    if (currentLine < firstLine) firstLine = currentLine;
    if (currentLine >= firstLine + height) firstLine = currentLine - height + 1;
    const int left = (s.geometry().usableColumns - (kLineWidth + 2)) / 2 + 1;
    s.drawBox(left, top, top + height + 1, kLineWidth + 2, normal, false);
    for (int r = 0; r < height; ++r) {
        int line = firstLine + r;
        s.writeField(top + 1 + r, left + 1, kLineWidth, normal, line < lines ? lineText(line) : "");
    }
    s.fillAttribute(top + 1 + currentLine - firstLine, left + currentColumn, kEntryWidth,
                    highlight);
    s.hideCursor();
    // Must describe exactly the rows, columns and first line just written, as entryAt turns clicks
    // into entries from it.
    shown_ = {top + 1, left + 1, firstLine, height};
}

int FilePrompts::entryAt(int row, int column, int count) const {
    const int line = row - shown_.firstRow;
    const int offset = column - shown_.firstColumn;
    if (line < 0 || line >= shown_.lines || offset < 0 || offset >= kLineWidth) return -1;
    const int index = (shown_.firstLine + line) * kNamesPerLine + offset / kEntryWidth;
    return index < count ? index : -1;
}

// ---------------------------------------------------------------- chooser

int FilePrompts::fileChooser(int promptMessage, ChooserStyle& style,
                             const std::vector<std::string>& entries, std::string& chosen,
                             bool allowBackspace, std::string_view header) {
    const int n = int(entries.size());
    int current = 0;
    int firstLine = 0;
    // The chooser takes the mouse's clicks itself while it runs.
    if (p_.passMouse) p_.passMouse(true);
    // Hands the clicks back on whichever return ends the chooser. It refers to the function in p_
    // rather than copying it.
    struct Restore {
        const std::function<void(bool)>& pass;
        ~Restore() {
            if (pass) pass(false);
        }
    } restore{p_.passMouse};
    const std::string head =
        header.empty() && p_.messageText ? p_.messageText(promptMessage) : std::string(header);
    for (;;) {
        if (n > 0) {
            drawChooser(style, entries, current, firstLine, head);
        } else {
            // Nothing matches: the prompt says where, a key may start typing.
            Screen& s = p_.screen;
            const int width = s.geometry().usableColumns;
            s.writeField(kPromptRow, 1, width, s.colour(colour::kPanel), head);
            s.writeField(kChooserRow, 1, width, s.colour(colour::kPanel), "");
        }
        auto k = key();
        if (!k || *k == keys::escape || *k == keys::breakKey || *k == keys::breakKeyword)
            return kCancelled;
        // This is -1 for an empty list, so the cases that use it as an index test n first.
        const int last = n - 1;
        // Page keys move by the box's height in the full style; the panel style shows one line, so
        // there they move like the up and down arrows.
        const int page = style == ChooserStyle::kFull ? std::max(1, p_.boxHeight) : 1;
        auto moveBy = [&](int delta) {
            // A move that would leave the list is refused whole, not cut short: with 10 entries,
            // Down from entry 7 would reach 11, so it beeps and stays. Left and right wrap round
            // instead.
            int to = current + delta;
            if (n == 0 || to < 0 || to > last) {
                if (p_.beep) p_.beep();
                return;
            }
            current = to;
        };
        switch (*k) {
            case keys::enter:
                if (n == 0) {
                    if (p_.beep) p_.beep();
                    break;
                }
                // The list keeps whole names, so a long host name is chosen
                // whole though only its first characters fit the line.
                chosen = entries[size_t(current)];
                while (!chosen.empty() && chosen.back() == ' ') chosen.pop_back();
                return kChosen;
            case keys::right:
            case kSpace:
                if (n > 0) current = current == last ? 0 : current + 1;
                break;
            case keys::left:
                if (n > 0) current = current == 0 ? last : current - 1;
                break;
            case keys::down:
                moveBy(kNamesPerLine);
                break;
            case keys::up:
                moveBy(-kNamesPerLine);
                break;
            case keys::pageDown:
                moveBy(kNamesPerLine * page);
                break;
            case keys::pageUp:
                moveBy(-kNamesPerLine * page);
                break;
            case keys::home:
                current = 0;
                firstLine = 0;
                break;
            case keys::end:
                if (n > 0) current = last;
                break;
            case kMouseKey: {
                // A click makes an entry current; a click on the current one
                // chooses it.
                auto cell = p_.clickedCell ? p_.clickedCell() : std::nullopt;
                // With no entries this is -1 whatever an earlier drawing left in shown_, so a
                // click in an empty list just beeps.
                const int at = cell ? entryAt(cell->first, cell->second, n) : -1;
                if (at < 0) {
                    if (p_.beep) p_.beep();
                } else if (at == current) {
                    chosen = entries[size_t(current)];
                    while (!chosen.empty() && chosen.back() == ' ') chosen.pop_back();
                    return kChosen;
                } else {
                    current = at;
                }
                break;
            }
            case kF3:
                if (p_.menuStyleSetting) {
                    if (p_.beep) p_.beep();
                } else {
                    // The style is the caller's variable, so in runChooser the switch lasts while
                    // the user walks from directory to directory.
                    style =
                        style == ChooserStyle::kPanel ? ChooserStyle::kFull : ChooserStyle::kPanel;
                    if (p_.redraw) p_.redraw();
                }
                break;
            case keys::backspace:
                if (allowBackspace) return keys::backspace;
                if (p_.beep) p_.beep();
                break;
            default:
                if (printable(*k)) return *k;
                if (p_.beep) p_.beep();
                break;
        }
    }
}

// ---------------------------------------------------------------- the prompt

std::optional<std::string> FilePrompts::typeName(int promptMessage, std::string start,
                                                 std::string_view extension,
                                                 std::string* chooserPattern) {
    // There are three outcomes besides a full name: nothing with chooserPattern set means go to
    // the list, nothing with it untouched means cancelled, and an empty string means the name
    // could not be qualified. askFileName relies on chooserPattern being empty when it calls.
    EditLine line;
    line.begin(std::move(start));
    for (;;) {
        drawPrompt(promptMessage, line.text(), line.cursor());
        auto k = key();
        if (!k || *k == keys::breakKey) return std::nullopt;
        if (*k == keys::enter) {
            std::string name(trim(line.text()));
            if (name.empty()) return std::nullopt;
            auto q = p_.files.qualifyPath(name);
            if (!q.ok) return std::string();
            // This is a view into q.name, so it must not be used once an extension has been
            // appended there, as the text may move.
            const std::string_view last = lastComponent(q.name);
            if (p_.files.directoryExists(q.name)) {
                *chooserPattern = joinDos(q.name, "*." + std::string(extension));
                return std::nullopt;
            }
            // "SALES*" gets the default extension and lists "SALES*.WK1"; a pattern with its own
            // dot is kept as typed.
            if (hasWildcards(last)) {
                std::string pattern = q.name;
                if (last.find('.') == std::string_view::npos)
                    pattern += "." + std::string(extension);
                *chooserPattern = pattern;
                return std::nullopt;
            }
            // "SALES" becomes "SALES.WK1" when the default is WK1, while a name that already has a
            // dot keeps its own ending.
            if (last.find('.') == std::string_view::npos && !extension.empty())
                q.name += "." + std::string(extension);
            return q.name;
        }
        // Only printable characters and the edit keys; the line holds at most
        // a path's worth.
        if (printable(*k) && line.text().size() >= kNameLimit) {
            if (p_.beep) p_.beep();
            continue;
        }
        EditOutcome outcome = line.handleKey(*k, false, p_.settings);
        if (outcome == EditOutcome::kCancelled) return std::nullopt;
        if (outcome == EditOutcome::kRefused || outcome == EditOutcome::kNotEdit) {
            if (p_.beep) p_.beep();
        }
    }
}

std::string FilePrompts::runChooser(int promptMessage, std::string pattern, ChooserStyle style,
                                    std::string* typedStart) {
    // Returns the full name chosen. An empty result means cancelled, unless typedStart was filled,
    // which sends askFileName back to typing. The split needs a backslash in the pattern:
    // "C:\*.WK1" gives "C:" and "*.WK1", and the root's backslash is then restored.
    size_t cut = pattern.rfind('\\');
    std::string directory = pattern.substr(0, cut);
    if (directory.size() == 2) directory += '\\';
    std::string mask = pattern.substr(cut + 1);
    for (;;) {
        // Read again on each turn, so the list follows a change of directory.
        std::vector<ChooserEntry> listed = listDirectory(p_.files, directory, mask);
        std::vector<std::string> shown;
        for (const auto& e : listed) shown.push_back(e.shown);
        std::string chosen;
        const std::string header =
            promptLead(p_.messageText ? p_.messageText(promptMessage) : std::string()) +
            joinDos(directory, mask);
        int r = fileChooser(promptMessage, style, shown, chosen, true, header);
        if (p_.redraw) p_.redraw();
        if (r == kCancelled) return {};
        // Backspace and the "..\" entry both go up one level; at a drive's root there is no
        // parent, so it beeps and shows the same list.
        if (r == keys::backspace || (r == kChosen && chosen == "..\\")) {
            if (auto parent = parentOf(directory)) {
                directory = *parent;
            } else if (p_.beep) {
                p_.beep();
            }
            continue;
        }
        if (r == kChosen) {
            if (chosen == ".\\") continue;
            if (!chosen.empty() && chosen.back() == '\\') {
                chosen.pop_back();
                directory = joinDos(directory, chosen);
                continue;
            }
            return joinDos(directory, chosen);
        }
        // A printable key: back to typing, from this directory.
        *typedStart = joinDos(directory, std::string(1, char(r)));
        return {};
    }
}

// The caller's mode comes back when the prompt ends, whichever way it ends.
std::string FilePrompts::fileNamePrompt(int promptMessage, std::string_view defaultExtension,
                                        std::string_view defaultName, ChooserStyle style,
                                        std::string_view directory) {
    // askFileName returns from many places, so the mode is saved and restored around it here.
    // Without a way to read the mode, nothing is put back.
    const std::optional<int> callerMode = p_.mode ? std::optional<int>(p_.mode()) : std::nullopt;
    if (p_.setMode) p_.setMode(mode::kEdit);
    std::string name = askFileName(promptMessage, defaultExtension, defaultName, style, directory);
    if (callerMode && p_.setMode) p_.setMode(*callerMode);
    return name;
}

std::string FilePrompts::askFileName(int promptMessage, std::string_view defaultExtension,
                                     std::string_view defaultName, ChooserStyle style,
                                     std::string_view directory) {
    const std::string extension(defaultExtension);
    std::string typed;
    std::string pattern;
    bool typing = false;
    if (!defaultName.empty()) {
        for (;;) {
            const std::string shown(defaultName);
            drawPrompt(promptMessage, shown, int(shown.size()));
            auto k = key();
            if (!k || *k == keys::escape || *k == keys::breakKey) return {};
            if (*k == keys::enter) {
                auto q = p_.files.qualifyPath(defaultName);
                if (!q.ok) return {};
                if (lastComponent(q.name).find('.') == std::string_view::npos && !extension.empty())
                    q.name += "." + extension;
                return q.name;
            }
            if (printable(*k)) {
                // The first printable key replaces the whole default name and starts a new one;
                // the default can be accepted or replaced, not edited.
                typed = std::string(1, char(*k));
                typing = true;
                break;
            }
            if (p_.beep) p_.beep();
        }
    } else if (directory.empty()) {
        // With an empty extension the pattern is "*.", which lists only names without an
        // extension.
        pattern = joinDos(p_.files.currentDirectory(), "*." + extension);
    } else {
        // A directory that cannot be named cancels, as Escape would.
        auto q = p_.files.qualifyPath(directory);
        if (!q.ok) return {};
        pattern = joinDos(q.name, "*." + extension);
    }
    for (;;) {
        if (typing) {
            std::string next;
            auto name = typeName(promptMessage, typed, extension, &next);
            // This may be the empty string of a name that could not be qualified, which ends the
            // prompt as a cancel does.
            if (name) return *name;
            if (next.empty()) return {};
            pattern = next;
            typing = false;
        }
        std::string start;
        std::string chosen = runChooser(promptMessage, pattern, style, &start);
        if (!chosen.empty()) return chosen;
        if (start.empty()) return {};
        typed = start;
        typing = true;
    }
}

// ---------------------------------------------------------------- replacing

const HeldFile* FilePrompts::heldFor(const std::string& name) {
    for (const HeldFile& h : p_.heldFiles) {
        // Compares full names without regard to case, so callers qualify the name first. The held
        // name is asked for afresh each time, and an empty name matches nothing.
        if (h.name && !name.empty() && upperCase(h.name()) == upperCase(name)) return &h;
    }
    return nullptr;
}

// The current data file and the application file are closed before they are
// touched; one that is not held open (it was opened read-only) is refused.
bool FilePrompts::releaseHeld(const std::string& name) {
    const HeldFile* h = heldFor(name);
    if (!h) return true;
    if (h->held && h->held()) {
        if (h->close) h->close();
        return true;
    }
    p_.reporter.showMessage(kMsgFileNotHeld);
    return false;
}

bool FilePrompts::fileDelete(const std::string& name) {
    auto q = p_.files.qualifyPath(name);
    const std::string full = q.ok ? q.name : name;
    if (!releaseHeld(full)) return false;
    if (!p_.files.remove(full)) {
        // The system's error text is shown only when no critical error is flagged. The flag is
        // cleared either way, so that it does not colour the next file operation.
        if (!p_.files.criticalErrorFlag())
            p_.reporter.showText(std::strerror(p_.files.lastError()));
        p_.files.clearCriticalError();
        return false;
    }
    return true;
}

ReplaceChoice FilePrompts::confirmReplace(const std::string& name) {
    if (!p_.files.fileExists(name)) return ReplaceChoice::kAbsent;
    const std::optional<int> callerMode = p_.mode ? std::optional<int>(p_.mode()) : std::nullopt;
    if (p_.setMode) p_.setMode(mode::kMenu);
    // With nobody to ask, the answer is 0, which cancels, so an existing file is not replaced
    // unasked.
    const int answer = p_.questions ? p_.questions->replaceOrBackup(name) : 0;
    if (callerMode && p_.setMode) p_.setMode(*callerMode);
    if (p_.redraw) p_.redraw();
    return applyReplace(name, answer);
}

ReplaceChoice FilePrompts::applyReplace(const std::string& name, std::optional<int> answer) {
    auto q = p_.files.qualifyPath(name);
    if (answer == kReplaceAnswer) {
        // The old file stays until the new one is complete: the writer
        // renames its finished file over it, so a failed write loses nothing.
        return releaseHeld(q.ok ? q.name : name) ? ReplaceChoice::kReplace : ReplaceChoice::kCancel;
    }
    // An empty answer equals neither number and ends here as a cancel. releaseHeld stands last so
    // that the file is closed only once a backup was really asked for and the name is qualified.
    if (answer != kBackupAnswer || !q.ok || !releaseHeld(q.name)) return ReplaceChoice::kCancel;
    const std::string backup = withExtension(q.name, "BAK");
    // An earlier backup is removed before the rename, and the rename is tried only if that worked.
    // For "SALES.WK1" the backup is "SALES.BAK".
    if ((p_.files.fileExists(backup) && !p_.files.remove(backup)) ||
        !p_.files.rename(q.name, backup)) {
        p_.reporter.showMessage(kMsgBackupFailed);
        return ReplaceChoice::kCancel;
    }
    return ReplaceChoice::kBackup;
}

int PanelReplaceQuestion::replaceOrBackup(const std::string& name) {
    struct Choice {
        const char* text;
        int answer;
    };
    // Cancel comes first, so Enter pressed at once changes nothing. The first letters must be
    // capitals and differ from one another, because a typed letter is matched against them.
    static constexpr Choice kChoices[] = {
        {"Cancel", 0}, {"Replace", kReplaceAnswer}, {"Backup", kBackupAnswer}};
    constexpr int kCount = int(std::size(kChoices));
    const int width = screen_.geometry().usableColumns;
    const uint8_t normal = screen_.colour(colour::kPanel);
    const uint8_t highlight = screen_.colour(colour::kHighlight);
    int current = 0;
    for (;;) {
        screen_.writeField(kPromptRow, 1, width, normal, name);
        std::string line;
        int columns[kCount];
        for (int i = 0; i < kCount; ++i) {
            // The column is taken before the text is added: Cancel starts in column 1, Replace in
            // 9 and Backup in 18, two spaces apart.
            columns[i] = int(line.size()) + 1;
            line += kChoices[i].text;
            line += "  ";
        }
        screen_.writeField(kChooserRow, 1, width, normal, line);
        screen_.fillAttribute(kChooserRow, columns[current],
                              int(std::strlen(kChoices[current].text)), highlight);
        screen_.hideCursor();
        auto k = readKey_ ? readKey_() : std::nullopt;
        if (!k || *k == keys::escape || *k == keys::breakKey) return 0;
        if (*k == keys::enter) return kChoices[current].answer;
        if (*k == keys::right || *k == ' ') {
            current = (current + 1) % kCount;
            continue;
        }
        if (*k == keys::left) {
            // Adding kCount - 1 instead of subtracting 1 keeps the remainder from going negative:
            // from 0 it gives 2.
            current = (current + kCount - 1) % kCount;
            continue;
        }
        bool found = false;
        for (const Choice& c : kChoices) {
            // Larger key codes are kept out because the cast to char would fold them onto letters:
            // 323 would pass for 67, a C.
            if (*k < 256 && upperCase(char(*k)) == c.text[0]) return c.answer;
        }
        if (!found && beep_) beep_();
    }
}

// ---------------------------------------------------------------- conveniences

std::string FilePrompts::nameChooser(int promptMessage, const std::vector<std::string>& names,
                                     bool allowTyping) {
    std::vector<std::string> listed;
    // Names that begin with an exclamation mark are not offered in the list, though typeOne
    // accepts them, as it does not compare what is typed with the list.
    for (const auto& n : names)
        if (n.empty() || n[0] != '!') listed.push_back(n);
    auto typeOne = [&](std::string start) -> std::string {
        EditLine line;
        line.begin(std::move(start));
        for (;;) {
            drawPrompt(promptMessage, line.text(), line.cursor());
            auto k = key();
            if (!k || *k == keys::breakKey) return {};
            if (*k == keys::enter) return upperCase(trim(line.text()));
            EditOutcome outcome = line.handleKey(*k, false, p_.settings);
            if (outcome == EditOutcome::kCancelled) return {};
            if (outcome == EditOutcome::kRefused || outcome == EditOutcome::kNotEdit)
                if (p_.beep) p_.beep();
        }
    };
    // allowTyping counts only here, when the list is empty; with names to show, a printable key
    // starts typing whatever its value.
    if (listed.empty()) return allowTyping ? typeOne({}) : std::string();
    ChooserStyle style = p_.menuStyleSetting ? ChooserStyle::kFull : ChooserStyle::kPanel;
    std::string chosen;
    int r = fileChooser(promptMessage, style, listed, chosen, false);
    if (p_.redraw) p_.redraw();
    if (r == kChosen) return chosen;
    if (r == kCancelled) return {};
    return typeOne(std::string(1, char(r)));
}

std::string FilePrompts::promptExisting(int promptMessage, std::string_view extension,
                                        std::string_view defaultName) {
    std::string name = fileNamePrompt(promptMessage, extension, defaultName);
    if (name.empty()) return {};
    if (!p_.files.fileExists(name)) {
        p_.reporter.showMessage(kMsgFileDoesNotExist, name);
        return {};
    }
    return name;
}

std::string FilePrompts::promptForWriting(int promptMessage, std::string_view extension,
                                          std::string_view defaultName) {
    std::string name = fileNamePrompt(promptMessage, extension, defaultName);
    if (name.empty()) return {};
    // A directory can still turn up after the prompt, for instance when "OLD" is typed and
    // "OLD.WK1" is a directory, so it is refused before any question about replacing.
    if (p_.files.directoryExists(name)) {
        p_.reporter.showMessage(kMsgCantOpenFile, name);
        return {};
    }
    // Absent, replace and backup all mean that the file may be written, so the caller gets just
    // the name and is not told which it was.
    return confirmReplace(name) == ReplaceChoice::kCancel ? std::string() : name;
}

}  // namespace tarvo
