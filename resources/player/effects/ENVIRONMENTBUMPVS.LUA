-- Vertex shader of the bumped reflections.
--
-- EnvironmentBumpVS(bIsFrensel) gives a VertexShader element (stream 0:
-- position, normal, one texture-coordinate pair; stream 1: the tangent
-- frame) with vs.1.0 code for texm3x3pad/texm3x3vspec: oT0 carries the bump
-- map coordinates, oT1-oT3 the rows of the tangent-to-cube matrix with the
-- eye vector in their w. Cube space is world space with y and z exchanged,
-- as the environment map's own matrix turns it (the scene is z up). With
-- bIsFrensel the alpha of oD0 carries (1 - N.V)^2, else 1.
--
-- Constants: c0-c3 WorldViewProjectionMatrix, c4-c7 WorldMatrix,
-- c8 EyePosition, c94 FogDensity. oFog is exp(-density x eye depth), as the
-- scene's exponential table fog (the passes set FogTableMode None).

function EnvironmentBumpVS(bIsFrensel)
  local fresnel = bIsFrensel and bIsFrensel ~= 0
  local out = {}
  local function add(s) out[#out + 1] = s end
  add('<VertexShader>\n<Declaration>\n<Stream>\n')
  add('<Register Type="Float3" Number="0" Semantics="Position"/>\n')
  add('<Register Type="Float3" Number="1" Semantics="Normal"/>\n')
  add('<Register Type="Float2" Number="2" Semantics="TexCoord"/>\n')
  add('</Stream>\n<Stream>\n')
  add('<Register Type="Float4" Number="3" Semantics="Tangent"/>\n')
  add('<Register Type="Float4" Number="4" Semantics="Binormal"/>\n')
  add('</Stream>\n</Declaration>\n<Code><![CDATA[\n')
  add([[vs.1.0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_tangent v3
dcl_binormal v4
def c9, 0.5, 1.0, 0.0, 0.0
def c95, 1.442695, 0, 0, 0
m4x4 oPos, v0, c0
dp4 r11.w, v0, c3          ; eye depth
mul r11.w, r11.w, c94.x
mul r11.w, r11.w, -c95.x   ; x -log2(e)
exp oFog, r11.w
mov oT0.xy, v2
m4x3 r0.xyz, v0, c4         ; world position
m3x3 r1.xyz, v3, c4         ; world tangent
m3x3 r2.xyz, v4, c4         ; world binormal
m3x3 r3.xyz, v1, c4         ; world normal
sub r4.xyz, c8, r0          ; to the eye
mov oT1.x, r1.x             ; cube x = world x
mov oT1.y, r2.x
mov oT1.z, r3.x
mov oT1.w, r4.x
mov oT2.x, r1.z             ; cube y = world z
mov oT2.y, r2.z
mov oT2.z, r3.z
mov oT2.w, r4.z
mov oT3.x, r1.y             ; cube z = world y
mov oT3.y, r2.y
mov oT3.z, r3.y
mov oT3.w, r4.y
]])
  if fresnel then
    add([[dp3 r5.w, r4, r4
rsq r5.w, r5.w
mul r4.xyz, r4, r5.w
dp3 r6.w, r3, r3
rsq r6.w, r6.w
mul r3.xyz, r3, r6.w
dp3 r5.x, r3, r4            ; N.V
max r5.x, r5.x, c9.z
add r5.x, c9.y, -r5.x       ; 1 - N.V
mul r5.x, r5.x, r5.x
mov oD0, r5.x
]])
  else
    add('mov oD0, c9.y\n')
  end
  add(']]></Code>\n</VertexShader>\n')
  return table.concat(out)
end
