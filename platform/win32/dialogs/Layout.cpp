// Growing a dialog template's boxes to their content, one axis at a time:
// first across (rows), then down (columns, as they stand after the first pass).
#include "Layout.h"

#include <algorithm>
#include <functional>

namespace qmdlg {
namespace {

bool Contains(const LayoutBox& g, const LayoutBox& c) {
  return g.group && g.x <= c.x && g.y <= c.y && c.x + c.w <= g.x + g.w && c.y + c.h <= g.y + g.h;
}

// One axis: a box's start `s`, template length `len`, need, and the
// cross-axis test of which earlier boxes stand before it.
struct Axis {
  std::function<int(const LayoutBox&)> start, length, need, header;
};

struct Solver {
  const std::vector<LayoutBox>& b;
  std::vector<int> container, depth;
  explicit Solver(const std::vector<LayoutBox>& boxes) : b(boxes) {
    const size_t n = b.size();
    container.assign(n, -1);
    depth.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      long best = -1;
      for (size_t j = 0; j < n; ++j) {
        if (i == j || !Contains(b[j], b[i])) continue;
        if (Contains(b[i], b[j]) && j > i) continue;  // two equal groups: the earlier holds the later
        long area = static_cast<long>(b[j].w) * b[j].h;
        if (best < 0 || area < best) {
          best = area;
          container[i] = static_cast<int>(j);
        }
      }
    }
    for (size_t i = 0; i < n; ++i)
      for (int k = container[i]; k >= 0 && depth[i] < static_cast<int>(n); k = container[k]) ++depth[i];
  }

  // Places one axis: pos/len are the results; `before(j, i)` says whether
  // box j stands before box i on this axis (and so may push it).
  void Solve(const Axis& a, const std::function<bool(size_t, size_t)>& before, int* outer, int snap, int tie,
             std::vector<int>* pos, std::vector<int>* len) {
    const size_t n = b.size();
    pos->assign(n, 0);
    len->assign(n, 0);
    std::vector<bool> placed(n, false);
    for (size_t i = 0; i < n; ++i) (*len)[i] = std::max(a.length(b[i]), a.need(b[i]));
    // Group boxes with the same start and length keep the same length.
    auto peers = [&](size_t g, size_t p) {
      return b[p].group && a.start(b[p]) == a.start(b[g]) && a.length(b[p]) == a.length(b[g]);
    };
    std::function<int(size_t)> end;
    std::function<int(size_t)> own = [&](size_t g) {
      int e = (*pos)[g] + (*len)[g];
      for (size_t c = 0; c < n; ++c)
        if (container[c] == static_cast<int>(g) && placed[c])
          e = std::max(e, end(c) + (a.start(b[g]) + a.length(b[g])) - (a.start(b[c]) + a.length(b[c])));
      return e - (*pos)[g];
    };
    end = [&](size_t i) {
      if (!b[i].group) return (*pos)[i] + (*len)[i];
      int span = own(i);
      for (size_t p = 0; p < n; ++p)
        if (p != i && placed[p] && peers(i, p)) span = std::max(span, own(p));
      return (*pos)[i] + span;
    };

    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
      if (a.start(b[l]) != a.start(b[r])) return a.start(b[l]) < a.start(b[r]);
      return depth[l] < depth[r];
    });
    for (size_t k = 0; k < n;) {
      // Boxes whose starts were within `tie` of each other move together.
      size_t last = k;
      while (last < n && a.start(b[order[last]]) - a.start(b[order[k]]) <= tie) ++last;
      int shift = 0;
      for (size_t m = k; m < last; ++m) {
        size_t i = order[m];
        int req = a.start(b[i]);
        if (int g = container[i]; g >= 0)
          req = std::max(req, (*pos)[g] + std::max(a.start(b[i]) - a.start(b[g]), a.header(b[g])));
        for (size_t j = 0; j < n; ++j)
          if (placed[j] && before(j, i)) req = std::max(req, end(j) + a.start(b[i]) - (a.start(b[j]) + a.length(b[j])));
        (*pos)[i] = req;
        placed[i] = true;
        shift = std::max(shift, req - a.start(b[i]));
      }
      for (size_t m = k; m < last; ++m) (*pos)[order[m]] = a.start(b[order[m]]) + shift;
      k = last;
    }
    for (size_t i = 0; i < n; ++i)
      if (b[i].group) (*len)[i] = end(i) - (*pos)[i];

    // The client area keeps the template's narrowest margin.
    int margin = -1, far = 0;
    for (size_t i = 0; i < n; ++i) {
      if (container[i] >= 0) continue;
      int m = *outer - (a.start(b[i]) + a.length(b[i]));
      if (m >= 0 && (margin < 0 || m < margin)) margin = m;
      far = std::max(far, (*pos)[i] + (*len)[i]);
    }
    const int templateOuter = *outer;
    *outer = std::max(*outer, far + std::max(margin, 0));
    if (snap <= 0) return;
    // Boxes that stood at their container's far edge stay there.
    std::vector<size_t> byDepth = order;
    std::stable_sort(byDepth.begin(), byDepth.end(), [&](size_t l, size_t r) { return depth[l] < depth[r]; });
    for (size_t i : byDepth) {
      int g = container[i];
      int tFar = g < 0 ? templateOuter : a.start(b[g]) + a.length(b[g]);
      int nFar = g < 0 ? *outer : (*pos)[g] + (*len)[g];
      int gap = tFar - (a.start(b[i]) + a.length(b[i]));
      if (gap < 0 || gap > snap || nFar - gap <= (*pos)[i] + (*len)[i]) continue;
      if (b[i].stretch) (*len)[i] = nFar - gap - (*pos)[i];
      else (*pos)[i] = nFar - gap - (*len)[i];
    }
  }
};

}  // namespace

std::vector<Placed> FitLayout(const std::vector<LayoutBox>& boxes, int* width, int* height, const LayoutRules& rules) {
  Solver s(boxes);
  const size_t n = boxes.size();
  std::vector<int> x, w, y, h;
  Axis across{[](const LayoutBox& v) { return v.x; }, [](const LayoutBox& v) { return v.w; },
              [](const LayoutBox& v) { return v.needW; }, [](const LayoutBox&) { return 0; }};
  s.Solve(
      across,
      [&](size_t j, size_t i) {
        const LayoutBox &p = boxes[j], &q = boxes[i];
        return p.x + p.w <= q.x && p.y < q.y + q.h && q.y < p.y + p.h;
      },
      width, rules.edgeSnap, rules.tieX, &x, &w);
  Axis down{[](const LayoutBox& v) { return v.y; }, [](const LayoutBox& v) { return v.h; },
            [](const LayoutBox& v) { return v.needH; }, [](const LayoutBox& v) { return v.headerH; }};
  s.Solve(
      down,
      [&](size_t j, size_t i) {
        const LayoutBox &p = boxes[j], &q = boxes[i];
        return p.y + p.h <= q.y && x[j] < x[i] + w[i] && x[i] < x[j] + w[j];
      },
      height, 0, rules.tieY, &y, &h);
  std::vector<Placed> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = Placed{x[i], y[i], w[i], h[i]};
  return out;
}

}  // namespace qmdlg
