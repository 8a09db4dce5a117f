-- Pixel shader of the bumped reflections.
--
-- EnvironmentBumpPS() gives a PixelShader element with ps.1.0 code that pairs
-- with EnvironmentBumpVS: the normal map on stage 0 turned into cube space by
-- two texm3x3pad and reflected about the eye vector by texm3x3vspec into the
-- cube map on stage 3. The alpha is the vertex shader's (the Fresnel term or 1).

function EnvironmentBumpPS()
  return [=[<PixelShader>
<Code><![CDATA[
ps.1.0
tex t0                      ; normal map
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3vspec t3, t0_bx2     ; reflected into the cube map
mov r0.rgb, t3
+mov r0.a, v0.a
]]></Code>
</PixelShader>
]=]
end
