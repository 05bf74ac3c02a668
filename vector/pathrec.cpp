// Driver path records and their converters.
#include "vector/pathrec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/drvmem.h"

// Builds and checks path records: one contiguous block with a 20-byte head followed by batches of
// 12 bytes plus 8 per point. Rectangles, clip regions and engine paths all end up in this layout.
// A clip region is gathered into a rectangle list, merged, and written as one closed figure per
// rectangle. An engine path is read twice through a batch source, first to size the record and
// then to fill it. Records made here without a caller's buffer come from DrvAlloc and pass to the
// caller.
ADSSUBPATH* ADSPATH_FirstSubPath(ADSPATH* path) {
  return path ? reinterpret_cast<ADSSUBPATH*>(reinterpret_cast<BYTE*>(path) + ADSPATH_HEAD) : nullptr;
}

ADSSUBPATH* ADSPATH_NextSubPath(ADSSUBPATH* sub) {
  // The step comes from cPoints, not cbSubPath, so 4 points advance 12 + 32 = 44 bytes. After the
  // last batch the result points just past the record; callers stop by cSubPaths.
  return reinterpret_cast<ADSSUBPATH*>(reinterpret_cast<BYTE*>(sub) + ADSSUBPATH_HEAD + 8 * sub->cPoints);
}

BOOL ADSPATH_Valid(const ADSPATH* path, DWORD size) {
  if (!path || size < ADSPATH_HEAD) return FALSE;
  const BYTE* base = reinterpret_cast<const BYTE*>(path);
  DWORD at = ADSPATH_HEAD;
  unsigned long long points = 0;
  // at never exceeds size inside the loop, so size - at cannot wrap below zero.
  for (DWORD i = 0; i < path->cSubPaths; ++i) {
    if (size - at < ADSSUBPATH_HEAD) return FALSE;
    DWORD count;
    // cPoints is the first field of a batch, so its four bytes sit at the batch start.
    std::memcpy(&count, base + at, sizeof count);
    // Every batch steps by 12 + 8 * count, whatever the point size.
    const unsigned long long step = ADSSUBPATH_HEAD + 8ull * count;
    // The comparison is made in 64 bits: a count of 0x20000000 would make 8 * count wrap to 0 in
    // 32 bits and pass.
    if (step > size - at) return FALSE;
    at += static_cast<DWORD>(step);
    points += count;
  }
  // Trailing bytes fail just as missing ones do, and the batch counts must add up to the total in
  // the head.
  return at == size && points == path->cPoints;
}

// Writes 44 bytes at sub, which the caller must have reserved. The three flags together make the
// rectangle a complete figure, independent of its neighbours.
BOOL ADS2ADS_Rect2SubPath(const RECTL* rect, ADSSUBPATH* sub) {
  if (!rect || !sub) return FALSE;
  sub->cPoints = 4;
  sub->flFlags = ADS_PD_BEGINSUBPATH | ADS_PD_ENDSUBPATH | ADS_PD_CLOSEFIGURE;
  sub->cbSubPath = ADSPATH_RECT_SUBPATH;
  const LONG pts[8] = {rect->left, rect->top, rect->left, rect->bottom, rect->right, rect->bottom, rect->right, rect->top};
  std::memcpy(reinterpret_cast<BYTE*>(sub) + ADSSUBPATH_HEAD, pts, sizeof pts);
  return TRUE;
}

// Does no allocation and no range check on count: 4 * count and the buffer size are the caller's
// concern. GDI2ADS_Rects2Path limits count before calling it.
BOOL ADS2ADS_Rects2PathEx(const RECTL* rects, DWORD count, ADSPATH* path) {
  if (!rects || !path || count == 0) return FALSE;
  path->dwFormat = ADSPATH_POINTS_32;
  path->cPoints = 4 * count;
  path->cSubPaths = count;
  path->dwReserved = 0;
  path->dwFillRule = ADSPATH_ALTERNATE;
  BYTE* at = reinterpret_cast<BYTE*>(path) + ADSPATH_HEAD;
  for (DWORD i = 0; i < count; ++i, at += ADSPATH_RECT_SUBPATH)
    ADS2ADS_Rect2SubPath(&rects[i], reinterpret_cast<ADSSUBPATH*>(at));
  return TRUE;
}

