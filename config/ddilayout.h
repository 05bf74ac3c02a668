// Settings of the settings interface that choose the page layout and
// finishing (copies, orientation, N-up, booklet, duplex, collation, language,
// covers, sheet insertion, zoom, poster, work split, watermark fields) and the
// fonts, halftoning and colour correction of a driver devmode.
//
// Every reader takes the devmode and gives the 32-bit value of the setting,
// -1 when it cannot be read; every setter takes the devmode and the value and
// gives the setter's result (1 accepted, 0 refused, and for a few settings the
// value itself or -1, as noted). Setters refuse (0) a devmode that is too
// short for the fields they write, so a short devmode is never written past
// its end. None of these routines loads a configuration: the ones that need
// it use the block the devmode carries, and only while it is the one loaded
// in this process.
#pragma once

#include "config/cfgbinary.h"
#include "config/ddijob.h"
#include "config/envdevmode.h"
#include "plat/base.h"

// ---- Access to the devmode's configuration ---------------------------------

// Locks the fixed block of the devmode's configuration for the lifetime of
// the object; empty (false) without devmode, without handle or with a stale
// or foreign handle. Section reads check the index against the count and the
// entry against the section's data, and lock and unlock the data themselves.
class DDICfgAccess {
 public:
  explicit DDICfgAccess(const ENVDEVMODE* dm);
  ~DDICfgAccess();
  DDICfgAccess(const DDICfgAccess&) = delete;
  DDICfgAccess& operator=(const DDICfgAccess&) = delete;

  explicit operator bool() const { return cfg_ != nullptr; }
  CFGBINARY* cfg() const { return cfg_; }
  // Entry count of a present section (a section whose total is 0 is absent
  // and counts 0).
  DWORD Count(int section) const;
  // The u16 entry of a section; FALSE when the entry cannot be read.
  BOOL GetWord(int section, DWORD index, WORD* out) const;
  // CFGFLAGS of the header (0 when empty).
  DWORD Flags() const;
  void SetFlags(DWORD flags);

 private:
  HGLOBAL handle_ = nullptr;
  CFGBINARY* cfg_ = nullptr;
};

// The public part holds the field at [offset, offset + size).
BOOL DDI_PublicFieldReachable(const ENVDEVMODE* dm, DWORD offset, DWORD size);

// ---- Constants of the settings ---------------------------------------------

enum : DWORD {
  DDI_CONSTANT_27 = 1,
  DDI_CONSTANT_171 = 0x20006,
};

// dmOrientation values.
enum : SHORT { DDI_DMORIENT_PORTRAIT = 1, DDI_DMORIENT_LANDSCAPE = 2 };
// Orientation byte 0x14E.
enum : BYTE { ORIENT_ROTATED = 0x1, ORIENT_LANDSCAPE = 0x2 };
// N-up byte 0x155.
enum : BYTE { NUP_COUNT_MASK = 0x3F, NUP_KEPT = 0x40, NUP_BORDER = 0x80 };
// Cover words 0x164 and 0x166.
enum : WORD { COVER_SOURCE_MASK = 0x00FF, COVER_PRINT_MASK = 0x0300, COVER_ON = 0x1000 };
// Output flags 0x171.
enum : BYTE {
  OUTF_CAPS_MASK = 0x03,
  OUTF_TEXT_CLIPPING = 0x04,
  OUTF_LANDSCAPE_REVERSAL = 0x08,
};
// Booklet word 0x168: its low byte is the booklet mode 0..4.
enum : WORD { BOOKLET_MODE_MASK = 0x00FF };
enum : DWORD { BOOKLET_MODE_MAX = 4 };

enum : DWORD {
  HALFTONE_PATTERN_MAX = 18,
  CCTYPE_MAX = 7,
  CCALGORITHM_MAX = 4,
  CCGAMMA_MAX = 4000,
  CCLEVEL_LIMIT = 100,  // lightness and saturation run from -100 to 100
  CCMODE_MAX = 1,
  ICM_METHOD_MAX = 2,
  ICM_INTENT_MAX = 4,
  FONTMAP_MAX = 5,
};

// Colour-correction classes: 0, 1 and 2 serve their object kinds while the
// mode is 1, class 3 serves every object while it is 0.
enum : int { CCCLASS_ALL = 3, CCCLASS_COUNT = 4 };
CCRECORD* DDI_CCRecord(ENVDEVMODE* dm, int cls);

// ---- Page layout and finishing ---------------------------------------------

// The setting-22 value of a devmode orientation, and the setting-49 value of a
// dmDuplex value under the devmode's language.
LONG DM2DDI_Orient(const ENVDEVMODE* dm);
LONG DM2DDI_Duplex(const ENVDEVMODE* dm, LONG duplex);

