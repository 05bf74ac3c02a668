// The engine framework, the drawing-function table by language and the
// state holder.
#include <gtest/gtest.h>

#include <cstring>

#include "config/drvmem.h"
#include "gfx_fixture.h"
#include "render/outfunc.h"

namespace {

// One device to enable and what must come of it. traps and objectStream choose the expected slots;
// in a row with enabled false they are not read, because the device is refused before a table
// exists.
struct SlotCase {
  WORD emulation;
  DWORD features;
  bool enabled;
  bool traps;
  bool objectStream;
};

class Slots : public GfxTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(Slots, LanguageAndTrapFillsChooseTheSlots) {
  const SlotCase& c = GetParam();
  PDEV* p = Enable([&](ENVDEVMODE& dm) {
    dm.priv.wEmulation = c.emulation;
    dm.priv.dwFeatures = c.features;
  });
  // A language the drawing-function engine refuses makes the whole enable return null, so the
  // refused rows end here without a table to look at.
  ASSERT_EQ(p != nullptr, c.enabled);
  if (!p) return;
  const OUTFUNC* t = p->pOutFunc;
  ASSERT_NE(t, nullptr);
  // Engine 0 holds the table and pOutFunc is a second pointer to the same block, so neither may
  // outlive the other.
  EXPECT_EQ(p->pEngines[0].pvPrivate, t);
  // Traps are decided first and change only the path and rectangle fills; the copy and text slots
  // follow the object stream alone.
  EXPECT_EQ(t->pfnFillPath, c.traps ? &PATHINFO_FillPath32 : c.objectStream ? &ADSFillPath : &PDLFillPath);
  EXPECT_EQ(t->pfnPatCopy, c.traps ? &PATHINFO_FillRect32 : &PDL_PatCopy);
  EXPECT_EQ(t->pfnCopyBits, c.objectStream ? &ADSCopyBits : &PDLCopyBits);
  EXPECT_EQ(t->pfnTextOut, c.objectStream ? &ADSTextOut : &PDLTextOut);
  EXPECT_EQ(t->pfnRealizeBrush, &PDLRealizeBrush);
}

// The trap feature is not enough by itself: the PCL 6 row sets it and still expects PDLFillPath,
// while the ADS and PCL 5 row gets trap fills together with the plain PDL copy and text slots. The
// last three rows are languages that must be refused.
INSTANTIATE_TEST_SUITE_P(Cases, Slots,
                         ::testing::Values(SlotCase{0x8002, ENVF_DRIVER_FILLS_TRAPS, true, true, false},
                                           SlotCase{EMU_PCL5, ENVF_DRIVER_FILLS_TRAPS, true, true, false},
                                           SlotCase{EMU_ADS | EMU_PCL5, ENVF_DRIVER_FILLS_TRAPS, true, true, false},
                                           SlotCase{EMU_PCL5E, 0, true, false, false},
                                           SlotCase{EMU_PCL6, ENVF_DRIVER_FILLS_TRAPS, true, false, false},
                                           SlotCase{EMU_GDI, 0, true, false, true},
                                           SlotCase{EMU_PS, 0, false, false, false},
                                           SlotCase{0x8010, 0, false, false, false},
                                           SlotCase{0x20, 0, false, false, false}));

TEST(Engines, TableCopyAndHooks) {
  DRVENGINE* table = nullptr;
  DWORD count = 0;
  ASSERT_TRUE(DRV_GetEngines(&table, &count));
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(table[0].pfnDevEnable, &OUTFUNC_DevEnable);
  EXPECT_EQ(table[0].pfnDevDisable, &OUTFUNC_DevDisable);
  EXPECT_EQ(table[0].pfnDocStartJob, nullptr);
  EXPECT_EQ(table[1].pfnInitEng, &PATHINFO_InitEng);
  EXPECT_EQ(table[2].pfnInitEng, nullptr);
  // Freeing takes the address of the pointer and clears it, so a second call finds null and
  // returns FALSE instead of releasing the table twice.
  EXPECT_TRUE(DRV_FreeEngines(&table));
  EXPECT_EQ(table, nullptr);
  EXPECT_FALSE(DRV_FreeEngines(&table));
  EXPECT_FALSE(DRV_GetEngines(nullptr, &count));
  // The list starts as a non-null junk pointer, so the null found afterwards proves that the call
  // wrote it. An empty list is a success to get, but there is then nothing to free.
  DRVENGINE* list = reinterpret_cast<DRVENGINE*>(1);
  EXPECT_TRUE(PDL_GetEngines(&list, &count));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(PDL_FreeEngines(&list));
  EXPECT_FALSE(OUTFUNC_InitEng(nullptr));
  EXPECT_FALSE(OUTFUNC_DevDisable(nullptr, nullptr));
}

// Hooks that count their calls and can fail.
int g_calls[3];
bool g_failFirst = false;
// The comma operator counts before the result is chosen, so a failing call is counted too; the
// totals below rely on that.
BOOL Hook0(PDEV*, DRVENGINE*) { return ++g_calls[0], !g_failFirst; }
BOOL Hook1(PDEV*, DRVENGINE*) { return ++g_calls[1], TRUE; }

TEST_F(GfxTest, HooksRunInSlotOrderStoppingAtAFailure) {
  ASSERT_NE(Enable(), nullptr);
  pdev_->pEngines[2].pfnDocStartJob = &Hook0;
  pdev_->pEngines[3].pfnDocStartJob = &Hook1;
  // The counters are file-wide and would carry over from an earlier run.
  std::memset(g_calls, 0, sizeof g_calls);
  g_failFirst = false;
  EXPECT_TRUE(DRVENG_StartJob(pdev_));
  EXPECT_EQ(g_calls[0], 1);
  EXPECT_EQ(g_calls[1], 1);
  g_failFirst = true;
  EXPECT_FALSE(DRVENG_StartJob(pdev_));
  // Slot 2 has now run twice and failed the second time, so slot 3 was not reached and stays at 1.
  EXPECT_EQ(g_calls[1], 1);
  // Disable runs every hook even after a failure.
  pdev_->pEngines[2].pfnDocStartJob = nullptr;
  pdev_->pEngines[3].pfnDocStartJob = nullptr;
  pdev_->pEngines[2].pfnDevDisable = &Hook0;
  pdev_->pEngines[3].pfnDevDisable = &Hook1;
  // g_failFirst is still set: Hook0 goes from 2 to 3 and fails, yet Hook1 goes from 1 to 2, and
  // the failure still shows in the result.
  EXPECT_FALSE(DRVENG_Disable(pdev_));
  EXPECT_EQ(g_calls[0], 3);
  EXPECT_EQ(g_calls[1], 2);
  EXPECT_EQ(pdev_->pEngines, nullptr);
  EXPECT_EQ(pdev_->pOutFunc, nullptr);  // the drawing table went with its engine
  EXPECT_EQ(pdev_->cEngines, 0u);
}

// ---- State holder -------------------------------------------------------------------

TEST(StateObj, OwnedCopiesAndComparisons) {
  const char a[] = "abcd";
  STATEOBJ* s = STATEOBJ_Create(a, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->pvData, a);
  EXPECT_EQ(s->flFlags, STATEOBJ_OWNED);
  EXPECT_FALSE(STATEOBJ_Differs(s, "abcd", 4));
  EXPECT_TRUE(STATEOBJ_Differs(s, "abce", 4));
  // The size is compared as well as the bytes, so neither a shorter nor a longer block sharing the
  // same start counts as equal.
  EXPECT_TRUE(STATEOBJ_Differs(s, "abc", 3));      // a prefix still differs
  EXPECT_TRUE(STATEOBJ_Differs(s, "abcde", 5));
  EXPECT_TRUE(STATEOBJ_Differs(s, nullptr, 4));
  EXPECT_TRUE(STATEOBJ_Differs(nullptr, a, 4));
  STATEOBJ* c = STATEOBJ_Copy(s);
  ASSERT_NE(c, nullptr);
  // The copy has a buffer of its own, which is why it can be deleted below while s stays in use.
  EXPECT_NE(c->pvData, s->pvData);
  EXPECT_FALSE(STATEOBJ_Differs(c, a, 4));
  EXPECT_EQ(STATEOBJ_Delete(c), nullptr);
  // The caller must go on with the returned holder; here the data shrinks from four bytes to two.
  s = STATEOBJ_Update(s, "xy", 2);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(STATEOBJ_Differs(s, "xy", 2));
  EXPECT_EQ(STATEOBJ_Delete(s), nullptr);
  EXPECT_EQ(STATEOBJ_Delete(nullptr), nullptr);
}

TEST(StateObj, BorrowedDataIsNeverFreed) {
  static char borrowed[4] = {1, 2, 3, 4};
  // With flags 0 the holder keeps the caller's pointer as it is, without copying.
  STATEOBJ* s = STATEOBJ_CreateEx(borrowed, 4, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pvData, borrowed);
  // Update replaces the borrowed pointer by an owned copy.
  s = STATEOBJ_Update(s, borrowed, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->pvData, borrowed);
  EXPECT_EQ(s->flFlags, STATEOBJ_OWNED);
  STATEOBJ_Delete(s);
  // Nothing to copy: the holder points and does not claim ownership.
  struct Case {
    const void* data;
    DWORD size;
  } cases[] = {{nullptr, 4}, {borrowed, 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    STATEOBJ* h = STATEOBJ_Create(c.data, c.size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pvData, c.data);
    EXPECT_EQ(h->flFlags & STATEOBJ_OWNED, 0u);
    EXPECT_EQ(STATEOBJ_Delete(h), nullptr);  // does not free the caller's data
  }
  STATEOBJ* e = STATEOBJ_CreateEx(nullptr, 0, 0);
  // Null data of size 0 equals an empty holder, whereas null with size 4 differed from a filled
  // one above.
  EXPECT_FALSE(STATEOBJ_Differs(e, nullptr, 0));
  STATEOBJ_Delete(e);
  // A null holder is created with an owned copy.
  STATEOBJ* n = STATEOBJ_UpdateEx(nullptr, borrowed, 4, 0);
  ASSERT_NE(n, nullptr);
  // The flags argument was 0, so ownership here comes from the copy made and not from what the
  // caller asked for.
  EXPECT_EQ(n->flFlags, STATEOBJ_OWNED);
  STATEOBJ_Delete(n);
}

}  // namespace
