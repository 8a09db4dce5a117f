// Named tuning values: floats in a tree of dotted, case-sensitive names, with
// bindings that are called when a value is edited, and a line-oriented text
// form to load them from and save them to.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

class CachedText;

struct TuningSource {
  std::string fileName;
  uint16_t resourceId = 0;
  int mode = 2;
};

class TuningControl {
 public:
  class CNode;
  class CBranch;
  class CLeaf;

  struct CLabel {
    std::string name;
    float value = 0;
  };

  // How a value is edited and shown; the numbers are those of the text form.
  enum ValueKind : int { kFloatValue = 0, kIntegerValue = 1, kBooleanValue = 2 };

  struct CLeafInfo {
    int stepExponent = 0;
    int precision = -5;
    float maximum = 0;
    bool hasMaximum = false;
    float minimum = 0;
    bool hasMinimum = false;
    std::vector<CLabel> labels;
    ValueKind kind = kFloatValue;
    bool vector = false;
    bool unused = false;

    void Normalize();
    // The first label within half a unit of the precision, or null.
    const CLabel* MatchLabel(float value) const;
  };

  class CValue {
   public:
    CValue(float number, const CLeafInfo* info);

    float Get() const { return current; }
    int GetInt() const { return static_cast<int>(current); }
    bool GetBool() const;
    float GetReference() const { return reference; }
    bool IsChanged() const;
    bool IsNear(float number) const;
    std::string GetText() const;  // "%.10f"
    bool IsDefined() const { return defined; }
    float* GetPtr() {
      defined = true;
      return &current;
    }
    bool GetLabelMode() const { return labelMode; }
    void SetLabelMode(bool on);
    // Clamped to the range; booleans become 0 or 1.
    void SetFromNumber(float number);
    // Takes the typed edit text as a number (when it is one) and empties it.
    void ParseText();
    std::string GetDisplayText() const;

    float reference;
    float current;
    bool defined = false;
    const CLeafInfo* info;
    bool labelMode = false;
    bool labelsAllowed = true;
    std::string editText;
  };

  struct CLineInfo {
    CNode* node = nullptr;
    int element = 0;
    std::string path;
  };

  class CNode {
   public:
    virtual ~CNode() = default;
    virtual int GetNodeType() const = 0;
    virtual void SetExpanded(bool expanded) { m_bExpanded = expanded; }
    virtual bool IsExpanded() const { return m_bExpanded; }
    virtual int GetLineCount() const = 0;
    virtual CLineInfo GetLineInfo(int line, const std::string& prefix) = 0;
    virtual void SaveValues(FILE* file, const std::string& prefix) const = 0;
    virtual void SaveExpandedMarks(FILE* file, const std::string& prefix) const = 0;
    virtual bool IsUnused() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void MarkUnused() = 0;
    virtual void SetFilterVisible(bool visible) = 0;

    void SetActive(bool active) { m_bActive = active; }
    bool IsActive() const { return m_bActive; }

   protected:
    bool m_bExpanded = false;
    bool m_bActive = false;
  };

  class CLeaf : public CNode {
   public:
    CLeaf();
    int GetNodeType() const override { return 1; }
    int GetLineCount() const override;
    CLineInfo GetLineInfo(int line, const std::string& prefix) override;
    void SaveValues(FILE* file, const std::string& prefix) const override;
    void SaveExpandedMarks(FILE* file, const std::string& prefix) const override;
    bool IsUnused() const override { return m_Info.unused; }
    bool IsVisible() const override { return !m_Info.unused && m_bFilterVisible; }
    void MarkUnused() override { m_Info.unused = true; }
    void SetFilterVisible(bool visible) override { m_bFilterVisible = visible; }

    // Copies and normalises the description, then makes one value per number.
    void Assign(const CLeafInfo& info, const std::vector<float>& numbers);
    // Clears the unused flag, marks value 0 defined, returns its live float.
    float* GetValuePtr();
    std::vector<CValue>& GetValues() { return m_Values; }
    CValue& GetFirst() { return m_Values.front(); }
    bool GetLabelMode(size_t i) const { return i < m_Values.size() && m_Values[i].labelMode; }
    void SetLabelMode(size_t i, bool on);
    // Only while two or more remain.
    bool RemoveElement(size_t i);
    bool IsVector() const { return m_Info.vector; }
    const CLeafInfo& GetInfo() const { return m_Info; }
    CLeafInfo& GetInfo() { return m_Info; }
    int GetCurrentElement() const { return m_CurrentElement; }
    void SetCurrentElement(int i) { m_CurrentElement = i; }
    bool HasChangedValues() const;
    // Panel edits.
    void StepValue(int element, int direction);
    void ChangeStepExponent(int delta);
    void InsertElement(int after);

   private:
    bool m_bFilterVisible = true;
    CLeafInfo m_Info;
    std::vector<CValue> m_Values;
    int m_CurrentElement = 0;
  };

  // Child-name comparisons made by lookups so far (tests bound the load cost with it).
  static inline size_t s_NameCompares = 0;
  struct CNameEqual {
    bool operator()(const std::string& a, const std::string& b) const {
      ++s_NameCompares;
      return a == b;
    }
  };