LONG DDIGetCopies(ENVDEVMODE* dm);
LONG DDISetCopies(ENVDEVMODE* dm, DWORD value);
LONG DDIGetPageOrient(ENVDEVMODE* dm);
LONG DDISetPageOrient(ENVDEVMODE* dm, DWORD value);
LONG DDIGetPagesPerSheet(ENVDEVMODE* dm);
LONG DDISetPagesPerSheet(ENVDEVMODE* dm, DWORD value);
LONG DDIGetPageBorder(ENVDEVMODE* dm);
LONG DDISetPageBorder(ENVDEVMODE* dm, DWORD value);
LONG DDIGetBookletMode(ENVDEVMODE* dm);
LONG DDISetBookletMode(ENVDEVMODE* dm, DWORD value);
LONG DDIGetBookletPaperID(ENVDEVMODE* dm);
LONG DDISetBookletPaperID(ENVDEVMODE* dm, DWORD value);
LONG DDIGetEmulation(ENVDEVMODE* dm);
LONG DDISetEmulation(ENVDEVMODE* dm, DWORD value);
LONG DDIGetDuplexMode(ENVDEVMODE* dm);
LONG DDISetDuplexMode(ENVDEVMODE* dm, DWORD value);
LONG DDIGetCollateMode(ENVDEVMODE* dm);
LONG DDISetCollateMode(ENVDEVMODE* dm, DWORD value);
LONG DDIGetJobStatus(ENVDEVMODE* dm);
LONG DDIGetOutputCaps(ENVDEVMODE* dm);
LONG DDISetOutputCaps(ENVDEVMODE* dm, DWORD value);
LONG DDIGetCurrentPage(ENVDEVMODE* dm);
LONG DDIGetWatermarkOption(ENVDEVMODE* dm);
LONG DDISetWatermarkOption(ENVDEVMODE* dm, DWORD value);
LONG DDIGetWatermarkSelection(ENVDEVMODE* dm);
LONG DDISetWatermarkSelection(ENVDEVMODE* dm, DWORD value);
LONG DDIGetApplyInApps(ENVDEVMODE* dm);
LONG DDIGetApplyInPrinters(ENVDEVMODE* dm);
// N-up margins: which = 0 left, 1 right, 2 top, 3 bottom, 4 gap.
enum : int { NUP_MARGIN_COUNT = 5 };
LONG DDIGetSubP_Margin(ENVDEVMODE* dm, int which);
LONG DDISetSubP_Margin(ENVDEVMODE* dm, int which, DWORD value);
LONG DDIGetSubP_StartCorner(ENVDEVMODE* dm);
LONG DDISetSubP_StartCorner(ENVDEVMODE* dm, DWORD value);
LONG DDIGetSubP_Advance(ENVDEVMODE* dm);
LONG DDISetSubP_Advance(ENVDEVMODE* dm, DWORD value);
LONG DDIGetDestPaper(ENVDEVMODE* dm);
LONG DDISetDestPaper(ENVDEVMODE* dm, DWORD value);
LONG DDIGetOutputPapersize(ENVDEVMODE* dm);
LONG DDISetOutputPapersize(ENVDEVMODE* dm, DWORD value);
LONG DDIGetZoom(ENVDEVMODE* dm);
LONG DDISetZoom(ENVDEVMODE* dm, DWORD value);
LONG DDIGetZoomPercent(ENVDEVMODE* dm);
LONG DDISetZoomPercent(ENVDEVMODE* dm, DWORD value);
// Covers: back = FALSE the front cover (0x164), TRUE the back cover (0x166).
LONG DDIGetCover(ENVDEVMODE* dm, BOOL back);
LONG DDISetCover(ENVDEVMODE* dm, BOOL back, DWORD value);
LONG DDIGetCoverSource(ENVDEVMODE* dm, BOOL back);
LONG DDISetCoverSource(ENVDEVMODE* dm, BOOL back, DWORD value);
LONG DDIGetCoverPrinting(ENVDEVMODE* dm, BOOL back);
LONG DDISetCoverPrinting(ENVDEVMODE* dm, BOOL back, DWORD value);
LONG DDISetFrontCover(ENVDEVMODE* dm, DWORD value);
LONG DDISetFrontCoverSource(ENVDEVMODE* dm, DWORD value);
LONG DDISetFrontCoverPrinting(ENVDEVMODE* dm, DWORD value);
LONG DDISetBackCover(ENVDEVMODE* dm, DWORD value);
LONG DDISetBackCoverSource(ENVDEVMODE* dm, DWORD value);
LONG DDISetBackCoverPrinting(ENVDEVMODE* dm, DWORD value);
LONG DDIGetSheetInsertion(ENVDEVMODE* dm);
LONG DDISetSheetInsertion(ENVDEVMODE* dm, DWORD value);
LONG DDIGetJobDuplex(ENVDEVMODE* dm);
LONG DDIGetJobOrient(ENVDEVMODE* dm);
LONG DDIGetPoster(ENVDEVMODE* dm);
LONG DDISetPoster(ENVDEVMODE* dm, DWORD value);
// Work split: flag is one of ENVF_DRIVER_FILLS_TRAPS, ENVF_SPLIT_100000,
// ENVF_SPLIT_200000.
LONG DDIGetLoadBalanceFlag(ENVDEVMODE* dm, DWORD flag);
LONG DDISetLoadBalanceFlag(ENVDEVMODE* dm, DWORD flag, DWORD value);
LONG DDIGetLoadBalanceChangeable(ENVDEVMODE* dm);
LONG DDIGetWatermarkOpaque(ENVDEVMODE* dm);
LONG DDISetWatermarkOpaque(ENVDEVMODE* dm, DWORD value);
// The reserved options 191 to 198 share one reader and one setter body.
LONG DDIGetControlDBefore(ENVDEVMODE* dm);
LONG DDIGetControlDAfter(ENVDEVMODE* dm);
LONG DDIGetEPSOutput(ENVDEVMODE* dm);
LONG DDIGetInvert(ENVDEVMODE* dm);
LONG DDIGetMirrorImage(ENVDEVMODE* dm);
LONG DDIGetNoCompression(ENVDEVMODE* dm);
LONG DDIGetNoErrorPage(ENVDEVMODE* dm);
LONG DDIGetNoPassThru(ENVDEVMODE* dm);
LONG DDISetControlDBefore(ENVDEVMODE* dm, DWORD value);
LONG DDISetControlDAfter(ENVDEVMODE* dm, DWORD value);
LONG DDISetEPSOutput(ENVDEVMODE* dm, DWORD value);
LONG DDISetInvert(ENVDEVMODE* dm, DWORD value);
LONG DDISetMirrorImage(ENVDEVMODE* dm, DWORD value);
LONG DDISetNoCompression(ENVDEVMODE* dm, DWORD value);
LONG DDISetNoErrorPage(ENVDEVMODE* dm, DWORD value);
LONG DDISetNoPassThru(ENVDEVMODE* dm, DWORD value);

