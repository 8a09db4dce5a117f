// A text list of music files, one path per line.
#pragma once
#include <string>
#include <vector>

class MusicPlaylist {
 public:
  bool Load(const std::string& listFile);
  bool Save(const std::string& listFile) const;
  void Add(const std::string& entry) { m_Entries.push_back(entry); }
  // Later entries move down by one, so indexes held by a caller shift too. An index past the end
  // is ignored.
  void Remove(unsigned index) {
    if (index < m_Entries.size()) m_Entries.erase(m_Entries.begin() + index);
  }
  unsigned GetCount() const { return static_cast<unsigned>(m_Entries.size()); }
  std::string Get(unsigned index) const { return index < m_Entries.size() ? m_Entries[index] : std::string(); }
  void GetText(std::string& out) const;

  std::vector<std::string> m_Entries;
};
