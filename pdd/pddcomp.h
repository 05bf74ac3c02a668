// The printer-description compiler: turns a parsed description (PDDRECORD)
// into the compiled configuration CFGBINARY.
//
// The compile is table-driven. Each group of sections has a size calculator,
// which fills the descriptors' counts and sizes, and a data grabber, which
// fills the allocated section blocks. All calculators run first, in table
// order, then the section blocks are allocated and locked, then all grabbers
// run in the same order.
#pragma once

#include "config/cfgbinary.h"
#include "pdd/pddrecord.h"

// Compiles the parsed description whose handle sits in the first field of the
// CFGBINARY block cfg. TRUE when every section was sized, allocated, locked
// and filled (and the forms database could be read for the paper
// identifiers); the header is filled either way, and on failure the block
// holds no section blocks.
BOOL PDD_GetConfig(HGLOBAL cfg);

// Copies the custom paper limits and margins of the description into the
// header.
void CopyCustPaperInfo(CFGBINARY* cfg, const PDDRECORD* pdd);

// The CFGFLAGS bits of a set of description flags (PDDF_*).
DWORD PDD_CompileFlags(DWORD pddFlags);

// One calculator/grabber pair. A calculator fails only where its list must
// not be empty, or when a section would exceed 2 GB. A grabber fails
// only when the paper identifiers cannot be assigned because the forms
// database cannot be read.
typedef BOOL (*PDDCALCPROC)(PDDRECORD* pdd, SECTINFO* sect);
typedef BOOL (*PDDGRABPROC)(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
struct PDDCOMPPAIR {
  PDDCALCPROC pfnCalc;
  PDDGRABPROC pfnGrab;
};
enum : int { PDD_COMP_PAIRS = 16 };
extern const PDDCOMPPAIR g_PDDCompTable[PDD_COMP_PAIRS];

BOOL CalcResolutionSizes(PDDRECORD* pdd, SECTINFO* sect);      // 9, 10, 11, 12
BOOL CalcPaperSizes(PDDRECORD* pdd, SECTINFO* sect);           // 0, 1, 2, 3, 4
BOOL CalcTraySizes(PDDRECORD* pdd, SECTINFO* sect);            // 5, 6, 7, 8
BOOL CalcDBinSizes(PDDRECORD* pdd, SECTINFO* sect);            // 16, 17, 18, 19
BOOL CalcMediaSizes(PDDRECORD* pdd, SECTINFO* sect);           // 20, 21, 22
BOOL CalcMiscSizes(PDDRECORD* pdd, SECTINFO* sect);            // 13, 14, 15, 23, 24, 25
BOOL CalcFontMappingSizes(PDDRECORD* pdd, SECTINFO* sect);     // 26, 27, 28, 29
BOOL CalcDownloadMethodSizes(PDDRECORD* pdd, SECTINFO* sect);  // 30, 31, 32
BOOL CalcMonoDitherSizes(PDDRECORD* pdd, SECTINFO* sect);      // 33, 34, 35, 36, 37
BOOL CalcInsKeySize(PDDRECORD* pdd, SECTINFO* sect);           // 38
BOOL CalcInsCodesSizes(PDDRECORD* pdd, SECTINFO* sect);        // 39
BOOL CalcPagePixSizes(PDDRECORD* pdd, SECTINFO* sect);         // 40
BOOL CalcEnvironmentSizes(PDDRECORD* pdd, SECTINFO* sect);     // 41, 42
BOOL CalcColorMapSizes(PDDRECORD* pdd, SECTINFO* sect);        // 44, 43, 45, 46
BOOL CalcColorSpaceSizes(PDDRECORD* pdd, SECTINFO* sect);      // 48, 47, 49
BOOL CalcPrnDitherSizes(PDDRECORD* pdd, SECTINFO* sect);       // 50, 51, 52

BOOL GetResolutionData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetPaperData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetTrayData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetDBinData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetMediaData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetMiscData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetFontMappingData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetDownloadMethodData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetMonoDitherData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetInsKeyData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetInsCodesData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetPagePixData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetEnvironmentData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetColorMapData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetColorSpaceData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);
BOOL GetPrnDitherData(PDDRECORD* pdd, SECTINFO* sect, CFGBINARY* cfg);

// Identifier columns, called by the grabbers of their lists.
BOOL GetPaperIDs(PDDRECORD* pdd, SECTINFO* sect);  // without a forms database every id stays 0
void GetTrayIDs(PDDRECORD* pdd, SECTINFO* sect);
void GetFontMappingIDs(PDDRECORD* pdd, SECTINFO* sect);
void GetDownloadMethodIDs(PDDRECORD* pdd, SECTINFO* sect);
void GetMonoDitherIDs(PDDRECORD* pdd, SECTINFO* sect);
