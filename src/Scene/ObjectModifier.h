// Something that changes an object once per frame (Object::UpdateTree).
#pragma once

#include <string>

class Object;

class ObjectModifier {
 public:
  virtual ~ObjectModifier() = default;
  virtual void Apply(Object* object) = 0;
  virtual std::string GetName() { return "Undefined"; }
};
