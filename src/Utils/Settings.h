// The typed settings tree both programs keep in the registry.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class Node;

// All payload fields are present at once and m_Kind says which one counts. Copies share m_pChild:
// the value itself does not free it, the Node holding the entry does.
class SettingValue {
 public:
  // Numbers 1 to 3 are written as the prefix of the registry strings and as the kind line in the
  // file, so changing them would break stored data.
  enum Kind { kBranch = 0, kFloat = 1, kInteger = 2, kText = 3, kUndefined = 4 };

  SettingValue() = default;
  explicit SettingValue(int value) : m_Int(value), m_Kind(kInteger) {}
  explicit SettingValue(float value) : m_Float(value), m_Kind(kFloat) {}
  explicit SettingValue(const std::string& text) : m_Text(text), m_Kind(kText) {}
  explicit SettingValue(const char* text) : m_Text(text ? text : ""), m_Kind(kText) {}
  explicit SettingValue(Node* child) : m_pChild(child), m_Kind(kBranch) {}
  static SettingValue EmptyText() { return SettingValue(std::string()); }

  SettingValue(const SettingValue& o) = default;
  SettingValue& operator=(const SettingValue& o) = default;
  SettingValue(SettingValue&& o) noexcept = default;
  SettingValue& operator=(SettingValue&& o) noexcept = default;

  // Assignment replaces the whole value, so the kind follows the assigned type: giving 5 to a text
  // turns it into an integer.
  SettingValue& operator=(int value) { return *this = SettingValue(value); }
  SettingValue& operator=(float value) { return *this = SettingValue(value); }
  SettingValue& operator=(const std::string& text) { return *this = SettingValue(text); }
  SettingValue& operator=(const char* text) { return *this = SettingValue(text); }

  // The getters do not convert: a float value of 2.5 gives 0 from GetInt and an empty string from
  // GetString.
  int GetInt() const { return m_Kind == kInteger ? m_Int : 0; }
  bool GetBool() const { return m_Kind == kInteger && m_Int != 0; }
  float GetFloat() const { return m_Kind == kFloat ? m_Float : 0.0f; }
  std::string GetString() const { return m_Kind == kText ? m_Text : std::string(); }
  Node* GetNode() const { return m_Kind == kBranch ? m_pChild : nullptr; }
  int GetKind() const { return m_Kind; }

  Node* m_pChild = nullptr;
  float m_Float = 0.0f;
  int m_Int = 0;
  std::string m_Text;
  int m_Kind = kUndefined;
};

class Node {
 public:
  struct KeyNotFound {};

  Node();
  ~Node();
  // Each node deletes its children, so two copies would delete the same ones twice.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The value at a "/"-separated path, created (undefined) when missing.
  // Throws KeyNotFound when the path passes through a value that is not a branch.
  SettingValue& Get(const std::string& path);
  // Tries the second path when the first is undefined. A missing first path is left behind as an
  // undefined entry.
  SettingValue& GetOr(const std::string& path, const std::string& fallbackPath);
  bool Has(const std::string& path, int kind) const;

  bool SaveToRegistry(HKEY root, const std::string& subKey) const;
  bool LoadFromRegistry(HKEY root, const std::string& subKey);
  bool SaveToFile(const std::string& fileName) const;
  bool LoadFromFile(const std::string& fileName);

  std::map<std::string, SettingValue> m_Entries;
  bool m_bUse64BitView;

 private:
  void SaveRecords(FILE* f, const std::string& prefix) const;
  // Replaces the value under a name, deleting a branch it held.
  void Put(const std::string& name, SettingValue value);
};
