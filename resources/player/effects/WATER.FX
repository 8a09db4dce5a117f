// Water surface for the D3DX effect framework. Kept with the effect files;
// the player loads no .fx file (its water effect is WATERDEPTH.XML).
float4x4 WorldViewProjectionMatrix;
float4 WaterColor = float4(0.10, 0.25, 0.35, 0.8);

float4 WaterVS(float4 position : POSITION) : POSITION
{
    return mul(position, WorldViewProjectionMatrix);
}

float4 WaterPS() : COLOR
{
    return WaterColor;
}

technique Water
{
    pass P0
    {
        AlphaBlendEnable = TRUE;
        SrcBlend = SRCALPHA;
        DestBlend = INVSRCALPHA;
        VertexShader = compile vs_2_0 WaterVS();
        PixelShader = compile ps_2_0 WaterPS();
    }
}
