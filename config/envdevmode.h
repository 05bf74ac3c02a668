// The driver devmode: the platform's public devmode, the driver's private part
// and, from byte 484 on, the plug-in library's own data (the custom data).
//
// The block crosses all three libraries and is stored as the printer's
// default devmode, so every offset below is part of the format. Fields marked
// run-time hold handles and pointers of the process that set them; they are
// cleared whenever a devmode is loaded or received.
#pragma once

#include "plat/devmode.h"

// One colour-correction record.
struct CCRECORD {
  BYTE bType;        // colour-correction type 0..7, or the colour-map index (section 44)
  BYTE bRender;      // rendering choice; its kind is in the low nibble of wRenderKind
  BYTE bLightness;   // lightness + 100
  BYTE bSaturation;  // saturation + 100
  WORD wRenderKind;  // bits 0..3: 0xA rendering algorithm, 5 mono halftone, 6 printer halftone
  BYTE bColorSpace;  // colour-space index (section 48), the same in all four records
  BYTE bReserved;
};
static_assert(sizeof(CCRECORD) == 8);

enum : WORD {
  CCKIND_MASK = 0x000F,
  CCKIND_ALGORITHM = 0x000A,
  CCKIND_MONO_HALFTONE = 0x0005,
  CCKIND_PRINTER_HALFTONE = 0x0006,
};

// The private part, bytes 220 to 483 of the devmode.
struct ENVPRIVATE {
  WORD wMarker;  // 484 in every driver devmode
  WORD wReserved0;
  HANDLE hPrinter;        // refreshed with the current handle whenever a devmode is served
  DWORD dwCustDataSize;   // bytes of plug-in data behind byte 484
  LONG lHalftone;         // halftone pattern number 0..18
  void* pDevRecord;       // run-time: the calling library's device record
  char szModel[32];       // model name, ANSI, terminated within 32 bytes when shorter
  BYTE bFontSubOpen;      // run-time: font-substitution session open
  BYTE bReserved1;
  SHORT nSubDevFonts;     // run-time: session's device font count
  SHORT nSubHostFonts;    // run-time: session's host font count
  WORD wReserved2;
  WCHAR* pSubDevNames;    // run-time: session's device font names, 32 characters each
  WCHAR* pSubHostNames;   // run-time: session's host font names, 32 characters each
  LONG* pSubTable;        // run-time: per host font the index of its device font or -1
  WORD wReserved3;
  WORD wSource;           // input tray index (section 5)
  WORD wPaper;            // paper index (section 0)
  WORD wResolution;       // resolution index (section 9)
  WORD wOutputBin;        // output bin index (section 16)
  WORD wMedia;            // media index (section 20)
  WORD wFeed;             // feed value of the current paper
  WORD wBookletPaper;     // booklet paper identifier
  WORD wReserved4;
  WORD wConstant;         // 0x1010 in every devmode the driver builds; carried only
  DWORD dwHookArg;        // second argument of the plug-in's header and footer hooks
  WORD wEmulation;        // printer language, see EMULATION below
  WORD wReserved5;
  BYTE* pCustData;        // run-time: the devmode's own byte 484, or null
  DWORD dwReserved6;
  void* pFontSubstTable;  // run-time: the process-wide font-substitution table
  BYTE bFontMapping;      // font mapping identifier 0..5
  BYTE bDownloadMethod;   // 0 bitmap, 1 outline; bit 0x10 set while an N-up document is open
  BYTE bOrientation;      // bit 0 rotated 180 degrees, bit 1 landscape
  BYTE bCfgStatus;        // configuration status byte for the configuration loader
  HGLOBAL hJobName;       // run-time: the job name (UTF-16)
  BYTE bRunFlag;          // run-time: carried over only by the merge of an application devmode
  BYTE bNup;              // bits 0..5 pages per sheet, bit 6 kept, bit 7 border
  WORD wNupLeft;
  WORD wNupRight;
  WORD wNupTop;
  WORD wNupBottom;
  WORD wNupGap;
  BYTE bOutputPaper;      // output paper size
  BYTE bReserved7;
  WORD wZoom;             // zoom percentage
  WORD wFrontCover;       // bits 0..7 source, 8..9 printing, bit 12 on
  WORD wBackCover;        // same layout
  WORD wBooklet;          // bits 0..7 booklet mode; the rest belong to the reorder flags
  WORD wReserved8;
  HGLOBAL hCfg;           // run-time: the compiled configuration serving this devmode
  BYTE bJobStatus;
  BYTE bOutputFlags;      // bits 0-1 output capability, bit 2 text clipping, bit 3 landscape reversal
  WORD wCustWidth;        // custom paper width, 1/720 inch
  WORD wCustLength;       // custom paper length, 1/720 inch
  WORD wWinVersion;       // Windows version code of the system that built the devmode
  BYTE bVerMajor;         // 7
  BYTE bVerMinor;         // 0
  WORD wVerBuild;         // 165
  WORD wWatermark;        // watermark selection
  BYTE bWmFirstPageOnly;
  BYTE bReserved9;
  HANDLE hSession;        // run-time: plug-in session handle
  void* pFtab;            // run-time: the plug-in function table kept between calls
  HANDLE hSavedSession;   // run-time: session saved while a document session is open
  BYTE bDefaultPitch;
  BYTE abReserved10[3];
  DWORD dwFontCacheSize;
  BYTE bSourceControl;
  BYTE abReserved11[3];
  DWORD dwFirstSheetSource;
  WCHAR* pLongPrinterName;  // run-time: heap copy of a printer name of 32 or more characters
  DWORD dwFeatures;         // feature flags, see ENVF_* below
  DWORD dwDialogState;
  void* pDialogTarget;      // the devmode a property-sheet dialog edits on behalf of
  WORD wChangeCount;
  WORD wReserved12;
  LONG lColorPreset;
  SHORT sGamma;             // thousandths, 0..4000; 0 uses the lightness
  SHORT sColorMode;         // 0 one record for all objects, 1 one per object class
  CCRECORD ccAll;           // class 3: every object while the mode is 0
  CCRECORD ccClass[3];      // classes 0, 1 and 2 while the mode is 1
  BYTE abReserved13[12];
};
static_assert(sizeof(ENVPRIVATE) == 264);

