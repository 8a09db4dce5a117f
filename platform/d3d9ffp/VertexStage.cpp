// Generated GLSL of the fixed-function vertex stage.
#include "d3d9ffp/FFBlocks.h"
#include "d3d9ffp/FFKeys.h"

namespace qmffp {

qmgl::StageSource GenerateVertexStage(const FFVertexKey&) { return {}; }

}  // namespace qmffp
