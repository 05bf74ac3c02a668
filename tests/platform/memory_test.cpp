/*
 * Checks the global memory calls on blocks that each test allocates, locks and frees for itself.
 * Blocks made with GHND have a handle apart from their pointer and carry a lock count, while a
 * GPTR block uses its pointer as the handle. Several checks read the last error straight after the
 * call that set it, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plat/memory.h"

TEST(GlobalMemory, MovableBlockIsZeroedAndLockCounted) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h) << "a movable block's handle is not its pointer";
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_TRUE(GlobalUnlock(h));
  // The count has gone from 2 to 1 to 0. The unlock that reaches zero returns FALSE with NO_ERROR,
  // so the last error alone tells it from the failed unlock that follows.
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FreedAndForgedHandlesAreRefused) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  void* p = GlobalLock(h);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalFree(h), nullptr);
  // Allocating again must not revive the old handle.
  HGLOBAL again = GlobalAlloc(GHND, 16);
  EXPECT_NE(again, h);
  SetLastError(0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GlobalSize(h), 0u);
  // The new block may have got the old address, in which case the pointer is valid again and
  // nullptr is passed instead. The lock taken here is released by the unlock below.
  EXPECT_EQ(GlobalHandle(p == GlobalLock(again) ? nullptr : p), nullptr);
  GlobalUnlock(again);
  EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(0x12345678)), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalHandle(nullptr), nullptr);
  GlobalFree(again);
}

TEST(GlobalMemory, FixedBlockIsItsOwnHandle) {
  HGLOBAL p = GlobalAlloc(GPTR, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalLock(p), p);
  EXPECT_EQ(GlobalHandle(p), p);
  EXPECT_EQ(GlobalSize(p), 8u);
  EXPECT_EQ(GlobalFree(p), nullptr);
  // GlobalFree returns nullptr on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(p), p);
}

TEST(GlobalMemory, ReAllocKeepsContentsAndZeroesGrowth) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  HGLOBAL h2 = GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_EQ(h2, h);
  auto* p = static_cast<BYTE*>(GlobalLock(h2));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  for (int i = 4; i < 64; ++i) ASSERT_EQ(p[i], 0);
  // A locked block cannot grow in place without permission to move.
  EXPECT_EQ(GlobalReAlloc(h2, 128, 0), nullptr);
  GlobalUnlock(h2);
  GlobalFree(h2);
}

TEST(GlobalMemory, ZeroByteBlocksAreDistinct) {
  HGLOBAL a = GlobalAlloc(GHND, 0), b = GlobalAlloc(GHND, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(GlobalLock(a), GlobalLock(b));
  GlobalUnlock(a);
  GlobalUnlock(b);
  GlobalFree(a);
  GlobalFree(b);
}