struct ENVDEVMODE {
  DEVMODEW dm;
  ENVPRIVATE priv;
};

constexpr DWORD ENV_PUBLIC_SIZE = 220;
constexpr DWORD ENV_PRIVATE_SIZE = 264;
constexpr DWORD ENV_DEVMODE_SIZE = 484;
constexpr WORD ENV_SPEC_VERSION = 0x0401;
constexpr WORD ENV_DRIVER_VERSION = 0x0511;
constexpr WORD ENV_MARKER = 484;
constexpr WORD ENV_CONSTANT_1010 = 0x1010;
static_assert(sizeof(ENVDEVMODE) == ENV_DEVMODE_SIZE);

#define ENV_OFFSET(field) (offsetof(ENVDEVMODE, priv) + offsetof(ENVPRIVATE, field))
static_assert(ENV_OFFSET(wMarker) == 0xDC);
static_assert(ENV_OFFSET(hPrinter) == 0xE0);
static_assert(ENV_OFFSET(dwCustDataSize) == 0xE4);
static_assert(ENV_OFFSET(lHalftone) == 0xE8);
static_assert(ENV_OFFSET(pDevRecord) == 0xEC);
static_assert(ENV_OFFSET(szModel) == 0xF0);
static_assert(ENV_OFFSET(bFontSubOpen) == 0x110);
static_assert(ENV_OFFSET(nSubDevFonts) == 0x112);
static_assert(ENV_OFFSET(nSubHostFonts) == 0x114);
static_assert(ENV_OFFSET(pSubDevNames) == 0x118);
static_assert(ENV_OFFSET(pSubHostNames) == 0x11C);
static_assert(ENV_OFFSET(pSubTable) == 0x120);
static_assert(ENV_OFFSET(wSource) == 0x126);
static_assert(ENV_OFFSET(wPaper) == 0x128);
static_assert(ENV_OFFSET(wResolution) == 0x12A);
static_assert(ENV_OFFSET(wOutputBin) == 0x12C);
static_assert(ENV_OFFSET(wMedia) == 0x12E);
static_assert(ENV_OFFSET(wFeed) == 0x130);
static_assert(ENV_OFFSET(wBookletPaper) == 0x132);
static_assert(ENV_OFFSET(wConstant) == 0x136);
static_assert(ENV_OFFSET(dwHookArg) == 0x138);
static_assert(ENV_OFFSET(wEmulation) == 0x13C);
static_assert(ENV_OFFSET(pCustData) == 0x140);
static_assert(ENV_OFFSET(pFontSubstTable) == 0x148);
static_assert(ENV_OFFSET(bFontMapping) == 0x14C);
static_assert(ENV_OFFSET(bDownloadMethod) == 0x14D);
static_assert(ENV_OFFSET(bOrientation) == 0x14E);
static_assert(ENV_OFFSET(bCfgStatus) == 0x14F);
static_assert(ENV_OFFSET(hJobName) == 0x150);
static_assert(ENV_OFFSET(bRunFlag) == 0x154);
static_assert(ENV_OFFSET(bNup) == 0x155);
static_assert(ENV_OFFSET(wNupLeft) == 0x156);
static_assert(ENV_OFFSET(wNupRight) == 0x158);
static_assert(ENV_OFFSET(wNupTop) == 0x15A);
static_assert(ENV_OFFSET(wNupBottom) == 0x15C);
static_assert(ENV_OFFSET(wNupGap) == 0x15E);
static_assert(ENV_OFFSET(bOutputPaper) == 0x160);
static_assert(ENV_OFFSET(wZoom) == 0x162);
static_assert(ENV_OFFSET(wFrontCover) == 0x164);
static_assert(ENV_OFFSET(wBackCover) == 0x166);
static_assert(ENV_OFFSET(wBooklet) == 0x168);
static_assert(ENV_OFFSET(hCfg) == 0x16C);
static_assert(ENV_OFFSET(bJobStatus) == 0x170);
static_assert(ENV_OFFSET(bOutputFlags) == 0x171);
static_assert(ENV_OFFSET(wCustWidth) == 0x172);
static_assert(ENV_OFFSET(wCustLength) == 0x174);
static_assert(ENV_OFFSET(wWinVersion) == 0x176);
static_assert(ENV_OFFSET(bVerMajor) == 0x178);
static_assert(ENV_OFFSET(bVerMinor) == 0x179);
static_assert(ENV_OFFSET(wVerBuild) == 0x17A);
static_assert(ENV_OFFSET(wWatermark) == 0x17C);
static_assert(ENV_OFFSET(bWmFirstPageOnly) == 0x17E);
static_assert(ENV_OFFSET(hSession) == 0x180);
static_assert(ENV_OFFSET(pFtab) == 0x184);
static_assert(ENV_OFFSET(hSavedSession) == 0x188);
static_assert(ENV_OFFSET(bDefaultPitch) == 0x18C);
static_assert(ENV_OFFSET(dwFontCacheSize) == 0x190);
static_assert(ENV_OFFSET(bSourceControl) == 0x194);
static_assert(ENV_OFFSET(dwFirstSheetSource) == 0x198);
static_assert(ENV_OFFSET(pLongPrinterName) == 0x19C);
static_assert(ENV_OFFSET(dwFeatures) == 0x1A0);
static_assert(ENV_OFFSET(dwDialogState) == 0x1A4);
static_assert(ENV_OFFSET(pDialogTarget) == 0x1A8);
static_assert(ENV_OFFSET(wChangeCount) == 0x1AC);
static_assert(ENV_OFFSET(lColorPreset) == 0x1B0);
static_assert(ENV_OFFSET(sGamma) == 0x1B4);
static_assert(ENV_OFFSET(sColorMode) == 0x1B6);
static_assert(ENV_OFFSET(ccAll) == 0x1B8);
static_assert(ENV_OFFSET(ccClass) == 0x1C0);
static_assert(ENV_OFFSET(ccClass[1]) == 0x1C8);
static_assert(ENV_OFFSET(ccClass[2]) == 0x1D0);
static_assert(ENV_OFFSET(abReserved13) == 0x1D8);

