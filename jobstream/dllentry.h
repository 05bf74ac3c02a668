// Orrisvc's library entry: process attach and detach.
#pragma once

#include "plat/base.h"
#include "plat/system.h"

enum : DWORD {
  ORRISVC_PROCESS_DETACH = 0,
  ORRISVC_PROCESS_ATTACH = 1,
  ORRISVC_THREAD_ATTACH = 2,
  ORRISVC_THREAD_DETACH = 3,
};

// Created at attach; nothing enters it.
extern CRITICAL_SECTION UmpdSection;
extern HMODULE ghModule;      // this library
extern HMODULE hCustUIDLL;    // the plug-in's user-interface module (never loaded here)
extern HGLOBAL hFontSubs;     // the font-substitution table (not kept by this library)

BOOL DllEntryPoint(HMODULE module, DWORD reason, void* reserved);
