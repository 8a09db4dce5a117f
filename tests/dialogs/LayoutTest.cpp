// Fitting template boxes to their content (the GTK dialogs' layout).
#include <gtest/gtest.h>

#include "win32/dialogs/Layout.h"

using qmdlg::FitLayout;
using qmdlg::LayoutBox;
using qmdlg::LayoutRules;
using qmdlg::Placed;

namespace {

LayoutBox Box(int x, int y, int w, int h, int needW = 0, int needH = 0, bool group = false, bool stretch = true) {
  LayoutBox b;
  b.x = x, b.y = y, b.w = w, b.h = h, b.needW = needW, b.needH = needH, b.group = group, b.stretch = stretch;
  return b;
}

LayoutRules Rules(int snap, int tie = 0) {
  LayoutRules r;
  r.edgeSnap = snap;
  r.tieX = r.tieY = tie;
  return r;
}

bool Same(const Placed& p, int x, int y, int w, int h) { return p.x == x && p.y == y && p.w == w && p.h == h; }

// A dialog 300x120: a group 5..245 holding a check box, a label and a slider
// in one row and a check box below; OK at the right edge; a lone label below.
std::vector<LayoutBox> Sample(int checkNeed, int labelNeedH) {
  return {Box(5, 5, 240, 60, 0, 0, true),   Box(10, 20, 80, 16, checkNeed, 16), Box(100, 20, 60, 16, 0, labelNeedH),
          Box(170, 20, 70, 16),             Box(10, 40, 80, 16),               Box(250, 10, 45, 20, 0, 0, false, false),
          Box(5, 80, 100, 16, 0, labelNeedH)};
}

}  // namespace

TEST(Layout, WhatFitsStaysWhereTheTemplatePutIt) {
  std::vector<LayoutBox> boxes = Sample(60, 10);
  int w = 300, h = 120;
  std::vector<Placed> p = FitLayout(boxes, &w, &h, Rules(8));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 120);
  for (size_t i = 0; i < boxes.size(); ++i)
    EXPECT_TRUE(Same(p[i], boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h)) << i;
}

TEST(Layout, AWiderTextMovesItsRowGrowsItsGroupAndTheDialog) {
  int w = 300, h = 120;
  std::vector<Placed> p = FitLayout(Sample(110, 10), &w, &h, Rules(8));
  EXPECT_TRUE(Same(p[1], 10, 20, 110, 16));
  EXPECT_TRUE(Same(p[2], 130, 20, 60, 16));  // the gap of 10 kept
  EXPECT_TRUE(Same(p[3], 200, 20, 70, 16));
  EXPECT_TRUE(Same(p[4], 10, 40, 80, 16));  // the next row did not move
  EXPECT_TRUE(Same(p[0], 5, 5, 270, 60));   // the group's right margin of 5 kept
  EXPECT_TRUE(Same(p[5], 280, 10, 45, 20));  // OK moved, not widened, and kept at the right edge
  EXPECT_EQ(w, 330);
  EXPECT_EQ(h, 120);
}

TEST(Layout, ATallerTextMovesWhatStandsBelowItOnly) {
  int w = 300, h = 120;
  std::vector<Placed> p = FitLayout(Sample(60, 30), &w, &h, Rules(8));
  EXPECT_TRUE(Same(p[2], 100, 20, 60, 30));
  EXPECT_TRUE(Same(p[4], 10, 40, 80, 16));  // not below the tall label
  EXPECT_EQ(p[0].h, 60 + 14);              // the group holds the label with its bottom gap
  EXPECT_EQ(p[6].y, 80 + 14);
  EXPECT_EQ(p[6].h, 30);
  EXPECT_EQ(h, 120 + 14 + 14);
}

TEST(Layout, BoxesWhoseEdgesMetMoveTogether) {
  // Labels at x 100 and 102 in two rows, the second row one pixel lower
  // beside its check box. First the first row's check box grows wider, then
  // taller: the second row's label moves with its neighbour, keeping its
  // offset, only where the tie holds it.
  for (bool tie : {true, false}) {
    std::vector<LayoutBox> boxes = {Box(10, 10, 80, 16, 120), Box(100, 10, 60, 16), Box(10, 31, 80, 16),
                                    Box(102, 32, 60, 16)};
    int w = 200, h = 100;
    std::vector<Placed> p = FitLayout(boxes, &w, &h, Rules(0, tie ? 2 : 0));
    EXPECT_EQ(p[1].x, 140);
    EXPECT_EQ(p[3].x, tie ? 142 : 102);
    EXPECT_EQ(p[2].x, 10);
    boxes[0].needW = 0;
    boxes[0].needH = 30;
    w = 200, h = 100;
    p = FitLayout(boxes, &w, &h, Rules(0, tie ? 2 : 0));
    EXPECT_EQ(p[2].y, 31 + 14);
    EXPECT_EQ(p[3].y, tie ? 32 + 14 : 32);
    EXPECT_EQ(p[1].y, 10);
  }
}