// Feature flags (dwFeatures).
enum : DWORD {
  ENVF_APPLY_IN_APPS = 0x1,
  ENVF_APPLY_IN_PRINTERS = 0x2,
  ENVF_ROM_FONTS_HIDDEN = 0x4,
  ENVF_NUP_DOWN_FIRST = 0x8,
  ENVF_NUP_CORNER_MASK = 0x30,
  ENVF_DEST_PAPER_MASK = 0xC0,
  ENVF_SHEET_INSERTION = 0x100,
  ENVF_PRINTER_HALFTONE = 0x200,
  ENVF_LOCK_BOOKLET = 0x400,
  ENVF_LOCK_ZOOM = 0x800,
  ENVF_LOCK_FITTOSIZE = 0x1000,
  ENVF_LOCK_BINDMARGINS = 0x2000,
  ENVF_LOCK_NUP = 0x4000,
  ENVF_DRIVER_SCALES_NUP = 0x8000,
  ENVF_DRIVER_TRANSLATES = 0x10000,
  ENVF_ZOOM = 0x20000,
  ENVF_POSTER = 0x40000,
  ENVF_DRIVER_FILLS_TRAPS = 0x80000,
  ENVF_SPLIT_100000 = 0x100000,
  ENVF_SPLIT_200000 = 0x200000,
  ENVF_SPLIT_CHANGEABLE = 0x400000,
};

