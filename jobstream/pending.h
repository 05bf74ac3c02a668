// The job stream's calls into the watermark code. That is built separately;
// until then the definitions in pending.cpp stand in: no watermark is drawn.
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "plat/base.h"

struct _UMPDDATA;

// Watermarks.
DWORD DownloadWaterMarkFont(_UMPDDATA* record);
BOOL DrawWaterMark(_UMPDDATA* record);
BOOL DeleteWaterMarkFont(_UMPDDATA* record);

// Object-stream mode: hands object records to the job's object sink; the
// number of bytes taken.
DWORD ADSJOB_WriteObjects(void* sink, const void* data, DWORD length, DWORD* written);
