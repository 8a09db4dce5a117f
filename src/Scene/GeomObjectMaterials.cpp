// What a geometry object does with its parts' materials.
#include "Scene/GeomObject.h"

bool GeomObject::QueryMaterialFlag() { return false; }

bool GeomObject::AllPartsUsePerLightTechniques() { return false; }
