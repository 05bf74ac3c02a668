// The plug-in library of a sample printer model. It keeps no custom data of
// its own and accepts every document and configuration; it exists so that
// the services and interface libraries find a plug-in next to the model's
// printer description and load its configuration.
#include "plat/base.h"

#define MODEL_EXPORT extern "C" __attribute__((visibility("default")))

MODEL_EXPORT DWORD OEM_GetCustDataSize(void) { return 0; }

MODEL_EXPORT BOOL OEM_StartDoc(void*, const WCHAR*) { return TRUE; }

MODEL_EXPORT BOOL OEM_EndDoc(void*) { return TRUE; }

MODEL_EXPORT BOOL OEM_AbortDoc(void*) { return TRUE; }
