// The object sink of object-stream mode, which the job stream hands object
// records to.
#pragma once

#include <cstddef>

#include "config/envdevmode.h"
#include "plat/base.h"

// Object-stream mode: hands object records to the job's object sink; the
// number of bytes taken.
DWORD ADSJOB_WriteObjects(void* sink, const void* data, DWORD length, DWORD* written);