// EMULATION: the printer language of the job.
enum : WORD {
  EMU_PCL5 = 0x0001,
  EMU_PCL5E = 0x0002,
  EMU_PCL6 = 0x0004,
  EMU_GDI = 0x0008,
  EMU_PS = 0x0010,
  EMU_COLOR = 0x8000,
  EMU_ADS = 0x4000,
};

// The language with the object-stream bit masked off; every comparison of
// the language goes through this.
inline WORD EMU_Language(WORD emulation) { return static_cast<WORD>(emulation & ~EMU_ADS); }
// The language as the settings interface exchanges it: 1..10, 11 for any other value.
WORD ENV_EmulationToIndex(WORD emulation);
// The language for index 1..10, keeping the object-stream bit of the current
// value; FALSE (and *out unchanged) for any other index.
BOOL ENV_IndexToEmulation(WORD current, DWORD index, WORD* out);

// 484: where the custom data starts, equal to the marker and to the size of a
// devmode without custom data.
DWORD ENV_CustDataOffset();

// dmSize + dmDriverExtra; 0 for a null devmode.
DWORD ENV_DevmodeSize(const DEVMODEW* dm);
// The driver's devmode is recognised by its marker. The marker is only read
// when the block is large enough to hold the private part, so a short foreign
// devmode is refused without reading past its end.
BOOL ENV_IsDriverDevmode(const DEVMODEW* dm);
// The devmode's custom data (byte 484), or null when it has none.
BYTE* ENV_CustDataPtr(ENVDEVMODE* dm);

// Clears every run-time field (done whenever a devmode is loaded or received).
void ENV_ClearRuntimeFields(ENVDEVMODE* dm);
// Clears the run-time fields and sets them again for this process: the
// printer handle, the custom-data pointer and, for a name of 32 or more
// characters, a heap copy of the printer name. Frees nothing: a stale
// long-name pointer from another process or copy is simply dropped.
void ENV_LoadRuntimeFields(ENVDEVMODE* dm, HANDLE printer, LPCWSTR printerName);
// Puts the printer name into dmDeviceName (cut to 31 characters and a
// terminator) and, for a name of 32 or more characters, keeps a heap copy at
// pLongPrinterName. Returns FALSE when the copy cannot be made.
BOOL ENV_SetPrinterName(ENVDEVMODE* dm, LPCWSTR printerName);
// Frees the heap copy of a long printer name made by this process.
void ENV_FreeLongPrinterName(ENVDEVMODE* dm);
// The printer name to use for this devmode: the long copy, else dmDeviceName.
LPCWSTR ENV_PrinterName(const ENVDEVMODE* dm);

// The model name field: copies at most 32 bytes (zero-filled), and compares
// over at most 32 bytes.
void ENV_SetModelName(ENVDEVMODE* dm, const char* model);
BOOL ENV_ModelEquals(const ENVDEVMODE* dm, const char* model);
