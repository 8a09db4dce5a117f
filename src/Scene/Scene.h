// The scene: for now the table of scene packs parsed ahead of their load.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Scene/Scene.pb.h"

class Scene {
 public:
  Scene();
  virtual ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Parses the named pack through the main storage into the table of parsed
  // packs (replacing one of that name) and returns its item count: images +
  // materials + geometry objects + cameras + lights. 0, silently, when there
  // is no such file.
  int ParseSceneFile(const std::string& packName);

  // The parsed pack of that name, or null.
  ScenePack::Scene* FindParsedPack(const std::string& packName) const;
  // Deletes the parsed pack of that name, if any.
  void DropParsedPack(const std::string& packName);

 protected:
  std::map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParsedPacks;
};
