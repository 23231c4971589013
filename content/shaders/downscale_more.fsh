#version 330 core
// A picture drawn at less than a third of its size: sixteen samples on a
// 4 x 4 grid, each in the middle of a quarter of the screen pixel's
// footprint ("offset": half a source texel times the reduction, that is
// half the footprint), averaged weighted by alpha, so that a clear
// neighbour thins an edge instead of darkening it.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
layout(std140) uniform Downscale { vec2 offset; };
out vec4 o;
void main() {
    vec2 apart = offset * 0.5;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            vec4 c = texture(kv_BaseTexture, v_Tex + (vec2(float(i), float(j)) - 1.5) * apart);
            sum += vec4(c.rgb * c.a, c.a);
        }
    }
    o = vec4(sum.a > 0.0 ? sum.rgb / sum.a : vec3(0.0), sum.a / 16.0) * v_Colour;
}
