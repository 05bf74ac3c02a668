// The printer-description reader and compiler: the input is a description
// (it may include the sample models' common description beside it); a
// description that compiles is stored and read back.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/cfgbinary.h"
#include "machine.h"
#include "pdd/pddcomp.h"
#include "pdd/pddrecord.h"
#include "plat/memory.h"
#include "plat/spooler.h"

namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(ORRI_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process: the common description stays in place between inputs, while FUZZ.PDD
  // beside it is rewritten for each one.
  static const bool ready = [] {
    fuzz::Machine();
    fuzz::WriteMachineFile("drives/c/FUZZ/TCOMMON.PDD", ReadSource("models/TCOMMON.PDD"));
    return true;
  }();
  (void)ready;
  fuzz::WriteMachineFile("drives/c/FUZZ/FUZZ.PDD", data, size);

  HANDLE server = nullptr;
  OpenPrinterW(nullptr, &server, nullptr);
  HGLOBAL record = PDD_Startup(server);
  if (record && PDD_ParseFile(record, u"C:\\FUZZ\\FUZZ.PDD") == 0) {
    // GHND gives zeroed, movable memory, so the header and the section table start out empty, and
    // a pointer to them holds only while the block is locked.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(CFGBINARY));
    auto* cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    // PDD_GetConfig takes nothing but the block, so the parsed record reaches it through this
    // header field.
    cfg->hdr.dwReserved0 = static_cast<DWORD>(reinterpret_cast<uintptr_t>(record));
    GlobalUnlock(block);
    const BOOL compiled = PDD_GetConfig(block);
    // Locked afresh, since the pointer from before the call ended with its unlock.
    cfg = static_cast<CFGBINARY*>(GlobalLock(block));
    if (compiled) {
      std::vector<BYTE> stored(GetCfgBinarySize(cfg));
      if (!stored.empty() && StoreCfgBinary(cfg, stored.data(), DWORD(stored.size()))) {
        fuzz::WriteMachineFile("drives/c/FUZZ/FUZZ.bdd", stored.data(), stored.size());
        CFGBINARY again;
        if (!ReadCfgBinary(&again, u"C:\\FUZZ\\FUZZ.bdd")) __builtin_trap();  // a compiled form must read back
        FreeSectionHandles(again.aSectInfo, SECT_COUNT);
      }
    }
    // Runs after a refused compile too, and before GlobalFree, because the section handles are
    // kept inside the block.
    FreeSectionHandles(cfg->aSectInfo, SECT_COUNT);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  if (record) PDD_Shutdown(record);
  if (server) ClosePrinter(server);
  return 0;
}