ADSPATH* GDI2ADS_Rects2Path(const RECTL* rects, DWORD count, DWORD* size) {
  if (!size) return nullptr;
  *size = 16;
  if (!rects) return nullptr;
  // A count of 0 has nothing to describe; one that overflows the size is refused.
  if (count == 0 || count > (0x7FFFFFFFu - ADSPATH_HEAD) / ADSPATH_RECT_SUBPATH) {
    *size = 0;
    return nullptr;
  }
  // Cannot wrap after the check above. Two rectangles take 20 + 2 * 44 = 108 bytes.
  const DWORD bytes = ADSPATH_HEAD + ADSPATH_RECT_SUBPATH * count;
  auto* path = static_cast<ADSPATH*>(DrvAlloc(bytes));
  if (!path) {
    *size = 0;
    return nullptr;
  }
  ADS2ADS_Rects2PathEx(rects, count, path);
  *size = bytes;
  return path;
}

namespace {

// Joins the rectangles of a clip region that meet: those of one band that
// touch side by side, then those of one column that touch top to bottom. A
// region enumerated band by band becomes far fewer rectangles, and so far
// fewer edges for the path engine; the area stays the same.
void MergeRectangles(std::vector<RECTL>* rects) {
  std::vector<RECTL>& r = *rects;
  if (r.size() < 2) return;
  // Sorts, then folds the list in place: r[out] is the rectangle being grown, and a neighbour that
  // does not meet it starts the next one. out stays below i, so no unread entry is overwritten.
  auto join = [&r](auto order, auto meets, auto extend) {
    std::sort(r.begin(), r.end(), order);
    size_t out = 0;
    for (size_t i = 1; i < r.size(); ++i) {
      if (meets(r[out], r[i]))
        extend(r[out], r[i]);
      else
        r[++out] = r[i];
    }
    r.resize(out + 1);
  };
  // First pass, sideways: (0,0)-(10,5) and (10,0)-(20,5) become (0,0)-(20,5). The max keeps the
  // wider edge when one rectangle lies inside the other.
  join([](const RECTL& a, const RECTL& b) {
         return a.top != b.top ? a.top < b.top : a.bottom != b.bottom ? a.bottom < b.bottom : a.left < b.left;
       },
       [](const RECTL& a, const RECTL& b) { return a.top == b.top && a.bottom == b.bottom && b.left <= a.right; },
       [](RECTL& a, const RECTL& b) { a.right = std::max(a.right, b.right); });
  // Second pass, downwards. It needs equal left and right sides, which the sideways joins often
  // create first, so swapping the passes would give other, often poorer, merges.
  join([](const RECTL& a, const RECTL& b) {
         return a.left != b.left ? a.left < b.left : a.right != b.right ? a.right < b.right : a.top < b.top;
       },
       [](const RECTL& a, const RECTL& b) { return a.left == b.left && a.right == b.right && b.top <= a.bottom; },
       [](RECTL& a, const RECTL& b) { a.bottom = std::max(a.bottom, b.bottom); });
}

}  // namespace

ADSPATH* GDI2ADS_Clip2Path(CLIPOBJ* clip, DWORD, DWORD* size) {
  if (!size) return nullptr;
  *size = 0;
  if (!clip || clip->iDComplexity == DC_TRIVIAL) return nullptr;
  std::vector<RECTL> rects;
  // Rectangles without area are dropped here, so a region made only of them ends as an empty list
  // and a null result.
  auto keep = [&rects](const RECTL& r) {
    if (r.right > r.left && r.bottom > r.top) rects.push_back(r);
  };
  if (clip->iDComplexity == DC_RECT) {
    keep(clip->rclBounds);
  } else {
    // CD_ANY suffices because MergeRectangles sorts the list itself.
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    struct {
      ULONG c;
      RECTL arcl[16];
    } batch;
    BOOL more;
    do {
      // Cleared before each call, so a call that fills in nothing adds no leftovers of the
      // previous batch.
      batch.c = 0;
      // The return value only says whether more rectangles follow; the batch delivered with FALSE
      // still counts, hence the test after the copy.
      more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
      for (ULONG i = 0; i < batch.c && i < 16; ++i) keep(batch.arcl[i]);
    } while (more);
  }
  if (rects.empty()) return nullptr;
  MergeRectangles(&rects);
  return GDI2ADS_Rects2Path(rects.data(), static_cast<DWORD>(rects.size()), size);
}