// ---- Fonts, halftoning and colour correction -------------------------------

LONG DDIGetHalftonePattern(ENVDEVMODE* dm);
LONG DDISetHalftonePattern(ENVDEVMODE* dm, DWORD value);
LONG DDIGetCCType(ENVDEVMODE* dm, int cls);
LONG DDISetCCType(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDIGetCCRendAlg(ENVDEVMODE* dm, int cls);
LONG DDISetCCRendAlg(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDISetMonoHTIndex(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDIGetCCLightness(ENVDEVMODE* dm, int cls);
LONG DDISetCCLightness(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDIGetCCSaturation(ENVDEVMODE* dm, int cls);
LONG DDISetCCSaturation(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDIGetPreset(ENVDEVMODE* dm);
LONG DDISetPreset(ENVDEVMODE* dm, DWORD value);
LONG DDIGetCCGamma(ENVDEVMODE* dm);
LONG DDISetCCGamma(ENVDEVMODE* dm, DWORD value);
LONG DDIGetFontMapping(ENVDEVMODE* dm);
LONG DDISetFontMapping(ENVDEVMODE* dm, DWORD value);
LONG DDIGetTTDownloadMethod(ENVDEVMODE* dm);
LONG DDISetTTDownloadMethod(ENVDEVMODE* dm, DWORD value);
LONG DDIGetICMMode(ENVDEVMODE* dm);
LONG DDISetICMMode(ENVDEVMODE* dm, DWORD value);
LONG DDIGetICMIntent(ENVDEVMODE* dm);
LONG DDISetICMIntent(ENVDEVMODE* dm, DWORD value);
LONG DDIGetPDDLanguage(ENVDEVMODE* dm);
LONG DDIGetTextClipping(ENVDEVMODE* dm);
LONG DDISetTextClipping(ENVDEVMODE* dm, DWORD value);
LONG DDIGetHideROMFontsFlag(ENVDEVMODE* dm);
LONG DDISetHideROMFontsFlag(ENVDEVMODE* dm, DWORD value);
LONG DDIGetHalftoneOffered(ENVDEVMODE* dm);
LONG DDIGetPrinterHalftoneDefault(ENVDEVMODE* dm);
LONG DDIGetMonoDitherCurrent(ENVDEVMODE* dm);
LONG DDISetMonoDitherCurrent(ENVDEVMODE* dm, DWORD value);
LONG DDIGetFontMappingIndex(ENVDEVMODE* dm);
LONG DDISetFontMappingByIndex(ENVDEVMODE* dm, DWORD value);
LONG DDIGetCC_Mode(ENVDEVMODE* dm);
LONG DDISetCC_Mode(ENVDEVMODE* dm, DWORD value);
LONG DDIGetColorMapIndex(ENVDEVMODE* dm, int cls);
LONG DDISetColorMapByIndex(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDIGetGrayColorMap(ENVDEVMODE* dm);
LONG DDIGetCCRendAlgIndex(ENVDEVMODE* dm, int cls);
LONG DDISetCCRendAlgByIndex(ENVDEVMODE* dm, int cls, DWORD value);
LONG DDIGetColorSpaceIndex(ENVDEVMODE* dm);
LONG DDISetColorSpaceByIndex(ENVDEVMODE* dm, DWORD value);
