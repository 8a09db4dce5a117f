// Tangent frames for bump-mapped meshes: the stand-in for the MeshMender kit.
// One call takes a triangle list, computes a tangent and a binormal for every
// vertex from the texture mapping and splits vertices whose triangles need
// frames that lie too far apart.
#pragma once

#include <vector>

class MeshMender {
 public:
  // One vertex exchanged with the mender: 15 floats, 60 bytes.
  struct Vertex {
    float pos[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float s = 0;
    float t = 0;
    float tangent[3] = {0, 0, 0};
    float binormal[3] = {0, 0, 0};
    float w = 0;
  };
  static_assert(sizeof(Vertex) == 60, "15 floats");

  enum NormalCalcOption { DONT_CALCULATE_NORMALS, CALCULATE_NORMALS };
  enum ExistingSplitOption { DONT_RESPECT_SPLITS, RESPECT_SPLITS };
  enum CylindricalFixOption { DONT_FIX_CYLINDRICAL, FIX_CYLINDRICAL };

  // Mends a triangle list in place.
  //  vertices    in: positions, normals and (s, t); out: possibly longer, every
  //              vertex used by a triangle with tangent, binormal and w = 1.
  //  indices     three per triangle; rewritten to the new vertex numbers.
  //  newToOld    out: for every output vertex the input vertex it copies.
  //  *CreaseCos  frames of two triangles at one position are averaged only
  //              when the cosine of the angle between them is above this.
  //  weightByArea  1: a triangle counts by its area, 0: every triangle alike.
  //  splits      DONT_RESPECT_SPLITS: all vertices at one position share one
  //              neighbourhood; RESPECT_SPLITS: only a vertex's own triangles.
  // Normals are kept as given (CALCULATE_NORMALS and FIX_CYLINDRICAL are not
  // offered). Returns false, changing nothing, for indices out of range, an
  // index count that is not a multiple of 3, or an option not offered.
  bool Mend(std::vector<Vertex>& vertices, std::vector<unsigned int>& indices,
            std::vector<unsigned int>& newToOld, float minNormalsCreaseCosAngle, float minTangentsCreaseCosAngle,
            float minBinormalsCreaseCosAngle, float weightByArea, NormalCalcOption normalCalc,
            ExistingSplitOption splits, CylindricalFixOption cylindricalFix);
};
