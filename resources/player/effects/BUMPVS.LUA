-- Vertex shader of the per-light bump passes.
--
-- BumpVS(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex) gives a
-- whole VertexShader element: stream 0 holds the position, the normal and one
-- texture-coordinate pair per set up to the largest index, stream 1 the
-- tangent frame. The shader moves the light vector of one point light into
-- tangent space (oT2, unnormalised, read through the normalization cube map), attenuates
-- the light colours by distance and hands on the half vector: packed in oT3,
-- or in oD1 when the light map takes texture stage 3 (LightTexCoordIndex
-- other than -1).
--
-- Constants (registers given by the effect file):
--   c0-c3 WorldViewProjectionMatrix   c4-c7 WorldMatrix
--   c8 LightPosition   c9 EyePosition   c10 LightRangeValues
--   c11 LightMaterialDiffuse   c12 LightMaterialSpecular   c94 FogDensity
-- oFog is exp(-density x eye depth), what the scene's exponential table fog
-- gives the fixed-function passes (the passes set FogTableMode None: table
-- fog would take z / w with a vertex shader).

-- Sorting of names follows the scene's code page where the platform knows it.
if os.setlocale then pcall(os.setlocale, "windows-1251", "collate") end

function VSRegister(Type, Number, Semantics)
  return string.format('<Register Type="%s" Number="%d" Semantics="%s"/>\n', Type, Number, Semantics)
end

local function Index(i)
  i = tonumber(i) or 0
  if i < 0 then return 0 end
  return math.floor(i)
end

function BumpVS(DiffuseTexCoordIndex, BumpTexCoordIndex, LightTexCoordIndex)
  local diffuse = Index(DiffuseTexCoordIndex)
  local bump = Index(BumpTexCoordIndex)
  local withLight = (tonumber(LightTexCoordIndex) or -1) ~= -1
  local light = withLight and Index(LightTexCoordIndex) or 0
  local last = math.max(diffuse, bump, light)

  local out = {}
  local function add(s) out[#out + 1] = s end

  add('<VertexShader>\n<Declaration>\n<Stream>\n')
  add(VSRegister("Float3", 0, "Position"))
  add(VSRegister("Float3", 1, "Normal"))
  for i = 0, last do add(VSRegister("Float2", 2 + i, "TexCoord")) end
  add('</Stream>\n<Stream>\n')
  add(VSRegister("Float4", 3 + last, "Tangent"))
  add(VSRegister("Float4", 4 + last, "Binormal"))
  add('</Stream>\n</Declaration>\n<Code><![CDATA[\n')

  local tangent = 2 + last + 1
  local binormal = tangent + 1
  add('vs.1.1\n')
  add('dcl_position v0\n')
  add('dcl_normal v1\n')
  for i = 0, last do add(string.format('dcl_texcoord%d v%d\n', i, 2 + i)) end
  add(string.format('dcl_tangent v%d\n', tangent))
  add(string.format('dcl_binormal v%d\n', binormal))
  add('def c13, 0.5, 1.0, 0.04, 0.0\n')
  add('def c95, 1.442695, 0, 0, 0\n')
  add('m4x4 oPos, v0, c0\n')
  add('dp4 r11.w, v0, c3             ; eye depth\n')
  add('mul r11.w, r11.w, c94.x\n')
  add('mul r11.w, r11.w, -c95.x       ; x -log2(e)\n')
  add('exp oFog, r11.w\n')
  add('m4x3 r0.xyz, v0, c4            ; world position\n')
  add(string.format('m3x3 r1.xyz, v%d, c4           ; world tangent\n', tangent))
  add(string.format('m3x3 r2.xyz, v%d, c4           ; world binormal\n', binormal))
  add('m3x3 r3.xyz, v1, c4            ; world normal\n')
  add('sub r4.xyz, c8, r0             ; to the light\n')
  add('dp3 oT2.x, r1, r4              ; into tangent space, not normalised: it\n')
  add('dp3 oT2.y, r2, r4              ; interpolates exactly, the cube map\n')
  add('dp3 oT2.z, r3, r4              ; normalises it per pixel\n')
  add('dp3 r5.x, r4, r4               ; d*d\n')
  add('rsq r5.y, r5.x                 ; 1/d\n')
  add('mul r5.z, r5.x, r5.y           ; d\n')
  add('mul r4.xyz, r4, r5.y           ; light direction\n')
  add('mad r6.x, c10.y, r5.z, c10.x   ; a0 + a1 d\n')
  add('mad r6.x, c10.z, r5.x, r6.x    ; + a2 d*d\n')
  add('rcp r6.x, r6.x\n')
  add('min r6.x, r6.x, c13.y          ; attenuation at most 1\n')
  add('add r6.x, r6.x, -c13.z         ; cut off where it falls below 1/25\n')
  add('max r6.x, r6.x, c13.w\n')
  add('mul oD0, c11, r6.x             ; diffuse colour x attenuation\n')
  add('sub r7.xyz, c9, r0             ; to the eye\n')
  add('dp3 r7.w, r7, r7\n')
  add('rsq r7.w, r7.w\n')
  add('mad r7.xyz, r7, r7.w, r4       ; half vector, not yet normalised\n')
  add('dp3 r7.w, r7, r7\n')
  add('rsq r7.w, r7.w\n')
  add('mul r7.xyz, r7, r7.w\n')
  add('dp3 r8.x, r1, r7\n')
  add('dp3 r8.y, r2, r7\n')
  add('dp3 r8.z, r3, r7\n')
  if withLight then
    add('mad oD1.xyz, r8, c13.x, c13.x  ; packed half vector\n')
    add('mov oD1.w, c13.y\n')
  else
    add('mad oT3.xyz, r8, c13.x, c13.x  ; packed half vector\n')
    add('mul oD1, c12, r6.x             ; specular colour x attenuation\n')
  end
  add(string.format('mov oT0.xy, v%d\n', 2 + diffuse))
  add(string.format('mov oT1.xy, v%d\n', 2 + bump))
  if withLight then add(string.format('mov oT3.xy, v%d\n', 2 + light)) end
  add(']]></Code>\n</VertexShader>\n')
  return table.concat(out)
end
