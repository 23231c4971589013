#version 330 core
// Pixel art drawn larger with linear filtering on, kept sharp: every texel
// stays a flat square and only the screen pixel that straddles a border
// between two texels is blended, by how much of it lies on either side.
// "texel_size" is one texel of the page in texture coordinates. Two texel
// centres apart, the filter's mix is exactly the blend asked for, so one
// tap does it.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
layout(std140) uniform Upscale { vec2 texel_size; };
out vec4 o;
void main() {
    vec2 p = v_Tex / texel_size - 0.5;  // texel centres on whole numbers
    vec2 cell = floor(p);
    vec2 f = p - cell;
    vec2 across = max(fwidth(p), vec2(1e-4));  // texels a screen pixel spans
    vec2 t = clamp((f - 0.5) / across + 0.5, 0.0, 1.0);
    o = texture(kv_BaseTexture, (cell + 0.5 + t) * texel_size) * v_Colour;
}
