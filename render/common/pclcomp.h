// Compressed raster rows: every raster row leaves through
// PDLWriteCompressedScan, which sends it as PackBits (method 2), delta row
// against the seed row (method 3) or unencoded (method 0), whichever is
// smallest, and writes the method command only when the method changes.
//
// The rows run on the device record's compression buffers (the seed row and
// two work rows of PDL_InitCompBuffers) and on the cached compression method,
// the command state's compression byte (255: none sent yet).
#pragma once

#include "render/common/pdlstate.h"

static_assert(static_cast<DWORD>(PDEV_OFF_COMPMODE) == static_cast<DWORD>(PDEV_OFF_PATTRANSPARENCY) + 1);
static_assert(static_cast<DWORD>(PDEV_OFF_COMPMODE) < static_cast<DWORD>(PDEV_OFF_SEEDROW));

enum : BYTE {
  PCLCOMP_NONE = 0,
  PCLCOMP_TIFF = 2,
  PCLCOMP_DELTAROW = 3,
  PCLCOMP_UNKNOWN = 255,
};

// Each row buffer is allocated with this many bytes beyond the row.
constexpr DWORD PCLCOMP_BUFFER_SLACK = 8;

// The most bytes each encoder writes for a row of n bytes: PackBits stops
// before its output reaches n, delta row before it reaches n - 1. An output
// buffer of n bytes is therefore always enough.
constexpr DWORD TIFFCompMaxOutput(DWORD n) { return n == 0 ? 0 : n - 1; }
constexpr DWORD DeltaRowCompMaxOutput(DWORD n) { return n < 2 ? 0 : n - 2; }
static_assert(TIFFCompMaxOutput(300) < 300 && DeltaRowCompMaxOutput(300) < 300);

// The cached compression method of the device record (null when the view has
// no host record).
BYTE* PDL_CompMode(PDLSTATE* rec);
// The start of a raster block: no method known, the seed row zero and the
// seed-row bit cleared.
void PDL_ResetRasterRows(PDLSTATE* rec);
// Bytes each compression buffer holds for a row, 0 when any is missing.
DWORD PDL_CompBufferRowBytes(const PDLSTATE* rec);

// PackBits: encoded length, or length when the encoding is not shorter (the
// output then holds a partial encoding). out must hold length bytes.
DWORD TIFFComp(BYTE* out, const BYTE* row, DWORD length);
// Delta row against seed: encoded length, 0 for equal rows, or length when
// the encoding is not at least two bytes shorter. out must hold length bytes.
// The seed row is only read.
DWORD DeltaRowComp(BYTE* out, const BYTE* seed, const BYTE* row, DWORD length);

// TRUE when it wrote "<ESC>*b%dm" (the method differed from the cached one,
// which it then records); FALSE when the method was current or the write
// failed (the cached method is then unknown).
BOOL SetPCLRastComp(PDLSTATE* rec, LONG method);

// Sends one row (morePlanes: 0 ends the row with 'W', 1 with 'V' for a
// further plane) and copies it into seed. seed may be the device's seed row
// or a caller's row of at least length bytes; a null seed sends the row
// without delta row and keeps no copy. Rows longer than the compression
// buffers grow them (the seed row is kept). Result: the length of the data
// command text, 0 on failure (bad arguments, no memory or a failed write).
LONG PDLWriteCompressedScan(PDLSTATE* rec, const BYTE* row, BYTE* seed, LONG length, LONG morePlanes);
// Sends the row against the device's seed row as the last or only plane.
LONG PDLWriteRasterScan(PDLSTATE* rec, const BYTE* row, LONG length, LONG newRow, LONG bitsPerPixel);
