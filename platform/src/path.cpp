// Paths of the host: built figure by figure, enumerated the way the engine
// hands them to a driver (one batch per run of lines or of curves within a
// subpath, the start point carried by the subpath's first batch).
#include <new>
#include <vector>

#include "plat/engine.h"

namespace {

// Neighbouring points of one kind. Curve points come in threes: two control points and an end
// point.
struct Run {
  bool bezier = false;
  std::vector<POINTFIX> points;
};

// The start point is kept outside the runs, so a figure that has only been moved to still
// enumerates.
struct Figure {
  POINTFIX start{};
  std::vector<Run> runs;
  bool closed = false;
};

// Callers hold the address of obj, and its pvHost leads back to this object, which owns the
// storage.
struct HostPath {
  PATHOBJ obj{};
  std::vector<Figure> figures;
  // Enumeration position: the figure and the run inside it (a figure without
  // runs gives one batch with run index 0).
  size_t figure = 0;
  size_t run = 0;
  std::vector<POINTFIX> batch;  // the points of the last batch handed out
};

HostPath* Host(PATHOBJ* path) { return path ? static_cast<HostPath*>(path->pvHost) : nullptr; }

// The figure that can take more points, or null.
Figure* Open(HostPath* h) {
  if (!h || h->figures.empty() || h->figures.back().closed) return nullptr;
  return &h->figures.back();
}

BOOL Append(PATHOBJ* path, ULONG count, const POINTFIX* points, bool bezier) {
  HostPath* h = Host(path);
  Figure* f = Open(h);
  // A closed figure takes no more points until PlatPathMoveTo begins another.
  if (!f || !points || count == 0 || (bezier && count % 3 != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    // Joins points of the same kind to the last run, so several line calls in a row come out as
    // one batch.
    if (f->runs.empty() || f->runs.back().bezier != bezier) f->runs.push_back(Run{bezier, {}});
    f->runs.back().points.insert(f->runs.back().points.end(), points, points + count);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Six line points add 6 and six curve points add 2. The start point is not counted.
  path->cCurves += bezier ? count / 3 : count;
  if (bezier) path->fl |= PO_BEZIERS;
  return TRUE;
}

}  // namespace

PLATAPI PATHOBJ* EngCreatePath(void) {
  HostPath* h = new (std::nothrow) HostPath;
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->obj.pvHost = h;
  return &h->obj;
}

PLATAPI void EngDeletePath(PATHOBJ* path) { delete Host(path); }

// Begins a new figure even when the previous one is still open, which then stays unclosed.
PLATAPI BOOL PlatPathMoveTo(PATHOBJ* path, POINTFIX point) {
  HostPath* h = Host(path);
  if (!h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    h->figures.push_back(Figure{point, {}, false});
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

PLATAPI BOOL PlatPathLineTo(PATHOBJ* path, ULONG count, const POINTFIX* points) {
  return Append(path, count, points, false);
}

PLATAPI BOOL PlatPathBezierTo(PATHOBJ* path, ULONG count, const POINTFIX* points) {
  return Append(path, count, points, true);
}

// Adds no point; the closing shows as PD_CLOSEFIGURE on the figure's last batch.
PLATAPI BOOL PlatPathCloseFigure(PATHOBJ* path) {
  Figure* f = Open(Host(path));
  if (!f) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  f->closed = true;
  return TRUE;
}

PLATAPI void PATHOBJ_vEnumStart(PATHOBJ* path) {
  if (HostPath* h = Host(path)) h->figure = h->run = 0;
}

// TRUE means more batches follow, so the last batch arrives together with FALSE and must be used
// before the result is tested. A figure with two line points and then one curve gives three points
// with TRUE, then three with FALSE if it is the last figure. Reaching the end does not rewind;
// PATHOBJ_vEnumStart does.
PLATAPI BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
  HostPath* h = Host(path);
  if (!data) return FALSE;
  *data = PATHDATA{0, 0, nullptr};
  if (!h || h->figure >= h->figures.size()) return FALSE;
  const Figure& f = h->figures[h->figure];
  const size_t runs = f.runs.size();
  const bool first = h->run == 0;
  const bool last = runs == 0 || h->run + 1 == runs;
  FLONG flags = 0;
  try {
    h->batch.clear();
    if (first) {
      flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
      h->batch.push_back(f.start);
    }
    if (runs) {
      const Run& r = f.runs[h->run];
      if (r.bezier) flags |= PD_BEZIERS;
      h->batch.insert(h->batch.end(), r.points.begin(), r.points.end());
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    h->batch.clear();
    return FALSE;
  }
  // The position moves only after the batch is built, so a call that ran out of memory can be
  // repeated for the same batch.
  if (last) {
    flags |= PD_ENDSUBPATH;
    if (f.closed) flags |= PD_CLOSEFIGURE;
    ++h->figure;
    h->run = 0;
  } else {
    ++h->run;
  }
  data->flags = flags;
  data->count = static_cast<ULONG>(h->batch.size());
  // Points into the path's own buffer, which the next enumeration call overwrites.
  data->pptfx = h->batch.data();
  return h->figure < h->figures.size();
}

// Covers control points too, so the box can be larger than the drawn curve. The first point seeds
// it, which keeps the origin out, and a path without figures gives all zeros.
PLATAPI void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds) {
  if (!bounds) return;
  *bounds = RECTFX{0, 0, 0, 0};
  HostPath* h = Host(path);
  if (!h) return;
  bool any = false;
  auto take = [&](const POINTFIX& p) {
    if (!any) {
      *bounds = RECTFX{p.x, p.y, p.x, p.y};
      any = true;
      return;
    }
    if (p.x < bounds->xLeft) bounds->xLeft = p.x;
    if (p.y < bounds->yTop) bounds->yTop = p.y;
    if (p.x > bounds->xRight) bounds->xRight = p.x;
    if (p.y > bounds->yBottom) bounds->yBottom = p.y;
  };
  for (const Figure& f : h->figures) {
    take(f.start);
    for (const Run& r : f.runs)
      for (const POINTFIX& p : r.points) take(p);
  }
}
