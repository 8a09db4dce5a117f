-- Colour blending for the HLSL pixel shaders of the MatDiffMix effects.
--
-- BlendingModesPS() gives HLSL helper functions: desaturation, RGB <-> HSL,
-- the blend modes (multiply, screen, overlay, add, hue, saturation, colour,
-- luminosity) and conversion between linear and gamma (2.2) values.
-- PhotoshopBlend(DiffuseVar, MatDiffMixType) gives one HLSL statement that
-- blends the material's diffuse colour (the constant MaterialDiffuse) into
-- the float4 variable named DiffuseVar: 1 multiply, 2 overlay, 3 add,
-- 4 colour, 5 screen; any other mode gives no statement.

local helpers = [=[
float Desaturate(float3 c) { return dot(c, float3(0.3, 0.59, 0.11)); }

float3 RGBToHSL(float3 c)
{
    float hi = max(max(c.r, c.g), c.b);
    float lo = min(min(c.r, c.g), c.b);
    float l = (hi + lo) * 0.5;
    float d = hi - lo;
    if (d <= 0.00001)
        return float3(0.0, 0.0, l);
    float s = l < 0.5 ? d / (hi + lo) : d / (2.0 - hi - lo);
    float h;
    if (hi == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
    else if (hi == c.g)
        h = (c.b - c.r) / d + 2.0;
    else
        h = (c.r - c.g) / d + 4.0;
    return float3(h / 6.0, s, l);
}

float HueToRGB(float p, float q, float t)
{
    t = frac(t);
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

float3 HSLToRGB(float3 hsl)
{
    if (hsl.y <= 0.0)
        return hsl.zzz;
    float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
    float p = 2.0 * hsl.z - q;
    return float3(HueToRGB(p, q, hsl.x + 1.0 / 3.0), HueToRGB(p, q, hsl.x), HueToRGB(p, q, hsl.x - 1.0 / 3.0));
}

float3 BlendMultiply(float3 base, float3 blend) { return base * blend; }
float3 BlendScreen(float3 base, float3 blend) { return 1.0 - (1.0 - base) * (1.0 - blend); }
float3 BlendAdd(float3 base, float3 blend) { return min(base + blend, 1.0); }
float3 BlendOverlay(float3 base, float3 blend)
{
    float3 low = 2.0 * base * blend;
    float3 high = 1.0 - 2.0 * (1.0 - base) * (1.0 - blend);
    return lerp(low, high, step(0.5, base));
}
float3 BlendHue(float3 base, float3 blend)
{
    float3 b = RGBToHSL(base);
    return HSLToRGB(float3(RGBToHSL(blend).x, b.y, b.z));
}
float3 BlendSaturation(float3 base, float3 blend)
{
    float3 b = RGBToHSL(base);
    return HSLToRGB(float3(b.x, RGBToHSL(blend).y, b.z));
}
float3 BlendColor(float3 base, float3 blend)
{
    float3 c = RGBToHSL(blend);
    return HSLToRGB(float3(c.x, c.y, RGBToHSL(base).z));
}
float3 BlendLuminosity(float3 base, float3 blend)
{
    float3 b = RGBToHSL(base);
    return HSLToRGB(float3(b.x, b.y, RGBToHSL(blend).z));
}

float3 GammaToLinear(float3 c) { return pow(max(c, 0.0), 2.2); }
float3 LinearToGamma(float3 c) { return pow(max(c, 0.0), 1.0 / 2.2); }
]=]

function BlendingModesPS()
  return helpers
end

local modes = {
  [1] = "BlendMultiply",
  [2] = "BlendOverlay",
  [3] = "BlendAdd",
  [4] = "BlendColor",
  [5] = "BlendScreen",
}

function PhotoshopBlend(DiffuseVar, MatDiffMixType)
  local f = modes[tonumber(MatDiffMixType) or 0]
  if not f then return "" end
  return string.format("%s.rgb = %s(%s.rgb, MaterialDiffuse.rgb);\n", DiffuseVar, f, DiffuseVar)
end
