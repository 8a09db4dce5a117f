/*
 * Keeps a tree of typed values and moves it between memory, the registry and a text file. A path
 * such as "a/b" is cut at its first slash, and each node handles one name and hands the rest to
 * its child. In the registry a branch becomes a subkey and a value becomes a string led by its
 * kind number; in the file each value is a record with its full path. Loading merges into the
 * existing tree: names absent from the source keep their values.
 */
#include "Utils/Settings.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Utils/Registry.h"

namespace {

// "a/b/c" gives key "a" and rest "b/c". An empty rest tells the callers that key is the last name
// of the path.
void SplitPath(const std::string& path, std::string& key, std::string& rest) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) {
    key = path;
    rest.clear();
  } else {
    key = path.substr(0, slash);
    rest = path.substr(slash + 1);
  }
}

}  // namespace

Node::Node() : m_bUse64BitView(IsWow64()) {}

Node::~Node() {
  for (auto& entry : m_Entries)
    if (entry.second.m_Kind == SettingValue::kBranch) delete entry.second.m_pChild;
}

void Node::Put(const std::string& name, SettingValue value) {
  auto it = m_Entries.find(name);
  if (it == m_Entries.end()) {
    m_Entries.emplace(name, std::move(value));
    return;
  }
  // Putting the same child back must not delete it, because the entry would then hold a dead node.
  if (it->second.m_Kind == SettingValue::kBranch && it->second.m_pChild != value.m_pChild) delete it->second.m_pChild;
  it->second = std::move(value);
}

// Missing names are created on the way: Get("a/b") on an empty tree makes a branch "a" holding an
// undefined "b". The reference points into a std::map, so later inserts leave it valid.
SettingValue& Node::Get(const std::string& path) {
  std::string key, rest;
  SplitPath(path, key, rest);
  auto it = m_Entries.find(key);
  if (it != m_Entries.end()) {
    if (rest.empty()) return it->second;
    // An undefined value blocks the path as well: after Get("a") has created "a", Get("a/b")
    // throws.
    if (it->second.m_Kind != SettingValue::kBranch || !it->second.m_pChild) throw KeyNotFound();
    return it->second.m_pChild->Get(rest);
  }
  if (rest.empty()) return m_Entries.emplace(key, SettingValue()).first->second;
  Node* child = new Node();
  m_Entries.emplace(key, SettingValue(child));
  return child->Get(rest);
}

SettingValue& Node::GetOr(const std::string& path, const std::string& fallbackPath) {
  SettingValue& v = Get(path);
  if (v.m_Kind != SettingValue::kUndefined) return v;
  return Get(fallbackPath);
}

bool Node::Has(const std::string& path, int kind) const {
  std::string key, rest;
  SplitPath(path, key, rest);
  auto it = m_Entries.find(key);
  if (it == m_Entries.end()) return false;
  if (!rest.empty()) {
    if (it->second.m_Kind != SettingValue::kBranch || !it->second.m_pChild) return false;
    return it->second.m_pChild->Has(rest, kind);
  }
  return it->second.m_Kind == kind;
}

