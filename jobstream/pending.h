// The job stream's calls into code built separately: the object sink of
// object-stream mode. The watermark steps are declared in watermark.h.
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "jobstream/watermark.h"
#include "plat/base.h"

// Object-stream mode: hands object records to the job's object sink; the
// number of bytes taken.
DWORD ADSJOB_WriteObjects(void* sink, const void* data, DWORD length, DWORD* written);
