#version 330 core
layout(std140) uniform Bake { vec2 u_vTexel; vec3 u_vOutlineColor; };
uniform sampler2D kv_BaseTexture;
in vec2 v_Tex;
out vec4 o;
float alphaAt(vec2 d) { return texture(kv_BaseTexture, v_Tex + d * u_vTexel).a; }
// top drawn over low
vec4 over(vec4 top, vec4 low) {
    float a = top.a + low.a * (1.0 - top.a);
    return vec4((top.rgb * top.a + low.rgb * low.a * (1.0 - top.a)) / max(a, 1e-6), a);
}
// The strongest alpha within reach: the four neighbours, or the square of radius r.
float ring4() {
    return max(max(alphaAt(vec2(1.0, 0.0)), alphaAt(vec2(-1.0, 0.0))),
               max(alphaAt(vec2(0.0, 1.0)), alphaAt(vec2(0.0, -1.0))));
}
float square(int r) {
    float a = 0.0;
    for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y) a = max(a, alphaAt(vec2(x, y)));
    return a;
}
void main() {
    vec4 c = texture(kv_BaseTexture, v_Tex);
    o = over(c, vec4(u_vOutlineColor, square(2)));
}
