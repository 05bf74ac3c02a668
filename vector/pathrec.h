// The driver's own path records (ADSPATH with its ADSSUBPATH batches) and
// the converters that fill them from the graphics engine's rectangles and
// clip regions, plus the layouts of the object-stream clip and object
// records. Every record is one zeroed global-memory block (DrvAlloc) owned by
// the caller, its byte size returned beside it.
#pragma once
#include <cstddef>

#include "plat/base.h"
#include "plat/engine.h"

// Point formats of ADSPATH::dwFormat.
enum : DWORD {
  ADSPATH_POINTS_16 = 0x100000,  // two 16-bit pixel values per point
  ADSPATH_POINTS_32 = 0x200000,  // 32-bit integer device pixels
  ADSPATH_POINTS_FX = 0x400000,  // 28.4 fixed-point device coordinates
};
// Fill rules: 2 nonzero winding; 4 (and every value but 2) even-odd.
enum : DWORD {
  ADSPATH_WINDING = 2,
  ADSPATH_ALTERNATE = 4,
};
// Batch flags (the engine's PATHDATA flags).
enum : DWORD {
  ADS_PD_BEGINSUBPATH = 0x1,
  ADS_PD_ENDSUBPATH = 0x2,
  ADS_PD_CLOSEFIGURE = 0x8,
  ADS_PD_BEZIERS = 0x10,
};

struct ADSSUBPATH {
  DWORD cPoints;
  DWORD flFlags;
  DWORD cbSubPath;  // 12 + 8 * cPoints
  LONG alPoints[2];  // x, y pairs in the path's point format
};
static_assert(offsetof(ADSSUBPATH, cbSubPath) == 8 && offsetof(ADSSUBPATH, alPoints) == 12);
constexpr DWORD ADSSUBPATH_HEAD = 12;

struct ADSPATH {
  DWORD dwFormat;
  DWORD cPoints;
  DWORD cSubPaths;
  DWORD dwReserved;  // 0
  DWORD dwFillRule;
  // The subpaths follow.
};
static_assert(sizeof(ADSPATH) == 20);
constexpr DWORD ADSPATH_HEAD = 20;
// Bytes of one rectangle subpath.
constexpr DWORD ADSPATH_RECT_SUBPATH = ADSSUBPATH_HEAD + 4 * 8;
static_assert(ADSPATH_RECT_SUBPATH == 44);

// The object-stream clip record head (21 packed bytes); a path-kind clip is
// followed by an ADSPATH with fill rule 4.
#pragma pack(push, 1)
struct ADSCLIP {
  DWORD cRects;
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
  BYTE bKind;
};
// One object of the object stream: code, data length, then the data.
struct ADSRECORD {
  WORD wCode;
  DWORD cbData;
};
#pragma pack(pop)
static_assert(sizeof(ADSCLIP) == 21 && offsetof(ADSCLIP, bKind) == 20);
static_assert(sizeof(ADSRECORD) == 6);
enum : BYTE {
  ADSCLIP_RECT = 0,
  ADSCLIP_PATH = 1,
  ADSCLIP_NONE = 2,
};
constexpr DWORD ADSRECORD_QUEUE_SIZE = 28000;
constexpr BYTE ADSRECORD_TYPE = 'd';

// The first subpath of a record, and the one after sub (sizes from the point
// counts). The walkers do not check the record's size; ADSPATH_Valid does.
ADSSUBPATH* ADSPATH_FirstSubPath(ADSPATH* path);
ADSSUBPATH* ADSPATH_NextSubPath(ADSSUBPATH* sub);
// TRUE when a record of size bytes holds its header's subpaths and points
// exactly (each batch 12 + 8 * count bytes, the totals matching).
BOOL ADSPATH_Valid(const ADSPATH* path, DWORD size);

// One rectangle as a closed 4-point subpath of 32-bit points: (left, top),
// (left, bottom), (right, bottom), (right, top).
BOOL ADS2ADS_Rect2SubPath(const RECTL* rect, ADSSUBPATH* sub);
// Fills a record of 20 + 44 * count bytes with the rectangles.
BOOL ADS2ADS_Rects2PathEx(const RECTL* rects, DWORD count, ADSPATH* path);
// A record of the rectangles (32-bit points, fill rule 4), or null.
ADSPATH* GDI2ADS_Rects2Path(const RECTL* rects, DWORD count, DWORD* size);
// The clip region as a record with fill rule 4: the region's rectangles
// (CLIPOBJ_cEnumStart / CLIPOBJ_bEnum), each a closed figure. Null for no
// clip object, a trivial clip, an empty region or no memory (size 0).
ADSPATH* GDI2ADS_Clip2Path(CLIPOBJ* clip, DWORD reserved, DWORD* size);

// The engine's path as batches: next() gives the following batch (its flags,
// point count and 28.4 points) and tells whether more follow, the way
// PATHOBJ_bEnum does; rewind() starts over. Used to read a path twice.
struct ADSBATCHSOURCE {
  void* pvContext;
  void (*pfnRewind)(void* context);
  BOOL (*pfnNext)(void* context, DWORD* flags, DWORD* count, const POINTFIX** points);
};
// A record of the batches (28.4 points, the given fill rule), in buffer when
// given (it must hold the size the batches need), else in a new block. Null
// with size 0 when there is no batch or fewer than 2 points in all, or no
// memory.
ADSPATH* ADS_PathFromBatches(const ADSBATCHSOURCE* source, DWORD fillRule, DWORD* size, void* buffer);

// The engine's path as a record of its batches (28.4 points), read with
// PATHOBJ_vEnumStart / PATHOBJ_bEnum; null with size 0 for a null path, no
// batch, fewer than 2 points or no memory.
ADSPATH* GDI2ADS_Path2PathBuf(PATHOBJ* path, DWORD reserved1, DWORD reserved2, DWORD fillRule, DWORD* size,
                              void* buffer);
ADSPATH* GDI2ADS_Path2Path(PATHOBJ* path, DWORD reserved1, DWORD reserved2, DWORD fillRule, DWORD* size);