// Writes the values under subKey and recurses with the open key as the new root. A failure returns
// at once and leaves what was already written in place; registry values without an entry in the
// tree are not removed.
bool Node::SaveToRegistry(HKEY root, const std::string& subKey) const {
  HKEY key = nullptr;
  REGSAM access = KEY_SET_VALUE | (m_bUse64BitView ? KEY_WOW64_64KEY : 0);
  if (RegCreateKeyExA(root, subKey.c_str(), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  for (const auto& [name, value] : m_Entries) {
    char text[64];
    std::string data;
    switch (value.m_Kind) {
      case SettingValue::kBranch:
        if (!value.m_pChild || !value.m_pChild->SaveToRegistry(key, name)) {
          RegCloseKey(key);
          return false;
        }
        continue;
      case SettingValue::kFloat:
        std::snprintf(text, sizeof text, "%u: %f", 1u, static_cast<double>(value.m_Float));
        data = text;
        break;
      case SettingValue::kInteger:
        std::snprintf(text, sizeof text, "%u: %i", 2u, value.m_Int);
        data = text;
        break;
      case SettingValue::kText:
        // An emptied text is written as "3: " so the old text does not come back.
        data = "3: " + value.m_Text;
        break;
      default:
        // Undefined values are skipped, so a lookup that merely created a name leaves no trace in
        // the registry.
        continue;
    }
    if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return false;
    }
  }
  RegFlushKey(key);
  RegCloseKey(key);
  return true;
}

// Reads subkeys first and values second. When a subkey and a value share a name, the value
// therefore comes last and replaces the branch.
bool Node::LoadFromRegistry(HKEY root, const std::string& subKey) {
  HKEY key = nullptr;
  REGSAM access = KEY_READ | (m_bUse64BitView ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExA(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
  DWORD valueCount = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return false;
  }
  char name[2048];
  for (DWORD index = 0;; ++index) {
    if (RegEnumKeyA(key, index, name, 2048) != ERROR_SUCCESS) break;
    std::string childName(name);
    auto it = m_Entries.find(childName);
    // An existing branch is reused so that its other entries survive. Anything else under the name
    // gives way to a fresh node, which makes the child pointer used below valid.
    if (it == m_Entries.end() || it->second.m_Kind != SettingValue::kBranch || !it->second.m_pChild)
      Put(childName, SettingValue(new Node()));
    if (!m_Entries[childName].m_pChild->LoadFromRegistry(key, childName)) {
      RegCloseKey(key);
      return false;
    }
  }
  std::vector<char> data(2048);
  for (DWORD index = 0; index < valueCount; ++index) {
    DWORD nameLen = 2048, dataLen = 2048, type = 0;
    std::memset(data.data(), 0, data.size());
    if (RegEnumValueA(key, index, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &dataLen) !=
        ERROR_SUCCESS)
      continue;
    if (nameLen > 2047 || dataLen >= 2048) continue;
    data[dataLen] = '\0';
    const char* text = data.data();
    if (std::strncmp(text, "1: ", 3) != 0 && std::strncmp(text, "2: ", 3) != 0 && std::strncmp(text, "3: ", 3) != 0)
      continue;
    unsigned kind = 0;
    std::string payload;
    {
      std::vector<char> buffer(2048, '\0');
      // For "3: " only the number is converted, so sscanf returns 1 and the payload stays empty,
      // which loads as an empty text.
      if (std::sscanf(text, "%u: %2047[^\t]", &kind, buffer.data()) < 1) continue;
      payload = buffer.data();
    }
    std::string valueName(name, nameLen);
    if (kind == 1) {
      float f = 0.0f;
      if (std::sscanf(payload.c_str(), "%f", &f) != 1) f = 0.0f;
      Put(valueName, SettingValue(f));
    } else if (kind == 2) {
      int i = 0;
      if (std::sscanf(payload.c_str(), "%i", &i) != 1) i = 0;
      Put(valueName, SettingValue(i));
    } else {
      Put(valueName, SettingValue(payload));
    }
  }
  RegCloseKey(key);
  return true;
}

// A value becomes three lines, its path, kind number and content, such as "a/b", "2" and "5". An
// undefined value writes two lines, the second being kind 4.
void Node::SaveRecords(FILE* f, const std::string& prefix) const {
  for (const auto& [name, value] : m_Entries) {
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    if (value.m_Kind == SettingValue::kBranch) {
      if (value.m_pChild) value.m_pChild->SaveRecords(f, path);
      continue;
    }
    std::fprintf(f, "%s\n%d\n", path.c_str(), value.m_Kind);
    if (value.m_Kind == SettingValue::kFloat) std::fprintf(f, "%g\n", static_cast<double>(value.m_Float));
    if (value.m_Kind == SettingValue::kInteger) std::fprintf(f, "%d\n", value.m_Int);
    if (value.m_Kind == SettingValue::kText) std::fprintf(f, "%s\n", value.m_Text.c_str());
  }
}

bool Node::SaveToFile(const std::string& fileName) const {
  FILE* f = fopen(fileName.c_str(), "w");
  if (!f) return false;
  SaveRecords(f, "");
  std::fclose(f);
  return true;
}

bool Node::LoadFromFile(const std::string& fileName) {
  FILE* f = fopen(fileName.c_str(), "r");
  if (!f) return false;
  auto readLine = [f](std::string& out) {
    char line[200];
    if (!std::fgets(line, sizeof line, f)) return false;
    out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return true;
  };
  std::string path, kindLine, valueLine;
  while (readLine(path) && readLine(kindLine)) {
    int kind = std::atoi(kindLine.c_str());
    // A record of kind 4 has no content line, so the next line is already the path of a new
    // record.
    if (kind < 1 || kind > 3) continue;
    if (!readLine(valueLine)) break;
    try {
      // Get creates missing names. When the path runs through a plain value it throws, and that
      // one record is dropped while reading goes on.
      SettingValue& v = Get(path);
      if (kind == 1) v = static_cast<float>(std::atof(valueLine.c_str()));
      if (kind == 2) v = std::atoi(valueLine.c_str());
      if (kind == 3) v = valueLine;
    } catch (const KeyNotFound&) {
    }
  }
  std::fclose(f);
  return true;
}