  class CBranch : public CNode {
   public:
    using BranchList = std::vector<std::pair<std::string, std::unique_ptr<CBranch>>>;
    using LeafList = std::vector<std::pair<std::string, std::unique_ptr<CLeaf>>>;

    int GetNodeType() const override { return 0; }
    void SetExpanded(bool expanded) override;
    bool IsExpanded() const override;
    int GetLineCount() const override;
    CLineInfo GetLineInfo(int line, const std::string& prefix) override;
    void SaveValues(FILE* file, const std::string& prefix) const override;
    void SaveExpandedMarks(FILE* file, const std::string& prefix) const override;
    bool IsUnused() const override;
    bool IsVisible() const override;
    void MarkUnused() override;
    void SetFilterVisible(bool visible) override;

    void SetAlwaysShown(bool on) { m_bAlwaysShown = on; }
    void SetFilterMatch(bool on) { m_bFilterMatch = on; }
    BranchList& GetBranches() { return m_Branches; }
    LeafList& GetLeaves() { return m_Leaves; }
    CBranch* FindBranch(const std::string& name) const;
    CLeaf* FindLeaf(const std::string& name) const;
    CBranch* AddBranch(const std::string& name);
    CLeaf* AddLeaf(const std::string& name);
    // Every segment but the last names a branch; the last a leaf or a branch.
    CLeaf* FindLeaf(const std::vector<std::string>& segments) const;
    CBranch* FindBranch(const std::vector<std::string>& segments) const;
    bool HasChangedValues() const;

   private:
    void SetFilterMatchDeep(bool on);
    bool AnyFilterMatch() const;

    BranchList m_Branches;
    LeafList m_Leaves;
    // Children by name beside the lists, which keep the order the panel shows.
    std::unordered_map<std::string, CBranch*, std::hash<std::string>, CNameEqual> m_BranchIndex;
    std::unordered_map<std::string, CLeaf*, std::hash<std::string>, CNameEqual> m_LeafIndex;
    bool m_bAlwaysShown = false;
    bool m_bFilterMatch = false;
  };

  class CChangeHandler {
   public:
    virtual ~CChangeHandler() = default;
    virtual void OnValueChanged(const std::string& name, float& value) = 0;
  };

  class CNodeFinder {
   public:
    explicit CNodeFinder(CBranch* root) : m_pRoot(root) {}
    static std::vector<std::string> Split(const std::string& name);
    CLeaf* FindOrCreateLeaf(const std::string& name, bool vector);
    CLeaf* FindOrCreateLeaf(const std::vector<std::string>& segments, bool vector, bool* existed = nullptr);
    CLeaf* FindLeaf(const std::string& name);
    const std::vector<std::string>& GetSegments() const { return m_Segments; }

   private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Segments;
  };

  // The target of the text grammar's actions; one line at a time.
  class CStructLoader {
   public:
    explicit CStructLoader(CBranch* root) : m_pRoot(root) {}
    // Modes for lines marked "#": 0 skip, 1 load as used, 2 load as unused.
    bool ParseLine(const std::string& line, int mode);
    const std::vector<std::string>& GetCursorPath() const { return m_CursorPath; }

    // Grammar actions.
    void Reset();
    void OnUnusedMark();
    void OnSegment(const std::string& word) { m_Segments.push_back(word); }
    void OnVectorMark() { m_Info.vector = true; }
    void OnNumber(double number);
    void OnStep(double number);
    void OnMinimum(double number);
    void OnMaximum(double number);
    void OnKind(const std::string& word);
    void OnPrecision(int precision) { m_Info.precision = precision; }
    void OnLabelName(const std::string& name) { m_LabelName = name; }
    void OnLabelValue(double number) { m_Info.labels.push_back({m_LabelName, static_cast<float>(number)}); }
    void OnCommit();
    void OnBranchMarkStart();
    void OnExpand();
    void OnCursor() { m_CursorPath = m_Segments; }
    void OnEndError(size_t column);

   private:
    CBranch* m_pRoot;
    int m_Mode = 2;
    CLeafInfo m_Info;
    std::vector<float> m_Numbers;
    std::vector<std::string> m_Segments;
    std::string m_LabelName;
    std::vector<std::string> m_CursorPath;
  };

  // Panel filter: dotted words that narrow the visible tree.
  class CVisibleFilter {
   public:
    CBranch* root = nullptr;
    std::vector<std::string> words;
    std::string text;

    bool Append(char c);
    bool RemoveLast();
    bool Clear();
    bool SetText(const std::string& value);
    // True when the whole text parsed.
    bool Apply();
  };

  struct CPanelColor {
    float r = 0, g = 0, b = 0, a = 1;
  };
  struct CPanelStyle {
    CPanelColor ActiveAdd, Branches, Leaves, Values, Details, BackgroundColor, Filter, Path;
    bool EnableBackground = false;
    float BackgroundDisplX = 0, BackgroundDisplY = 0;
    int TabShift = 0;
    float FontScale = 1;
    float PosX = 0, PosY = 0;
    int ShowedParametersDispl = 0;

