// The catalogue messages the program shows by number, each named once. The
// texts are the application's (a few are built in); these are only the
// numbers.
#pragma once

namespace tarvo {

inline constexpr int kMsgValueStackNotEmpty = 1;
inline constexpr int kMsgBadAddress = 3;  // a macro that cannot start, a cell beyond the sheet
inline constexpr int kMsgTitleBottomLine = 5;
inline constexpr int kMsgHelpNotFound = 7;
inline constexpr int kMsgShellReturn = 9;  // shown above the interpreter's prompt
inline constexpr int kMsgProgramNotFound = 10;
inline constexpr int kMsgEntryLocked = 19;
inline constexpr int kMsgCellProtected = 21;
inline constexpr int kMsgGotoHiddenColumn = 23;
inline constexpr int kMsgEraseQuestion = 28;
inline constexpr int kMsgUsageSyntax = 34;
inline constexpr int kMsgUsageProgram = 35;
inline constexpr int kMsgNotAtDirectory = 36;
inline constexpr int kMsgSearchEnd = 50;
inline constexpr int kMsgFileNotHeld = 51;  // a file not held open cannot be replaced
inline constexpr int kMsgFileInUse = 63;
inline constexpr int kMsgImproperVersion = 105;
inline constexpr int kMsgFilesHeldAlready = 114;
inline constexpr int kMsgMemoryStatus = 106;
inline constexpr int kMsgLoading = 123;
inline constexpr int kMsgDataFilePrompt = 124;
inline constexpr int kMsgEraseQuestionEnd = 130;
inline constexpr int kMsgRewriteFailed = 153;
inline constexpr int kMsgUsageData = 161;
inline constexpr int kMsgMacroRangePrompt = 201;
inline constexpr int kMsgNameMissing = 204;
inline constexpr int kMsgNoUnprotectedCell = 208;
inline constexpr int kMsgNoNames = 209;
inline constexpr int kMsgNoDrillDownCell = 229;
inline constexpr int kMsgApplicationPrompt = 241;
inline constexpr int kMsgTransposeOverlap = 242;
inline constexpr int kMsgCombineRangeInvalid = 245;
inline constexpr int kMsgMacroTooDeep = 252;
inline constexpr int kMsgTitlesOverHidden = 254;
inline constexpr int kMsgMacroLocation = 255;
inline constexpr int kMsgMacroCommand = 278;
inline constexpr int kMsgSpoolerPrinting = 340;  // the spooler could not lay out the range
inline constexpr int kMsgOutOfMemory = 354;
inline constexpr int kMsgFileNotFound = 364;
inline constexpr int kMsgSpoolerNotStarted = 371;
inline constexpr int kMsgSpoolerError = 373;
inline constexpr int kMsgDriveNotReady = 374;
inline constexpr int kMsgNotValidInput = 375;
inline constexpr int kMsgOutOfPaper = 378;
inline constexpr int kMsgDiskError = 379;
inline constexpr int kMsgWriteProtected = 380;
inline constexpr int kMsgInternal = 381;
inline constexpr int kMsgCantOpenFile = 382;
inline constexpr int kMsgFileSeekError = 383;
inline constexpr int kMsgFileDoesNotExist = 384;
inline constexpr int kMsgDirectoryNotFound = 385;
inline constexpr int kMsgSharingViolation = 386;
inline constexpr int kMsgBackupFailed = 387;
inline constexpr int kMsgBadDirectoryName = 388;
inline constexpr int kMsgSpoolerStopHint = 401;  // below the spooler window
inline constexpr int kMsgSpoolerRunning = 406;   // above it
inline constexpr int kMsgNotEnoughDiskSpace = 410;

}  // namespace tarvo
