/*
 * Builds a resource table from the given resources, points the global table pointer at it and
 * restores the earlier pointer on destruction, so nested instances must end in reverse order.
 */
#include "BlobStorage.h"

#include <windows.h>

struct ScopedResources::Impl {
  std::vector<QmResourceEntry> entries;
  QmResourceTable table{};
  const QmResourceTable* previous = nullptr;
};

ScopedResources::ScopedResources(std::vector<TestResource> resources)
    : m_Resources(std::move(resources)), m_pImpl(new Impl) {
  for (const TestResource& r : m_Resources) {
    QmResourceEntry e{};
    e.typeName = r.type;
    // A named type gets id 0; otherwise a typeId of 0 means 10, the number of RT_RCDATA.
    e.typeId = r.type ? 0 : (r.typeId ? r.typeId : 10);
    e.name = r.name;
    e.id = r.id;
    // Points into m_Resources, which must stay unchanged while the table is installed.
    e.data = reinterpret_cast<const unsigned char*>(r.data.data());
    e.end = e.data + r.data.size();
    m_pImpl->entries.push_back(e);
  }
  // Taken after the loop, since push_back may move the entries.
  m_pImpl->table.entries = m_pImpl->entries.data();
  m_pImpl->table.count = static_cast<unsigned>(m_pImpl->entries.size());
  m_pImpl->previous = qm_resource_table;
  qm_resource_table = &m_pImpl->table;
}

ScopedResources::~ScopedResources() {
  qm_resource_table = m_pImpl->previous;
  delete m_pImpl;
}
