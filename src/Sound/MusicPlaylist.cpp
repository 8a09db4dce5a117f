/*
 * Reads a text list of music files into memory, keeping the entries that exist on disk, and writes
 * the list back out. Load first gathers the whole file as newline-ended lines, then resolves each
 * line against the folder of the list and after that as it stands. Save and GetText put out the
 * resolved paths, one per line.
 */
#include "Sound/MusicPlaylist.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kLineBuffer = 2023;

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string NativePath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

}  // namespace

// Adds to the entries already held. The result tells whether the list has entries afterwards, not
// whether the file could be opened.
bool MusicPlaylist::Load(const std::string& listFile) {
  // The folder of the list: up to and including its last separator.
  size_t cut = listFile.find_last_of("\\/");
  // For "music/list.txt" this gives "music/"; for a bare "list.txt" it stays empty and only the
  // second lookup below is tried.
  std::string folder = cut == std::string::npos ? std::string() : listFile.substr(0, cut + 1);
  std::string text;
  if (FILE* f = std::fopen(NativePath(listFile).c_str(), "r")) {
    char line[kLineBuffer + 1];
    while (std::fgets(line, sizeof(line), f)) {
      size_t n = std::strlen(line);
      bool complete = n > 0 && line[n - 1] == '\n';
      if (complete) --n;
      if (n > 0 && line[n - 1] == '\r') --n;
      // A line longer than the buffer ends the reading.
      if (!complete && n >= kLineBuffer && !std::feof(f)) break;
      text.append(line, n);
      text += '\n';
    }
    std::fclose(f);
  }
  size_t pos = 0;
  while (pos < text.size()) {
    // Always finds a newline, because the loop above ends each line with one, even the last line
    // of a file without it.
    size_t end = text.find('\n', pos);
    std::string entry = text.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty() || entry[0] == '#') continue;
    if (!folder.empty() && Exists(folder + entry)) m_Entries.push_back(folder + entry);
    else if (Exists(entry)) m_Entries.push_back(entry);
  }
  return !m_Entries.empty();
}

bool MusicPlaylist::Save(const std::string& listFile) const {
  FILE* f = std::fopen(NativePath(listFile).c_str(), "w");
  if (!f) return false;
  for (const std::string& e : m_Entries) std::fprintf(f, "%s\n", e.c_str());
  // Buffered text may reach the disk only at closing, so a full disk can show up here first.
  return std::fclose(f) == 0;
}

// Appends to the caller's string without clearing it.
void MusicPlaylist::GetText(std::string& out) const {
  for (const std::string& e : m_Entries) {
    out += e;
    out += '\n';
  }
}
