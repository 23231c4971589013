#version 330 core
// A picture drawn at up to half its size: four samples a quarter of the
// reduction apart round the pixel's centre ("offset": half a source texel
// times the reduction), averaged, so that no texel is skipped.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
layout(std140) uniform Downscale { vec2 offset; };
out vec4 o;
void main() {
    vec2 cross = vec2(offset.x, -offset.y);
    vec4 sum = texture(kv_BaseTexture, v_Tex + offset) + texture(kv_BaseTexture, v_Tex - offset) +
               texture(kv_BaseTexture, v_Tex + cross) + texture(kv_BaseTexture, v_Tex - cross);
    o = sum * 0.25 * v_Colour;
}
