// Tangent frames and smoothed normals of a mesh.
#include <cstring>

#include "Scene/Mesh.h"

namespace {
bool g_UseTangentCache = false;
}

void Mesh::BuildTangents() { BuildTangentFrames(m_SmoothNormals, false); }

void Mesh::EnsureTangents() {}

void Mesh::BuildTangentFrames(bool, bool) {}

void Mesh::FillMenderVertices(bool, std::vector<MenderVertex>&) {}

std::vector<uint8_t> Mesh::RemapVertexData(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>&) const {
  return bytes;
}

void Mesh::RebuildVertexBuffer(const std::vector<MenderVertex>&, bool, const std::vector<uint32_t>&) {}

void Mesh::RebuildIndexBuffer(const std::vector<uint32_t>&) {}

void Mesh::CreateTangentBuffer(bool, const std::vector<MenderVertex>&) {}

bool Mesh::LoadTangentCache(bool) { return false; }

void Mesh::SaveTangentCache(bool) {}

void Mesh::SaveRemapFile(const std::string&) {}

bool Mesh::LoadRemapFile(const std::string&) { return false; }

void Mesh::SetUseTangentCache(bool value) { g_UseTangentCache = value; }

void Mesh::BuildSmoothedNormals() {
  m_SmoothedVertexData = *m_VertexData;
  m_SmoothedBuilt = true;
}

bool Mesh::SelectVertexSource(bool request) {
  if ((request ? 1 : 0) == m_VertexSource || !m_VertexBuffer) return false;
  void* data = m_VertexBuffer->GetData(true);
  if (!data) return false;
  size_t bytes = (size_t)m_Stride * m_NumVertices;
  if (bytes > m_VertexData->size()) bytes = m_VertexData->size();
  if (bytes > m_VertexBuffer->GetSize()) bytes = m_VertexBuffer->GetSize();
  if (bytes) std::memcpy(data, m_VertexData->data(), bytes);
  m_VertexSource = request ? 1 : 0;
  return true;
}
