// The writers' test host: a device-record image bound as the writers'
// state, with an output channel that records what leaves it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/common/pdlstate.h"

namespace pdltest {

// A device-record image bound as the writers' state, with an output channel
// that buffers like the device's (2048 bytes, flush code) and records what
// leaves it.
class PdlHost : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_.assign(PDEV_SIZE + 4, 0);
    base_ = pdev_.data() + (4 - reinterpret_cast<uintptr_t>(pdev_.data()) % 4) % 4;
    dm_ = ENVDEVMODE{};
    dm_.dm.dmPrintQuality = 600;
    dm_.dm.dmYResolution = 600;
    dm_.priv.wEmulation = EMU_PCL5;
    PDL_BindPdev(&rec_, base_, &PdlHost::Capture);
    *rec_.ppDevmode = &dm_;
    *rec_.ppCmdBuf = cmdbuf_;
    *rec_.pNupCount = -1;
    PDL_ResetState(&rec_);
    current_ = this;
  }
  static BOOL Capture(PDLSTATE* rec, const void* bytes, LONG length) {
    PdlHost* h = current_;
    if (length == 0) return TRUE;
    if (h->fail_) return FALSE;
    if (length == DEVWRITE_FLUSH) {
      h->flushes_++;
      h->sent_.append(reinterpret_cast<char*>(rec->pOutBuf), *rec->pOutCount);
      *rec->pOutCount = 0;
      return TRUE;
    }
    if (length < 0) return FALSE;
    h->writes_++;
    // Larger writes than the buffer holds go straight through.
    if (*rec->pOutCount + length > static_cast<LONG>(PDL_OUTBUF_SIZE)) {
      h->sent_.append(reinterpret_cast<char*>(rec->pOutBuf), *rec->pOutCount);
      *rec->pOutCount = 0;
      h->sent_.append(static_cast<const char*>(bytes), length);
      return TRUE;
    }
    std::memcpy(rec->pOutBuf + *rec->pOutCount, bytes, length);
    *rec->pOutCount = static_cast<WORD>(*rec->pOutCount + length);
    return TRUE;
  }
  // Everything written so far, and forget it.
  std::string Out() {
    std::string s = sent_ + std::string(reinterpret_cast<char*>(rec_.pOutBuf), *rec_.pOutCount);
    sent_.clear();
    *rec_.pOutCount = 0;
    return s;
  }
  DWORD Bits() const { return *rec_.pStateBits; }
  void Color() { dm_.priv.wEmulation = EMU_PCL5 | EMU_COLOR; }

  static inline PdlHost* current_ = nullptr;
  std::vector<BYTE> pdev_;
  BYTE* base_ = nullptr;
  BYTE cmdbuf_[PDL_CMDBUF_SIZE] = {};
  ENVDEVMODE dm_{};
  PDLSTATE rec_{};
  bool fail_ = false;
  int flushes_ = 0;
  int writes_ = 0;
  std::string sent_;
};

// "~" in the expectations stands for the escape byte 0x1B.
std::string E(std::string s) {
  for (char& c : s)
    if (c == '~') c = '\x1b';
  return s;
}

}  // namespace pdltest