    static CPanelStyle FromTuning(TuningControl& tuning, const std::string& prefix);
  };

  TuningControl();
  virtual ~TuningControl();
  TuningControl(const TuningControl&) = delete;
  TuningControl& operator=(const TuningControl&) = delete;

  void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
  CBranch& GetRoot() { return m_Root; }
  CStructLoader& GetLoader() { return m_Loader; }
  CNodeFinder& GetFinder() { return m_Finder; }

  float& GetValue(const std::string& name);
  float& GetValueDefault(const std::string& name, float value);
  CValue& GetValueEntry(const std::string& name);
  std::vector<float*> GetValues(const std::string& name);
  bool Exists(const std::string& name) const;
  bool HasChangedValues() const { return m_Root.HasChangedValues(); }

  using Callback1 = std::function<void(float)>;
  using Callback2 = std::function<void(float, float)>;
  using Callback3 = std::function<void(float, float, float)>;
  using Callback4 = std::function<void(float, float, float, float)>;
  using Callback5 = std::function<void(float, float, float, float, float)>;
  void BindValue(const std::string& name, const Callback1& f);
  void BindValue2(const std::string& n1, const std::string& n2, const Callback2& f);
  void BindValue3(const std::string& n1, const std::string& n2, const std::string& n3, const Callback3& f);
  void BindValue4(const std::string& n1, const std::string& n2, const std::string& n3, const std::string& n4,
                  const Callback4& f);
  void BindValue5(const std::string& n1, const std::string& n2, const std::string& n3, const std::string& n4,
                  const std::string& n5, const Callback5& f);
  // After an edit: the change handler first, then the bindings of the name.
  void NotifyValueChanged(float value, const std::string& name);
  void FireAllBindings();
  void FireBindings(const std::string& name);
  // Renames the 1-value bindings whose names the pattern matches whole.
  void AddNameMapping(const std::string& pattern, const std::string& format);
  void RemoveBindings(const std::string& pattern);

  bool LoadFromResource();
  bool Load(const TuningSource& source);
  // Logs each failing line and goes on; false when any failed.
  bool LoadFromFileNumbered(const std::string& name, int mode);
  // Through the storage layer's line reader; stops at the first failing line.
  bool LoadFromStorage(const std::string& name, int mode);
  // Parses lines in order and stops after the first that fails.
  bool LoadLines(const std::vector<std::string>& lines, int mode);
  // Writes name + ".tmp", keeps five backups, then puts the new file in place.
  bool SaveToFile(const std::string& name);

  // Panel selection.
  void MoveCursorTo(const std::vector<std::string>& path, int element);
  // Panel keys and drawing.
  void HandleKey(int key);
  void MoveCursor(int delta);
  void SetCursorToPath(const std::vector<std::string>& segments, int element);
  void SetAllExpanded(bool flag);
  void DrawHeader(CachedText& text, const CPanelStyle& style);
  void DrawPanel(CachedText& text, const CPanelStyle& style);
  // Draws a node's lines from the given line number; returns the lines it took.
  int DrawNode(CachedText& text, const CPanelStyle& style, CNode* node, int line, int depth, const std::string& name,
               int cursorLine, bool details);
  int GetCursorLine() const { return m_CursorLine; }
  bool GetDetails() const { return m_bDetails; }
  CVisibleFilter& GetFilter() {
    m_Filter.root = &m_Root;
    return m_Filter;
  }
  const std::string& GetCurrentPath() const { return m_CurrentPath; }
  CNode* GetCurrentNode() const { return m_pCurrentNode; }
  int GetCurrentElement() const { return m_CurrentElement; }

  // The sed-style expansion used by the name mappings ("&", "\\n").
  static std::string FormatMatch(const std::smatch& match, const std::string& format);

 private:
  template <size_t N>
  struct Binding {
    std::function<void(std::array<float, N>)> call;
    std::array<std::string, N> names;
  };
  template <size_t N>
  using Table = std::multimap<std::string, Binding<N>>;

  template <size_t N>
  void Store(Table<N>& table, const Binding<N>& b);
  template <size_t N>
  std::array<float, N> Fetch(const std::array<std::string, N>& names);
  template <size_t N>
  void FireTable(Table<N>& table, const std::string* name);
  void FinishLoad();

  CStructLoader m_Loader;
  CNodeFinder m_Finder;
  CVisibleFilter m_Filter;
  CBranch m_Root;
  CChangeHandler* m_pChangeHandler = nullptr;
  CNode* m_pCurrentNode = nullptr;
  int m_CurrentElement = 0;
  std::string m_CurrentPath;
  int m_CursorLine = 0;
  bool m_bDetails = true;
  Table<1> m_Bindings1;
  Table<2> m_Bindings2;
  Table<3> m_Bindings3;
  Table<4> m_Bindings4;
  Table<5> m_Bindings5;
  std::vector<std::pair<std::regex, std::string>> m_NameMappings;
};