// Counts on the first walk and copies on the second, since the size is unknown until the source
// has been read through. *size stays 0 on every failure.
ADSPATH* ADS_PathFromBatches(const ADSBATCHSOURCE* source, DWORD fillRule, DWORD* size, void* buffer) {
  if (!size) return nullptr;
  *size = 0;
  if (!source || !source->pfnNext) return nullptr;
  // First walk: count the batches and their points.
  unsigned long long batches = 0, points = 0;
  if (source->pfnRewind) source->pfnRewind(source->pvContext);
  BOOL more;
  do {
    DWORD flags = 0, count = 0;
    const POINTFIX* pts = nullptr;
    more = source->pfnNext(source->pvContext, &flags, &count, &pts);
    // An empty last call is only an end mark. An empty batch with more to follow is counted and
    // takes 12 bytes; both walks must apply the same rule.
    if (count == 0 && !more) break;
    ++batches;
    points += count;
  } while (more);
  if (batches == 0 || points < 2) return nullptr;
  // Batches of 3 and 5 points need 20 + 2 * 12 + 8 * 8 = 108 bytes.
  const unsigned long long bytes = ADSPATH_HEAD + ADSSUBPATH_HEAD * batches + 8 * points;
  if (bytes > 0x7FFFFFFF) return nullptr;
  // A caller's buffer is taken as it is; its size is not known here and must cover the computed
  // bytes.
  auto* path = static_cast<ADSPATH*>(buffer ? buffer : DrvAlloc(static_cast<SIZE_T>(bytes)));
  if (!path) return nullptr;
  path->dwFormat = ADSPATH_POINTS_FX;
  path->cPoints = static_cast<DWORD>(points);
  path->cSubPaths = static_cast<DWORD>(batches);
  path->dwReserved = 0;
  path->dwFillRule = fillRule;
  // Second walk: copy the batches, never past the counted size (a source
  // that changed between the walks is cut to it).
  BYTE* at = reinterpret_cast<BYTE*>(path) + ADSPATH_HEAD;
  BYTE* end = reinterpret_cast<BYTE*>(path) + bytes;
  DWORD written = 0, writtenPoints = 0;
  if (source->pfnRewind) source->pfnRewind(source->pvContext);
  do {
    DWORD flags = 0, count = 0;
    const POINTFIX* pts = nullptr;
    more = source->pfnNext(source->pvContext, &flags, &count, &pts);
    if (count == 0 && !more) break;
    // Checked before the batch head is written. It also bounds 8 * count, so the 32-bit sums below
    // cannot wrap.
    if (written == batches || static_cast<unsigned long long>(end - at) < ADSSUBPATH_HEAD + 8ull * count) break;
    auto* sub = reinterpret_cast<ADSSUBPATH*>(at);
    sub->cPoints = count;
    sub->flFlags = flags;
    sub->cbSubPath = ADSSUBPATH_HEAD + 8 * count;
    if (count && pts) std::memcpy(at + ADSSUBPATH_HEAD, pts, 8 * count);
    at += ADSSUBPATH_HEAD + 8 * count;
    ++written;
    writtenPoints += count;
  } while (more);
  // A second walk that came up short leaves a record whose head does not match its contents, so it
  // is given up. Only a block allocated here is freed; a caller's buffer remains the caller's.
  if (written != batches || writtenPoints != points) {
    if (!buffer) DrvFree(path);
    return nullptr;
  }
  *size = static_cast<DWORD>(bytes);
  return path;
}

namespace {

void RewindPathObj(void* context) { PATHOBJ_vEnumStart(static_cast<PATHOBJ*>(context)); }

BOOL NextPathObj(void* context, DWORD* flags, DWORD* count, const POINTFIX** points) {
  // Zeroed so that a call that fills in nothing reads as an empty batch. A batch without a point
  // array is reported with count 0 as well, so the copy never reads through null.
  PATHDATA data = {};
  const BOOL more = PATHOBJ_bEnum(static_cast<PATHOBJ*>(context), &data);
  *flags = data.flags;
  *count = data.pptfx ? data.count : 0;
  *points = data.pptfx;
  return more;
}

}  // namespace

ADSPATH* GDI2ADS_Path2PathBuf(PATHOBJ* path, DWORD, DWORD, DWORD fillRule, DWORD* size, void* buffer) {
  if (!size) return nullptr;
  *size = 0;
  if (!path) return nullptr;
  const ADSBATCHSOURCE source = {path, &RewindPathObj, &NextPathObj};
  return ADS_PathFromBatches(&source, fillRule, size, buffer);
}

ADSPATH* GDI2ADS_Path2Path(PATHOBJ* path, DWORD reserved1, DWORD reserved2, DWORD fillRule, DWORD* size) {
  // With no buffer the record is a new block, which the caller frees.
  return GDI2ADS_Path2PathBuf(path, reserved1, reserved2, fillRule, size, nullptr);
}
