// Light and material parameters of a scene as tuning values.
#include <string>

#include "Scene/Scene.h"

std::string SanitizeTuningName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == ' ' || c == '.') c = '_';
  return out;
}

void Scene::OnEffectUpdate(std::weak_ptr<Effect>) {}
