// Generated GLSL of the fixed-function pixel stage.
#include "d3d9ffp/FFBlocks.h"
#include "d3d9ffp/FFKeys.h"

namespace qmffp {

qmgl::StageSource GeneratePixelStage(const FFPixelKey&) { return {}; }

}  // namespace qmffp
