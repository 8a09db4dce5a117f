-- Pixel shader of the per-light bump passes.
--
-- BumpPS(SpecularPow, bLight) gives a PixelShader element with ps.1.1 code
-- that pairs with BumpVS: diffuse N.L from the normal map (stage 1) and the
-- light vector through the normalization cube map (stage 2), times the
-- attenuated light colour (v0) and the diffuse texture (stage 0); plus the
-- specular N.H squared one to three times (SpecularPow 0 and 3 square once,
-- 4 and 5 twice, 6 and more three times), coloured by the attenuated
-- specular colour (v1). With bLight the half vector comes in v1, the
-- specular colour from c1 (LightMaterialSpecular), and the light map on stage
-- 3 modulates the sum twice (0x80 keeps it). The ambient light is the
-- ambient pass's; these passes only add.

local function Squarings(SpecularPow, limit)
  local p = tonumber(SpecularPow) or 0
  if p <= 0 then p = 3 end
  local n = 1
  if p >= 6 then n = 3 elseif p >= 4 then n = 2 end
  return math.min(n, limit)
end

function BumpPS(SpecularPow, bLight)
  local out = {}
  local function add(s) out[#out + 1] = s end
  local light = bLight and bLight ~= 0
  add('<PixelShader>\n<Code><![CDATA[\n')
  add('ps.1.1\n')
  add('tex t0                        ; diffuse\n')
  add('tex t1                        ; normal map\n')
  add('tex t2                        ; light vector, normalised by the cube map\n')
  if light then
    add('tex t3                        ; light map\n')
  else
    add('texcoord t3                   ; half vector\n')
  end
  add('dp3_sat r0, t1_bx2, t2_bx2    ; N.L\n')
  add('mul r0.rgb, r0, v0\n')
  add('+mov r0.a, t0.a\n')
  add('mul r0.rgb, r0, t0\n')
  if light then
    add('dp3_sat r1, t1_bx2, v1_bx2    ; N.H\n')
  else
    add('dp3_sat r1, t1_bx2, t3_bx2    ; N.H\n')
  end
  for _ = 1, Squarings(SpecularPow, light and 2 or 3) do add('mul r1, r1, r1\n') end
  if light then
    add('mad_sat r0.rgb, r1, c1, r0    ; the sum at most 1 before the light map\n')
    add('mul_x2 r0.rgb, r0, t3\n')
  else
    add('mad r0.rgb, r1, v1, r0\n')
  end
  add(']]></Code>\n</PixelShader>\n')
  return table.concat(out)
end
