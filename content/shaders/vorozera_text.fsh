#version 330 core
// The rich-text library's text shader, pixel stage. Standard and baked fonts
// are their texture under the glyph's colour. A distance-field font's edge
// is where the distance reaches one half, less the thickness offset; its
// outline and shadow lie behind the fill, all in one pass. The second draw
// of a double-drawn page (joined scripts, whose glyphs overlap) paints the
// fills alone, so no glyph's outline covers its neighbour.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
layout(std140) uniform Font {
    vec2 u_vTexel;
    float u_fSDFRange;
    float u_fSDFThicknessOffset;
    float u_fSecondDraw;
    float u_fFontType;
    float u_fOutlineThickness;
    vec3 u_vShadowOffsetAndSoftness;
    vec4 u_vShadowColour;
    vec3 u_vOutlineColour;
};
out vec4 o;

// Over: a on top of b, both straight alpha.
vec4 Over(vec4 a, vec4 b) {
    float alpha = a.a + b.a * (1.0 - a.a);
    return vec4((a.rgb * a.a + b.rgb * b.a * (1.0 - a.a)) / max(alpha, 1e-6), alpha);
}

void main() {
    vec4 texel = texture(kv_BaseTexture, v_Tex);
    if (u_fFontType < 1.5) {
        if (u_fSecondDraw > 0.5 && u_fFontType > 0.5) discard;
        o = v_Colour * texel;
        return;
    }
    // Distance in texels from the edge, outside negative.
    float range = max(u_fSDFRange, 1.0);
    float edge = 0.5 - u_fSDFThicknessOffset;
    float distance = (texel.a - edge) * range;
    float aa = max(fwidth(distance), 0.0001) * 0.5;
    vec4 fill = vec4(v_Colour.rgb, v_Colour.a * smoothstep(-aa, aa, distance));
    if (u_fSecondDraw > 0.5) {
        o = fill;
        return;
    }
    // Outside the glyph the field reads no further than from the edge down
    // to 0, where it is clamped: an outline or a shadow reaching beyond
    // that would cover the whole glyph cell, so each stops there.
    float reach = max(edge * range, aa);
    vec4 result = fill;
    if (u_fOutlineThickness > 0.0) {
        float thickness = min(u_fOutlineThickness, max(reach - aa, 0.0));
        float outline = smoothstep(-thickness - aa, -thickness + aa, distance);
        result = Over(result, vec4(u_vOutlineColour, v_Colour.a * outline));
    }
    if (u_vShadowColour.a > 0.0) {
        // The shadow is the glyph's shape moved by the offset (texels) and
        // blurred across the softness (texels, like the distance) round its
        // edge.
        vec2 at = v_Tex - u_vShadowOffsetAndSoftness.xy * u_vTexel;
        float shadowDistance = (texture(kv_BaseTexture, at).a - edge) * range;
        float soft = min(u_vShadowOffsetAndSoftness.z + aa, reach);
        float shadow = smoothstep(-soft, soft, shadowDistance);
        result = Over(result, vec4(u_vShadowColour.rgb, u_vShadowColour.a * v_Colour.a * shadow));
    }
    o = result;
}
