// What every application gets unless its source says otherwise: the message
// texts the runtime asks for, a main menu that reaches every built-in
// command, and the dialogs the runtime looks up by name.
#include "compiler/app_source.h"
#include "macro/dialog_variables.h"

namespace tarvo {

namespace {

// One row of the message table. The table is constexpr and holds plain pointers to string
// literals, so building it needs no allocation. defaultMessages() turns the rows into
// CatalogueMessage records and adds the resident flag, which has no column here.
struct Text {
    // The key of the message. The rows stand in rising order and no number occurs twice; the gaps,
    // such as 4 and 6, are numbers without a default text. residentByDefault() tests these same
    // numbers, so renumbering a row may need a change there too.
    uint16_t number;
    // The number identifies a message, not its text: 52 and 54 both read "Page length: ". Trailing
    // blanks belong to the text, also in fragments without a colon such as "Erase " and "Title ".
    const char* text;
};

// Plain English, at most 80 characters each. Prompts end with a colon and a
// blank so that an offered answer follows them.
constexpr Text kMessages[] = {
    {1, "Internal error: evaluation stack not empty"},
    {2, "Go to cell: "},
    {3, "Cell is outside the worksheet"},
    {5, "Starting the application"},
    {7, "Help file not found"},
    {9, "Type EXIT and press Enter to return to"},
    {10, "Program not found"},
    {11, "Choose an item: "},
    {12, "Choose a foreground colour: "},
    {14, "This display cannot show that many lines"},
    {17, "Colour file to load: "},
    {19, "This cell does not accept an entry"},
    {20, "File to save: "},
    {21, "This cell is protected"},
    {22, "The file could not be written completely"},
    {23, "That column is hidden"},
    {26, "File to retrieve: "},
    {27, "File to erase: "},
    {28, "Erase "},
    {29, "Printer or print file error"},
    {32, "Choose a file: "},
    {36, "Directory not found"},
    {42, "Print range: "},
    {43, "Invalid Password"},
    {50, "No more matches"},
    {51, "The data file is not held open"},
    {52, "Page length: "},
    {53, "Right margin: "},
    {54, "Page length: "},
    {55, "Left margin: "},
    {56, "Column gap: "},
    {58, "Setup string: "},
    {59, "Search range: "},
    {60, "Search for: "},
    {61, "Replace with: "},
    {62, "Iteration count (1-50): "},
    {63, "The data file is in use by another program"},
    {106, "Memory status"},
    {114, "The files are held already"},
    {124, "Data file name: "},
    {130, "? (Y/N) "},
    // Panel line 1: what the current cell holds.
    {139, "Entered text: "},
    {140, "Text: "},
    {141, "Entered: "},
    {142, "Value: "},
    {144, "The file could not be read"},
    {146, "Text shown for zero: "},
    {153, "The application file could not be rewritten: "},
    {154, "DIF file: "},
    {155, "Range: "},
    {156, "Rows or columns first? (R/C) "},
    {158, "Rows or columns first? (R/C) "},
    {159, "Invalid format line"},
    {160, "The DIF file is damaged"},
    {162, "X range: "},
    {163, "Y range: "},
    {164, "Output range: "},
    {170, "Number of decimals (0-15): "},
    {171, "Invalid serial speed"},
    {173, "Column width (1-240): "},
    {176, "Password: "},
    {178, "Range to extract: "},
    {179, "No serial port"},
    {184, "No more than 10 data tables"},
    {185, "Table range: "},
    {186, "A table needs at least two rows and two columns"},
    {187, "The table needs a label at"},
    {188, "No data table is set"},
    {189, "Not a cell reference at"},
    {190, "Fill range: "},
    {191, "Start value: "},
    {192, "Step value: "},
    {193, "Stop value: "},
    {194, "Data range: "},
    {195, "Primary key: "},
    {196, "Secondary key: "},
    {197, "The key column is outside the data range"},
    {200, "Text file to import: "},
    {201, "Range: "},
    {202, "Range name: "},
    {203, "Range name to delete: "},
    {204, "Range name not found"},
    {208, "No unprotected cell in the input range"},
    {209, "No range names"},
    {212, "Default column width (1-240): "},
    {213, "Header: "},
    {214, "Footer: "},
    {215, "Top margin: "},
    {216, "Bottom margin: "},
    {217, "Border range: "},
    {218, "Print file: "},
    {219, "Default "},
    {220, "No print range is set"},
    {221, "The first cell is not a format line"},
    {222, "Copy from: "},
    {223, "Copy to: "},
    {225, "Range names"},
    {229, "No drill-down cell in the worksheet"},
    {230, "Input range: "},
    {231, "Criteria range: "},
    {232, "Output range: "},
    {233, "Insert the next page and press a key"},
    {234, "The output range is full"},
    {235, "Values range: "},
    {236, "Bin range: "},
    {238, "Columns to show: "},
    {239, "Columns to hide: "},
    {240, "Currency symbol: "},
    {241, "Application to start: "},
    {242, "The transposed range overlaps the source"},
    {243, "Current directory: "},
    {245, "Invalid source range"},
    {246, "Column range: "},
    {247, "Range name in the file: "},
    {249, "Legend range: "},
    {250, "Range to protect: "},
    {251, "Range to unprotect: "},
    {252, "Too many nested macro calls"},
    {253, "Sort order (A/D): "},
    {254, "A hidden column is in the way"},
    {255, "Invalid cell or range in a macro"},
    {257, "Input cell 1: "},
    {258, "Input cell 2: "},
    {259, "X range: "},
    {260, "Legend for series "},
    {261, "Out of memory. Press [Enter] and save your data"},
    {262, "Graph name to delete: "},
    {263, "Graph name: "},
    {264, "Graph to view: "},
    {266, "Lower limit: "},
    {267, "Upper limit: "},
    {268, "Skip factor (1-8192): "},
    {269, "Title "},
    {270, "Group range: "},
    {271, "Picture file: "},
    {272, "Top-of-page code: "},
    {273, "Before-footer code: "},
    {275, "Data-label range: "},
    {276, "After-header code: "},
    {277, "Label: "},
    {278, "Error in a macro command"},
    {279, "Emphasis-on code: "},
    {280, "Emphasis-off code: "},
    {281, "Rows to insert: "},
    {282, "Rows to delete: "},
    {283, "The rows include a fixed row"},
    {284, "Input column: "},
    {285, "Output range: "},
    {287, "Save as: "},
    {288, "File to combine: "},
    {289, "The worksheet would pass 32000 rows"},
    {290, "Margins too large for the page length"},
    {291, "Series A range: "},
    {292, "Series B range: "},
    {293, "Series C range: "},
    {294, "Series D range: "},
    {295, "Series E range: "},
    {296, "Series F range: "},
    {297, "Data labels of series A: "},
    {298, "Data labels of series B: "},
    {299, "Data labels of series C: "},
    {300, "Data labels of series D: "},
    {301, "Data labels of series E: "},
    {302, "Data labels of series F: "},
    {303, "First matrix: "},
    {304, "Second matrix: "},
    {305, "Output range: "},
    {306, "Matrix to invert: "},
    {307, "The matrix is not square"},
    {308, "The matrix cannot be inverted"},
    {309, "Not enough data for the regression"},
    {310, "The matrix sizes do not fit"},
    {311, "The matrix holds a value that is not a number"},
    {312, "The X range holds a value that is not a number"},
    {313, "The Y range does not fit the X range"},
    {314, "Regression Output:"},
    {315, "Constant"},
    {316, "Std Err of Y Est"},
    {317, "R Squared"},
    {318, "No. of Observations"},
    {319, "Degrees of Freedom"},
    {320, "X Coefficient(s)"},
    {321, "Std Err of Coef."},
    {340, "Printing"},
    {355, "No more memory pages"},
    {356, "A table of names is damaged"},
    {357, "Too many named graphs"},
    {358, "Too many different formats"},
    {359, "Not a cell, range or range name"},
    {371, "The print spooler could not be started"},
    {373, "The print spooler reported an error"},
    {374, "Drive not ready"},
    {378, "Printer out of paper"},
    {379, "Disk or device error"},
    {380, "Disk is write-protected"},
    {381, "Internal error"},
    {384, "File does not exist"},
    {385, "Directory does not exist"},
    {386, "Device error"},
    {387, "The backup file could not be made"},
    {388, "Invalid file name"},
    {390, "Mouse repeat delay (-1 to 500): "},
    {393, "The settings cannot be updated while the library is in use"},
    {400, "F2 edits this dialog"},
    {401, "Press Esc to stop printing"},
    {406, "Printing..."},
};

// Shown on every start; kept in memory rather than read each time.
bool residentByDefault(uint16_t number) {
    // The match is by number alone, so for the table above the flag is set on the starting message
    // (5), the two refusals of an entry (19 and 21) and the F2 line (400). Every other number
    // gives false, which means a newly added message is not resident unless it is listed here.
    return number == 5 || number == 19 || number == 21 || number == 400;
}

// Builds a leaf of a menu: a command node with its number in word2. Everything not set here keeps
// the defaults of ResourceNode, so state, word3, word4 and the position stay 0 and there are no
// children. The ampersand in a name stands before the hot key, so a new item needs a letter that
// its own level does not use yet; duplicateHotKeys() finds clashes.
ResourceNode item(const char* name, uint16_t command, const char* hint = "") {
    ResourceNode n;
    n.kind = kNodeCommand;
    n.name = name;
    n.word2 = command;
    n.hint = hint;
    return n;
}

// Builds a submenu around finished children, so a menu tree is written from the inside out as
// nested calls. A submenu has no command: word2 stays 0. The children come by value and are moved
// into the node, which saves a second copy of the whole subtree. An empty list is accepted, and
// children can be assigned later, as defaultMainMenu() does.
ResourceNode menu(const char* name, const char* hint, std::vector<ResourceNode> children) {
    ResourceNode n;
    n.kind = kNodeSubmenu;
    n.name = name;
    n.hint = hint;
    n.children = std::move(children);
    return n;
}

// The format commands, shared by the range and the default-format menus.
std::vector<ResourceNode> formatItems() {
    // A new vector is built on each call, so one caller can change its list without touching the
    // other's; the default-format menu inserts an item of its own at the front. Both menus carry
    // the same commands 5000 to 5025, so the number alone does not tell a range format from the
    // default format. The hot key of "Da&te" is T, which leaves D free for the "&Default" item
    // inserted there.
    return {
        item("&Fixed", 5000),
        item("&Scientific", 5001),
        item("&Currency", 5002),
        item("Co&mma", 5003),
        item("&General", 5004),
        item("&Bar", 5005),
        item("&Percent", 5006),
        menu("Da&te", "Date and time formats",
             {item("&1 DD-MMM-YY", 5007), item("&2 DD-MMM", 5008), item("&3 MMM-YY", 5009),
              item("&4 Long international", 5010), item("&5 Short international", 5011),
              item("&6 HH:MM:SS AM", 5012), item("&7 HH:MM AM", 5013), item("&8 Long time", 5014),
              item("&9 Short time", 5015)}),
        item("&Hidden", 5016),
        menu("&Options", "Signs, parentheses and zeros",
             {item("&Plus on", 5017), item("Plus o&ff", 5018), item("P&arentheses", 5019),
              item("C&R/DR", 5020), item("&Decimal point", 5021), item("&Trim zeros", 5022),
              item("&Yes/No", 5023), item("&Blank zero", 5024)}),
        item("&Reset", 5025),
    };
}

// Items for consecutive command numbers, named in order.
std::vector<ResourceNode> run(uint16_t first, std::initializer_list<const char*> names) {
    // The position in the list decides the command. run(5118, nine speeds) gives 5118 to "110" and
    // 5126 to "19200". Inserting or reordering names therefore changes the commands of the items
    // behind them, and a longer list can run into numbers used elsewhere: the parities start at
    // 5127. The items get no hint.
    std::vector<ResourceNode> items;
    uint16_t n = first;
    for (const char* name : names) items.push_back(item(name, n++));
    return items;
}

// ------------------------------------------------------------------ dialogs
// The settings dialogs of the global, print and graph settings, each owned
// by the menu item whose command prepares what it shows. Positions are
// relative to the dialog's window (column 1 is its frame); the last three
// lines hold the separator, the buttons and the frame.

namespace dv = dialog_variable;

// The value numberField() stores in word4, the extra word of the record. The other control helpers
// leave that word at 0.
constexpr uint8_t kDigitsSet = 3;

// The base of the dialog helpers. The arguments are ints for the callers' convenience but are cut
// to the field sizes of the node: position, width and height must lie in 0 to 255, since 256 would
// become 0 without any message. The last two numbers change meaning with the kind: a text field
// keeps its greatest length in height, a check box its bit in width, and an option its value in
// width.
ResourceNode control(uint16_t kind, const char* name, int binding, int column, int row,
                     int width = 0, int height = 0) {
    ResourceNode n;
    n.kind = kind;
    n.name = name;
    n.word2 = uint16_t(binding);
    n.column = uint8_t(column);
    n.row = uint8_t(row);
    n.width = uint8_t(width);
    n.height = uint8_t(height);
    return n;
}

// A fixed text. Binding 0 means that no variable belongs to it, and the size stays 0. It also
// serves as the heading of an option group, because the groups themselves are built with an empty
// name.
ResourceNode label(const char* name, int column, int row) {
    return control(kNodeLabel, name, 0, column, row);
}

// Differs from label() in its kind and in carrying a binding, so the text is tied to a variable.
// The dialogs use it for values that are set elsewhere, such as the default format and the
// directory. The names end in a colon and a blank to keep the value apart from the label.
ResourceNode shownValue(const char* name, int binding, int column, int row) {
    return control(kNodeValueLabel, name, binding, column, row);
}

// A check box on one bit (1 = the lowest) of its variable.
ResourceNode check(const char* name, int binding, int column, int row, int bit = 1) {
    // The bit travels in the width argument of control(). It is a position and not a mask: bit 3
    // has the weight 4, and passing 4 would select the bit of weight 8. Boxes that share a
    // variable must differ in this number, as the X and Y scale boxes do with bits 1 and 2 of
    // kScaleMode.
    return control(kNodeCheck, name, binding, column, row, bit);
}

// The greatest length travels in the height argument of control(), so it must fit a byte too. It
// is independent of the width: the page header field is 28 columns wide and accepts 89 characters.
ResourceNode textField(const char* name, int binding, int column, int row, int width,
                       int maxLength) {
    return control(kNodeText, name, binding, column, row, width, maxLength);
}

// The width is passed twice, as the visible width and as the greatest length, so a number cannot
// be longer than its field. Choose the width by the largest value: 2 for the iteration count (up
// to 50), 3 for a column width (up to 240), 4 for the skip factor (up to 8192).
ResourceNode numberField(const char* name, int binding, int column, int row, int width) {
    ResourceNode n = control(kNodeNumber, name, binding, column, row, width, width);
    n.word4 = kDigitsSet;
    return n;
}

// One choice of an option group as the dialog tables below write it. The value is what the group's
// variable holds when this option is chosen. It ends up in the one-byte width of the node, so it
// must lie in 0 to 255.
struct Option {
    const char* name;
    int value, column, row;
};

// An option group: its options share the group's variable.
ResourceNode options(int binding, int column, int row, std::initializer_list<Option> list) {
    // The binding goes on the group and the options get 0, so the variable is named in one place.
    // The group has no text of its own. Option positions count from the dialog window, not from
    // the group: the group at 3, 3 in the global settings has its first option at 3, 3 as well.
    ResourceNode group = control(kNodeOptionGroup, "", binding, column, row);
    for (const Option& o : list)
        group.children.push_back(control(kNodeOption, o.name, 0, o.column, o.row, o.value));
    return group;
}

// A drop-down list: the chosen option's name shows after the label.
ResourceNode dropDown(const char* name, int binding, int column, int row,
                      std::initializer_list<const char*> names, int first = 0) {
    // The values count up from first in list order, so the order of the names is the encoding of
    // the variable. For the data bits "5" stands for 0 and "8" for 3; the digits shown are not the
    // value stored. A name inserted in the middle gives the later ones new values. The options all
    // take the position of the list itself.
    ResourceNode list = control(kNodeDropDown, name, binding, column, row);
    int value = first;
    for (const char* n : names)
        list.children.push_back(control(kNodeOption, n, 0, column, row, value++));
    return list;
}

// The common frame of the three settings dialogs. All have the same window, 76 by 21 with its
// corner at column 3, row 2, so it reaches column 78 and row 22 and fits a screen of 80 by 25. The
// controls of the three dialogs go no lower than row 17, which leaves the bottom lines to the
// buttons.
ResourceNode dialog(const char* name, const char* hint, std::vector<ResourceNode> children,
                    int okRoutine = 0) {
    ResourceNode d = control(kNodeDialog, name, 0, 3, 2, 76, 21);
    d.hint = hint;
    // 0 stands for no routine and leaves word3 at 0. Otherwise the routine number is converted by
    // actionFor() first, because word3 of a dialog holds an action and not the bare routine
    // number.
    if (okRoutine) d.word3 = uint16_t(dialog_routine::actionFor(okRoutine));
    d.children = std::move(children);
    return d;
}

// Controls from column 42 on form the right half, so texts and fields of the left half must end
// before it. The option values follow the order of the matching menu commands in
// defaultMainMenu(): punctuation 1 to 8 parallels the items A to H (5042 to 5049), date and time 1
// to 4 the items 1 to 4. Keep both lists in step when one changes.
ResourceNode globalSettingsDialog() {
    // The beep box is an inverted check because its variable records that the beep is off: the box
    // is ticked while the bit is clear. It is built with control() directly, and the last argument
    // is its bit, as in check(). For recalculation, Automatic is written first although its value
    // is 1 and Manual's is 0; the written order does not matter, since options() takes explicit
    // values.
    return dialog(
        "Settings", "The global settings",
        {
            label("Punctuation", 3, 2),
            options(dv::kPunctuation, 3, 3,
                    {{". , ,", 1, 3, 3},
                     {", . .", 2, 3, 4},
                     {". ; ,", 3, 3, 5},
                     {", ; .", 4, 3, 6},
                     {". , blank", 5, 18, 3},
                     {", . blank", 6, 18, 4},
                     {". ; blank", 7, 18, 5},
                     {", ; blank", 8, 18, 6}}),
            textField("C&urrency ", dv::kCurrencySymbol, 3, 8, 16, 16),
            options(dv::kCurrencyPosition, 3, 9,
                    {{"Before", 0, 3, 9}, {"After", 1, 15, 9}, {"None", 2, 26, 9}}),
            label("Date", 3, 11),
            options(dv::kDateOrder, 9, 11,
                    {{"1", 1, 9, 11}, {"2", 2, 15, 11}, {"3", 3, 21, 11}, {"4", 4, 27, 11}}),
            label("Time", 3, 12),
            options(dv::kTimeStyle, 9, 12,
                    {{"1", 1, 9, 12}, {"2", 2, 15, 12}, {"3", 3, 21, 12}, {"4", 4, 27, 12}}),
            check("&Negatives in parentheses", dv::kNegativeParentheses, 3, 14),
            control(kNodeInvertedCheck, "&Beep", dv::kBeepOff, 3, 15, 1),
            label("Zero", 3, 16),
            options(dv::kZeroDisplay, 9, 16,
                    {{"Shown", 0, 9, 16}, {"Blank", 1, 19, 16}, {"Text", 2, 29, 16}}),
            textField("Zero te&xt ", dv::kZeroText, 3, 17, 20, 89),
            label("Recalculation", 42, 2),
            options(dv::kAutomaticRecalc, 42, 3, {{"&Automatic", 1, 42, 3}, {"&Manual", 0, 57, 3}}),
            numberField("&Iteration count ", dv::kIterationCount, 42, 4, 2),
            check("&Protection", dv::kGlobalProtection, 42, 5),
            numberField("Column &width ", dv::kColumnWidth, 42, 6, 3),
            check("&Quit asks first", dv::kQuitConfirmation, 42, 7),
            label("Save", 42, 9),
            options(dv::kSaveScope, 50, 9,
                    {{"Values", 0, 50, 9}, {"Both", 1, 50, 10}, {"All", 2, 50, 11}}),
            label("Combine", 62, 9),
            options(dv::kCombineMode, 62, 10,
                    {{"Copy", 0, 62, 10}, {"Add", 1, 62, 11}, {"Subtract", 2, 62, 12}}),
            shownValue("Default format: ", dv::kDefaultFormat, 42, 14),
            shownValue("Directory: ", dv::kDirectory, 42, 15),
        });
}

// Holds two sets of page settings side by side: the margins and length of this print on the left
// and the printer defaults on the right. Their labels are alike but their variables differ, so
// take care which binding a field gets.
ResourceNode printSettingsDialog() {
    // The range fields are custom fields, drawn and read by their routines.
    auto rangeField = [](const char* name, int binding, int routine, int row) {
        // The field is 18 wide and has no greatest length, since its height stays 0. The routine
        // number goes into word3 as it is, unlike in dialog() and in the number texts of the graph
        // dialog, which store the result of actionFor(). The names are padded with blanks to 15
        // characters without the ampersand, so that the three fields start in the same column.
        ResourceNode n = control(kNodeCustom, name, binding, 3, row, 18);
        n.word3 = uint16_t(routine);
        return n;
    };
    // The destinations 0 to 7 follow the order of the port items 5031 to 5038 in printMenu(). The
    // speed, parity, data bits and stop bits lists store their index counted from 0, so "9600" is
    // 7 and "Odd" is 1. This is the one settings dialog that passes an OK routine, kPrintPage, as
    // the last argument.
    return dialog(
        "Settings", "The print settings",
        {
            rangeField("&Range          ", dv::kPrintRange, dialog_routine::kPrintRange, 2),
            rangeField("Border co&lumns ", dv::kBorderColumns, dialog_routine::kBorderColumns, 3),
            rangeField("Border ro&ws    ", dv::kBorderRows, dialog_routine::kBorderRows, 4),
            textField("&Header ", dv::kHeader, 3, 6, 28, 89),
            textField("&Footer ", dv::kFooter, 3, 7, 28, 89),
            textField("&Setup  ", dv::kSetupString, 3, 8, 28, 39),
            numberField("Left &margin ", dv::kLeftMargin, 3, 10, 3),
            numberField("Ri&ght  ", dv::kRightMargin, 22, 10, 3),
            numberField("&Top margin  ", dv::kTopMargin, 3, 11, 3),
            numberField("&Bottom ", dv::kBottomMargin, 22, 11, 3),
            numberField("&Page length ", dv::kPageLength, 3, 12, 3),
            numberField("Gap    ", dv::kColumnGap, 22, 12, 3),
            check("&Unformatted", dv::kUnformatted, 3, 14),
            check("&Double spacing", dv::kDoubleSpacing, 21, 14),
            check("Through the spooler", dv::kUseSpooler, 3, 15),
            label("Destination", 42, 2),
            options(dv::kDestination, 42, 3,
                    {{"LPT1:", 0, 42, 3},
                     {"COM1:", 1, 42, 4},
                     {"LPT2:", 2, 42, 5},
                     {"COM2:", 3, 42, 6},
                     {"LPT1", 4, 54, 3},
                     {"LPT2", 5, 54, 4},
                     {"LPT3", 6, 54, 5},
                     {"LPT4", 7, 54, 6}}),
            dropDown("Speed ", dv::kSerialSpeed, 42, 8,
                     {"110", "150", "300", "600", "1200", "2400", "4800", "9600", "19200"}),
            dropDown("Parity ", dv::kParity, 58, 8, {"None", "Odd", "Even", "Mark", "Space"}),
            dropDown("Data bits ", dv::kDataBits, 42, 9, {"5", "6", "7", "8"}),
            dropDown("Stop bits ", dv::kStopBits, 58, 9, {"1", "2"}),
            label("Printer defaults", 42, 11),
            numberField("Left   ", dv::kDefaultLeftMargin, 42, 12, 3),
            numberField("Right  ", dv::kDefaultRightMargin, 56, 12, 3),
            numberField("Top    ", dv::kDefaultTopMargin, 42, 13, 3),
            numberField("Bottom ", dv::kDefaultBottomMargin, 56, 13, 3),
            numberField("Length ", dv::kDefaultPageLength, 42, 14, 3),
            check("Line feed", dv::kDefaultLineFeed, 42, 15),
            check("Wait", dv::kDefaultWait, 56, 15),
            textField("Setup ", dv::kDefaultSetupString, 42, 16, 25, 39),
        },
        dialog_routine::kPrintPage);
}

// Built in steps rather than as one list, because the six series repeat the same controls. The
// order of the children is the order of insertion, which is not always the order of the rows.
ResourceNode graphSettingsDialog() {
    const std::initializer_list<const char*> formats = {"Neither", "Lines", "Symbols", "Both",
                                                        "Hidden"};
    // The graph types 1 to 7 follow the order of the items 5175 to 5181 in graphMenu(). The four
    // title fields reach their variables as kTitleFirst plus 0 to 3, so those four numbers must
    // stay consecutive and in the order first, second, X axis, Y axis.
    std::vector<ResourceNode> items = {
        label("Type", 3, 2),
        options(dv::kGraphType, 3, 3,
                {{"&Line", 1, 3, 3},
                 {"&Bar", 2, 13, 3},
                 {"&XY", 3, 22, 3},
                 {"&Stacked", 4, 30, 3},
                 {"&Pie", 5, 3, 4},
                 {"&HLCO", 6, 13, 4},
                 {"&Mixed", 7, 22, 4}}),
        textField("&1 First ", dv::kTitleFirst, 3, 6, 24, 39),
        textField("&2 Second", dv::kTitleFirst + 1, 3, 7, 24, 39),
        textField("&3 X axis", dv::kTitleFirst + 2, 3, 8, 24, 39),
        textField("&4 Y axis", dv::kTitleFirst + 3, 3, 9, 24, 39),
        label("Legends", 3, 11),
    };
    static const char* const kLegendNames[] = {"A ", "B ", "C ", "D ", "E ", "F "};
    // Lays the six legends out in three rows of two. For k = 3, series D, the column is 3 + 1 * 19
    // = 22 and the row 12 + 1 = 13. A label of two characters and a field of 12 end at column 16,
    // clear of the second column. The variables are found by adding k, so the legend variables
    // must be consecutive from kLegendA on.
    for (int k = 0; k < 6; ++k)
        items.push_back(
            textField(kLegendNames[k], dv::kLegendA + k, 3 + (k % 2) * 19, 12 + k / 2, 12, 19));
    // Four boxes on two variables: colour and Y indicator are bits 3 and 4 of kGraphOptions
    // (weights 4 and 8), horizontal and stacked are bits 1 and 2 of kGraphFlags (weights 1 and 2).
    // The other bits of these variables have no control in this dialog.
    items.push_back(check("Colo&ur", dv::kGraphOptions, 3, 16, 3));
    items.push_back(check("Hori&zontal", dv::kGraphFlags, 16, 16, 1));
    items.push_back(check("S&tacked bars", dv::kGraphFlags, 32, 16, 2));
    items.push_back(check("&Y indicator", dv::kGraphOptions, 3, 17, 4));
    static const char* const kSeriesNames[] = {"Series A ", "Series B ", "Series C ",
                                               "Series D ", "Series E ", "Series F "};
    // Series A to F take the rows 2 to 7 of the right half, and their variables follow
    // kSeriesFormatA without a gap. Row 8 stays empty, and the scale controls start at row 9.
    for (int k = 0; k < 6; ++k)
        items.push_back(dropDown(kSeriesNames[k], dv::kSeriesFormatA + k, 50, 2 + k, formats));
    // Bit 1 of kScaleMode belongs to the X axis and bit 2 to the Y axis, so the value 3 means that
    // both scales are manual.
    items.push_back(check("X scale ma&nual", dv::kScaleMode, 50, 9, 1));
    // The scale limits are text fields rather than number fields, with room for 30 characters in
    // 12 columns. Rows 10 and 11 belong to X, 13 and 14 to Y; row 12 is left for the box of the Y
    // scale, which is added after the loop and so follows the Y limits in the child order.
    ResourceNode ends[] = {textField("X lo&w  ", dv::kXLow, 50, 10, 12, 30),
                           textField("X hi&gh ", dv::kXHigh, 50, 11, 12, 30),
                           textField("Y low  ", dv::kYLow, 50, 13, 12, 30),
                           textField("Y high ", dv::kYHigh, 50, 14, 12, 30)};
    for (ResourceNode& end : ends) {
        // textField() leaves word3 at 0, so the action is added here for all four limits at once.
        // The action must be set before the push, because items receives a copy of the node and a
        // later change to the array would not reach it.
        end.word3 = uint16_t(dialog_routine::actionFor(dialog_routine::kNumberText));
        items.push_back(end);
    }
    items.push_back(check("Y sc&ale manual", dv::kScaleMode, 50, 12, 2));
    items.push_back(numberField("S&kip ", dv::kSkipFactor, 50, 15, 4));
    items.push_back(shownValue("X format: ", dv::kXAxisFormat, 50, 16));
    items.push_back(shownValue("Y format: ", dv::kYAxisFormat, 50, 17));
    // No OK routine is given, so word3 of this dialog stays 0.
    return dialog("Settings", "The graph settings", std::move(items));
}

// A command item that prepares a dialog's values and then offers it.
ResourceNode withDialog(ResourceNode item, ResourceNode dialog) {
    // The result is still a command node, with the dialog as its child. Both parameters are taken
    // by value, and inside this function their names hide the helpers item() and dialog(), so
    // those cannot be called here.
    item.children.push_back(std::move(dialog));
    return item;
}

// The content of the main menu's Print item, put in place by defaultMainMenu(). The settings
// dialog hangs below Options, under command 5114, and covers much of what the items around it set
// one by one.
std::vector<ResourceNode> printMenu() {
    // The serial runs touch each other: the speeds take 5118 to 5126, the parities 5127 to 5131,
    // the data bits 5132 to 5135 and the stop bits 5136 to 5138, and 5139 is the print range. The
    // port run ends at 5038, just before the beep command 5039. A name added to one of these runs
    // would therefore give two items the same command.
    return {
        item("&Go", 5143, "Print the print range"),
        item("&Range", 5139),
        menu("&Destination", "Printer, file or port",
             {item("&Printer", 5115), item("&File", 5116), item("&Other", 5117),
              menu("Por&t", "Destination port",
                   run(5031, {"&1 LPT1:", "&2 COM1:", "&3 LPT2:", "&4 COM2:", "&5 LPT1", "&6 LPT2",
                              "&7 LPT3", "&8 LPT4"})),
              menu("&Serial", "Serial port settings",
                   {menu("&Speed", "Serial speed",
                         run(5118, {"&0 110", "&1 150", "&2 300", "&3 600", "&4 1200", "&5 2400",
                                    "&6 4800", "&7 9600", "&8 19200"})),
                    menu("&Parity", "Parity",
                         run(5127, {"&None", "&Odd", "&Even", "&Mark", "&Space"})),
                    menu("&Data bits", "Data bits", run(5132, {"&5", "&6", "&7", "&8"})),
                    menu("S&top bits", "Stop bits", run(5136, {"&1", "&2", "&Two"}))}),
              menu("Spoo&ler", "Printing through the spooler",
                   {item("&Direct", 5167), item("&Spooler", 5168),
                    menu("&Options", "Spooler options",
                         run(5275, {"&Portrait", "&Landscape", "&Orientation off", "Form &feeds",
                                    "&No form feeds", "Fit &across", "Fit &down", "Fit &both",
                                    "&Unfitted"}))})}),
        menu("&Options", "Page layout and texts",
             {item("&Header", 5145), item("&Footer", 5146),
              menu("&Margins", "Margins of this print",
                   {item("&Left", 5147), item("&Right", 5148), item("&Top", 5149),
                    item("&Bottom", 5150), item("&None", 5151)}),
              menu("B&orders", "Rows and columns printed on every page",
                   {item("&Columns", 5152), item("&Rows", 5153), item("&Both", 5154)}),
              item("&Setup", 5155), item("&Page length", 5156),
              menu("Fo&rmat", "Formatted or as is",
                   {item("&Formatted", 5157), item("&Unformatted", 5158)}),
              item("&Column gap", 5159),
              menu("Spac&ing", "Double spacing", {item("&Double", 5160), item("&Single", 5161)}),
              menu("Co&des", "Printer codes",
                   run(5162, {"Emphasis &on", "Emphasis o&ff", "&Top of page", "&After header",
                              "&Before footer"})),
              withDialog(item("Se&ttings", 5114, "Every print setting in one dialog"),
                         printSettingsDialog()),
              item("&Back", 5169)}),
        menu("&Clear", "Clear print settings",
             {item("&All", 5170), item("&Range", 5171), item("&Borders", 5172),
              item("&Format", 5173)}),
        menu("De&faults", "Printer defaults",
             {item("Line feed &on", 5104), item("Line feed o&ff", 5105), item("&Left margin", 5106),
              item("&Right margin", 5107), item("&Top margin", 5108), item("&Bottom margin", 5109),
              item("&Page length", 5110), item("&Wait on", 5111), item("W&ait off", 5112),
              item("&Setup", 5113)}),
        item("&Line", 5140),
        item("&Page", 5141),
        item("&Align", 5142),
        item("&Quit", 5144),
    };
}

std::vector<ResourceNode> graphMenu() {
    // The hot keys A to F of the series. Every level that uses perSeries() has these six letters
    // taken, so the items added beside them need others: "By &rows" and "By co&lumns" avoid B and
    // C for this reason.
    const char* series[] = {"&A", "&B", "&C", "&D", "&E", "&F"};
    // Makes six items with consecutive commands starting at first, so perSeries(5201) covers 5201
    // to 5206. It captures the series array by reference, which is fine while it is called only
    // inside this function.
    auto perSeries = [&](uint16_t first) {
        std::vector<ResourceNode> items;
        for (int k = 0; k < 6; ++k) items.push_back(item(series[k], uint16_t(first + k)));
        return items;
    };
    // X comes first with 5200, and the series follow with 5201 to 5206. The items can be moved out
    // of the loop's vector because it is a temporary that nothing else uses.
    std::vector<ResourceNode> ranges = {item("&X", 5200)};
    for (auto& i : perSeries(5201)) ranges.push_back(std::move(i));
    // Graph and X take 5207 and 5208, the series 5209 to 5214, and Ranges and Options 5215 and
    // 5216, so the block has no free number for another series.
    std::vector<ResourceNode> reset = {item("&Graph", 5207), item("&X", 5208)};
    for (auto& i : perSeries(5209)) reset.push_back(std::move(i));
    reset.push_back(item("&Ranges", 5215));
    reset.push_back(item("&Options", 5216));
    // The six legends take 5217 to 5222, directly followed by the item that reads them from a
    // range, 5223.
    std::vector<ResourceNode> legends = perSeries(5217);
    legends.push_back(item("&Range", 5223));
    // The data labels do not continue the legend block: they take 5237 to 5242 for the series,
    // then 5243 to 5245 for setting them as a group.
    std::vector<ResourceNode> dataLabels = perSeries(5237);
    dataLabels.push_back(item("&Group", 5243));
    dataLabels.push_back(item("By &rows", 5244));
    dataLabels.push_back(item("By co&lumns", 5245));
    // The 21 items of this level use 21 different hot keys, which leaves J, K, Q, X and Z for a
    // new one. That explains letters from the middle of a name, such as E in "R&eset" and U in
    // "Feat&ures".
    return {
        item("&View", 4000, "Show the current graph"),
        menu("&Type", "Kind of graph",
             run(5175, {"&Line", "&Bar", "&XY", "&Stacked bar", "&Pie", "&HLCO", "&Mixed"})),
        menu("&Ranges", "Data ranges", std::move(ranges)),
        menu("R&eset", "Clear graph settings", std::move(reset)),
        menu("&Legends", "Legends of the series", std::move(legends)),
        menu("T&itles", "Graph and axis titles",
             run(5224, {"&First", "&Second", "&X axis", "&Y axis"})),
        menu("&Grid", "Grid lines", run(5228, {"&Horizontal", "&Vertical", "&Both", "&Clear"})),
        menu("Sc&ale", "Axis scales",
             {item("&Y axis", 5232), item("&X axis", 5233), item("&Automatic", 5257),
              item("&Manual", 5258), item("&Lower", 5259), item("&Upper", 5260),
              item("&Indicator on", 5261), item("Indicator o&ff", 5262), item("&Skip", 5234),
              item("Fo&rmat", 1025)}),
        menu("&Colour", "Colour or black and white", {item("&Colour", 5235), item("&B&&W", 5236)}),
        menu("&Data labels", "Data labels of the series", std::move(dataLabels)),
        menu("&Position", "Where the data labels go",
             run(5267, {"&Centre", "&Left", "&Above", "&Right", "&Below", "&None"})),
        menu("&Orientation", "Orientation and stacking",
             {item("&Vertical", 5182), item("&Horizontal", 5183), item("&Stacked", 5184),
              item("Side &by side", 5185), item("Option &on", 5186), item("Option o&ff", 5187)}),
        menu("&Marks", "Marks and lines",
             {item("&Clear", 5188), item("&1", 5189), item("&2", 5190), item("&3", 5191),
              item("&4", 5192), item("&All", 5193), item("&Frame on", 5194),
              item("Frame &off", 5195), item("&Zero line off", 5196), item("Zero line o&n", 5197),
              item("&Legend box off", 5198), item("Legend &box on", 5199)}),
        menu("&Formats", "Lines and symbols of the series",
             {item("All se&ries", 1018), item("Series &A", 1019), item("Series &B", 1020),
              item("Series &C", 1021), item("Series &D", 1022), item("Series &E", 1023),
              item("Series &F", 1024), item("&Neither", 5252, "Data labels only"),
              item("&Lines", 5253), item("&Symbols", 5254), item("Bo&th", 5255),
              item("&Hidden in mixed", 5256, "Both, and left out of a mixed graph")}),
        menu("Feat&ures", "Options of the drawing",
             {item("Y &indicator", 5263), item("&Other option", 5264), item("&Both", 5265),
              item("&Neither", 5266)}),
        menu("&Block", "Ranges from one block",
             {item("&Range", 5249), item("&Columnwise", 5250), item("Ro&wwise", 5251)}),
        menu("&Name", "Named graphs",
             {item("&Use", 1027), item("&Create", 5246), item("&Delete", 5247),
              item("&Reset", 5248)}),
        item("&Save", 1026, "Save the graph as a picture file"),
        withDialog(item("Settings &window", 5174, "Every graph setting in one dialog"),
                   graphSettingsDialog()),
        item("Cop&y", 5273),
        item("&Hold selection", 1047),
    };
}

// The content of the main menu's Data item, put in place by defaultMainMenu(). Most of its groups
// work in steps: items that set a range or key, one that clears them, and one that does the work,
// such as Go for sorting, parsing and regression.
std::vector<ResourceNode> dataMenu() {
    // In the delete question of the query menu, Cancel has the command of the query menu's own
    // Quit, 3022, so declining needs no command of its own. The colour entries are a run of 32
    // names, 0 to 9 and A to V, which takes 3054 to 3085; Blink follows at 3086, so the run cannot
    // grow without a clash.
    return {
        item("&Fill", 3003, "Fill a range with numbers"),
        item("&Distribution", 3024, "Count values by bins"),
        menu("&Table", "Data tables",
             {item("&1 One input", 3004), item("&2 Two inputs", 3005), item("&Add one input", 3006),
              item("Add t&wo inputs", 3007), item("&Delete", 3008), item("&Reset", 3009)}),
        menu("&Sort", "Sort a data range",
             {item("&Data range", 3010), item("&Primary key", 3011), item("&Secondary key", 3012),
              item("&Reset", 3013), item("&Go", 3014), item("&Keys", 3002)}),
        menu("&Query", "Find and extract records",
             {item("&Input", 3015), item("&Criteria", 3016), item("&Output", 3017),
              item("&Find", 3018), item("&Extract", 3019), item("&Unique", 3020),
              // Deleting records cannot be undone: the menu asks first.
              menu("&Delete", "Delete the matching records",
                   {item("&Cancel", 3022, "Keep the records"),
                    item("&Delete", 3021, "Delete the matching records")}),
              item("&Quit", 3022), item("&Reset", 3023)}),
        menu("&Parse", "Split text lines into cells",
             {item("&Create format line", 3034), item("&Edit format line", 3035),
              item("&Input column", 3036), item("&Output range", 3037), item("&Reset", 3038),
              item("&Go", 3039)}),
        menu("&Matrix", "Invert and multiply", {item("&Invert", 3025), item("&Multiply", 3026)}),
        menu("&Regression", "Linear regression",
             {item("&X range", 3027), item("&Y range", 3028), item("&Output range", 3029),
              item("&Reset", 3030), item("&Go", 3031), item("Intercept &computed", 3032),
              item("Intercept &zero", 3033)}),
        menu("Ro&ws", "Insert and delete rows", {item("&Insert", 3088), item("&Delete", 3089)}),
        menu("S&creen", "Colours, lines and the mouse",
             {menu("&Colour set", "Which colour set",
                   {item("&Colour", 3040), item("&Mono on colour", 3041),
                    item("M&onochrome", 3042)}),
              item("&Load colours", 3043), item("&Save colours", 3044), item("Mouse &delay", 3045),
              item("Mouse &arrows", 3046),
              menu("Screen &rows", "Screen lines",
                   {item("&25", 3047), item("&43", 3048), item("&50", 3049)}),
              menu("D&ialogs", "Dialog behaviour",
                   {item("&1 On", 3050), item("1 O&ff", 3051), item("&2 Off", 3052),
                    item("2 O&n", 3053)}),
              menu("&Edit colours", "Edit one colour entry",
                   run(3054, {"&0", "&1", "&2", "&3", "&4", "&5", "&6", "&7", "&8", "&9", "&A",
                              "&B", "&C", "&D", "&E", "&F", "&G", "&H", "&I", "&J", "&K", "&L",
                              "&M", "&N", "&O", "&P", "&Q", "&R", "&S", "&T", "&U", "&V"})),
              item("&Blink", 3086), item("&Nothing", 3087)}),
    };
}

}  // namespace

// Returns the same list to every caller by reference. It is const because a change made by one
// caller would be seen by all; whoever wants other texts must work on a copy.
const std::vector<CatalogueMessage>& defaultMessages() {
    // Filled on the first call and kept until the program ends, so the returned reference stays
    // valid. The language guarantees that a local static is initialised once even when several
    // threads make the first call together.
    static const std::vector<CatalogueMessage> messages = [] {
        std::vector<CatalogueMessage> m;
        // Keeps the order of the table, so the list rises by message number as long as the table
        // does.
        for (const auto& t : kMessages)
            m.push_back({t.number, t.text, residentByDefault(t.number)});
        return m;
    }();
    return messages;
}

// Builds the whole tree anew on each call and returns it by value, so a caller may change its copy
// freely. The root is a submenu without name or hint; it stands for the menu itself, and its
// children are the items of the top level.
ResourceNode defaultMainMenu() {
    ResourceNode root;
    root.kind = kNodeSubmenu;
    root.children = {
        menu(
            "&Worksheet", "Global settings, columns, titles, windows",
            {menu(
                 "&Global", "Settings of the whole worksheet",
                 {menu("&Format", "Default number format",
                       [] {
                           // The range menu and this one share the format items. Only here does an
                           // item come in front of them, so the list is changed after the call and
                           // formatItems() stays as the range menu needs it.
                           auto items = formatItems();
                           items.insert(items.begin(), item("&Default", 1000));
                           return items;
                       }()),
                  menu("&Label prefix", "Default alignment of new labels",
                       {item("&Left", 5027), item("&Right", 5028), item("&Centre", 5029)}),
                  item("Column &width", 1001),
                  menu("&Recalculation", "When formulas are recalculated",
                       {item("&Automatic", 1002), item("&Manual", 1003), item("&Iteration", 5030)}),
                  menu("&Protection", "Worksheet protection",
                       {item("&Enable", 1004), item("&Disable", 1005)}),
                  menu("&Zero", "How zero values show",
                       {item("&No", 1007), item("&Yes", 1008), item("&Label", 1009)}),
                  menu("&Default", "International settings",
                       {withDialog(item("&Settings", 5026, "Every global setting in one dialog"),
                                   globalSettingsDialog()),
                        menu("&Punctuation", "Decimal point, separators",
                             {item("&A  . , ,", 5042), item("&B  , . .", 5043),
                              item("&C  . ; ,", 5044), item("&D  , ; .", 5045),
                              item("&E  . , blank", 5046), item("&F  , . blank", 5047),
                              item("&G  . ; blank", 5048), item("&H  , ; blank", 5049)}),
                        menu("&Currency", "Currency symbol and place",
                             {item("&Symbol", 5050), item("&Prefix", 5051), item("S&uffix", 5052)}),
                        menu("&Date", "Order of day, month and year",
                             {item("&1 MM/DD/YY", 5053), item("&2 DD/MM/YY", 5054),
                              item("&3 DD.MM.YY", 5055), item("&4 YY-MM-DD", 5056)}),
                        menu("&Time", "Time separators",
                             {item("&1 HH:MM:SS", 5057), item("&2 HH.MM.SS", 5058),
                              item("&3 HH,MM,SS", 5059), item("&4 HHhMMmSSs", 5060)}),
                        menu("&Negative", "Negative numbers",
                             {item("&Parentheses", 5061), item("&Sign", 5062)}),
                        menu("&Beep", "The error beep", {item("&On", 5039), item("O&ff", 5040)}),
                        item("D&irectory", 1038), item("&Update", 5041), item("&Memory", 5072)})}),
             menu("&Column", "Column widths and hidden columns",
                  {item("&Set width", 5063), item("&Reset width", 5064),
                   item("Range set &width", 5065), item("Range reset wi&dth", 5066),
                   item("&Hide", 1010), item("D&isplay", 1011)}),
             menu("&Titles", "Frozen rows and columns",
                  {item("&Both", 1014), item("&Horizontal", 1015), item("&Vertical", 1016),
                   item("&Clear", 1017)}),
             menu("&Window", "Split the screen",
                  {item("&Horizontal", 5067), item("&Vertical", 5068), item("&Sync", 5069),
                   item("&Unsync", 5070), item("&Clear", 5071)}),
             item("&Erase input cells", 1012)}),
        menu("&Range", "Formats, names, protection and other range commands",
             {menu("&Format", "Number format of a range", formatItems()),
              menu("&Label", "Alignment of labels",
                   {item("&Left", 5080), item("&Right", 5081), item("&Centre", 5082)}),
              item("&Erase", 1048),
              menu("&Name", "Range names",
                   {item("&Create", 5083), item("&Delete", 5084),
                    menu("&Labels", "Name cells after labels",
                         {item("&Right", 5085), item("&Down", 5086), item("&Left", 5087),
                          item("&Up", 5088)}),
                    item("&Reset", 5089), item("&Table", 5090)}),
              item("&Justify", 5091), item("&Protect", 1049), item("&Unprotect", 1050),
              item("&Input", 5092), item("&Search", 5095),
              menu("&Mark", "Display marks and input placeholders",
                   {item("&Set", 5098), item("&Clear", 5099), item("&None", 5100),
                    item("&Input", 5101), item("&Dots", 5102), item("&Underline", 5103)}),
              item("&Reset entries", 2004)}),
        item("&Copy", 5093, "Copy a range"),
        item("&Move", 5274, "Move a range"),
        item("&Transpose", 5094, "Copy a range with rows and columns exchanged"),
        menu("&File", "Data files",
             {item("&Retrieve", 1028), item("&Save", 1029), item("Save &as", 1033),
              menu("&Combine", "Combine a data file into the worksheet",
                   {item("&Copy", 1030), item("&Add", 1031), item("&Subtract", 1032),
                    item("&File", 1042), item("&Named range", 1043)}),
              menu("&Erase", "Erase a file",
                   {item("&Worksheet", 1034), item("&Print", 1035), item("&Graph", 1036),
                    item("&Data", 1037)}),
              menu("Sc&ope", "What a save writes",
                   {item("&Values", 1039), item("&Both", 1040), item("&All", 1041)}),
              item("&Directory", 1006), item("&Hold", 2001), item("Re&lease", 2002),
              item("Reread lin&ks", 2003), item("&Import DIF", 3001), item("E&xport DIF", 3000),
              menu("Import &text", "Read a text file into the worksheet",
                   {item("&Lines", 5078, "Each line as a label"),
                    item("&Numbers", 5079, "Numbers and quoted texts over the columns")}),
              item("A&pplication", 2000)}),
        menu("&Print", "Printing", {}),
        menu("&Graph", "Graphs", {item("&View", 4000), item("&Save", 1026), item("&Name", 1027)}),
        menu("&Data", "Data commands", {}),
        item("&System", 1137, "Run the operating system's command shell"),
        item("&Quit", 1138, "End the program"),
    };
    // The three large menus are attached by position, counted from 0: Worksheet, Range, Copy,
    // Move, Transpose and File are 0 to 5, Print is 6, Graph 7 and Data 8. An item inserted before
    // them in the list above shifts these indices, and the menus would then land under the wrong
    // names. Each assignment replaces the whole child list of the item.
    root.children[6].children = printMenu();
    root.children[7].children = graphMenu();
    root.children[8].children = dataMenu();
    return root;
}

// These are small menus rather than dialogs with controls: submenu nodes marked as pop-ups. The
// names are the keys of the lookup, so renaming one here cuts it off from the code that asks for
// it. The hint carries the question or the reason for it.
std::vector<ResourceNode> defaultDialogs() {
    // Turns an ordinary submenu into a pop-up box. Only the position is set, to column 1 and row
    // 8; width and height stay 0.
    auto box = [](const char* name, const char* hint, std::vector<ResourceNode> items) {
        ResourceNode n = menu(name, hint, std::move(items));
        n.popUp = true;
        n.column = 1;  // centred
        n.row = 8;
        return n;
    };
    // The refusals have separate commands: 1013 keeps the existing file, 1141 gives up opening one
    // and 1140 returns to the worksheet. They cannot be exchanged for one common cancel without
    // changing what the command handler receives.
    return {
        box("FER", "The file exists already",
            {item("&Cancel", 1013, "Keep the file and do not write"),
             item("&Replace", 1045, "Write over the file"),
             item("&Backup", 1046, "Keep the old file with the extension BAK")}),
        box("RO", "The file is in use elsewhere",
            {item("&Read only", 1044, "Open the file for reading only"),
             item("&Cancel", 1141, "Do not open the file")}),
        box("VQ", "The worksheet has changed since it was saved. Quit anyway?",
            {item("&No", 1140, "Go back to the worksheet"),
             item("&Yes", 1139, "End the program without saving")}),
        box("RSL", "Search or replace",
            {[] {
                 // item() takes no children, so the node is built in a lambda that is called on
                 // the spot. Find remains a command, 5096, with the choices for each match below
                 // it, in the same shape that withDialog() gives to a settings item.
                 ResourceNode find = item("&Find", 5096, "Find the text");
                 find.children = {item("&Next", 1053, "Go on to the next match"),
                                  item("&Quit", 1054, "Stop here")};
                 return find;
             }(),
             [] {
                 ResourceNode rep = item("&Replace", 5097, "Replace the text");
                 // Skip has the command of Next in the Find branch, 1053, and Quit is 1054 in
                 // both, so going on and stopping are handled by the same commands whether the
                 // user searches or replaces. Only 1051 and 1052 are special to replacing.
                 rep.children = {item("&Replace", 1051, "Replace this one and ask again"),
                                 item("&All", 1052, "Replace every match without asking"),
                                 item("&Skip", 1053, "Leave this one and go on"),
                                 item("&Quit", 1054, "Stop here")};
                 return rep;
             }()}),
    };
}

}  // namespace tarvo
