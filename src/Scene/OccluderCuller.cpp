#include "Scene/OccluderCuller.h"

#include <cstring>

OccluderCuller::OccluderCuller() = default;

void OccluderCuller::AddOccluder(GeomObject* object) {
  Occluder record;
  std::memset(record.corners, 0, sizeof(record.corners));
  std::memset(record.planes, 0, sizeof(record.planes));
  record.object = object;
  m_Occluders.push_back(record);
  m_Enabled = true;
}

void OccluderCuller::Cull(Camera*) {}
