#version 330 core
// The phosphor's glow onto the window: the picture blurred on two rings of
// eight samples, uBlurSize and half of it (pixels of the window), each sample drawn a
// little towards the middle by the zoom, tinted along the rainbow texture
// and laid over the picture as light is (what is bright already gains
// least); the noise dithers the result.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
uniform sampler2D uTexNoise;
uniform sampler2D uTexRainbow;
layout(std140) uniform Glow {
    float uTime;
    float uGlowFactor;
    float uGlowTintIntensity;
    float uBlurSize;
    float uBlurZoomIntensity;
    vec2 uScreenTexelSize;
    vec2 uNoiseTexelSize;
};
out vec4 o;

vec4 Tiled(sampler2D s, vec2 pixel, vec2 texel) {
    return texelFetch(s, ivec2(fract((floor(pixel) + 0.5) * texel) / texel), 0);
}

// The nearest texel to uv, clamped to the edge: a plain read, about a third
// of a filtered read's cost on a software renderer. The samples a pass
// averages take it; the average hides the difference.
vec3 Nearest(sampler2D s, vec2 uv) {
    ivec2 size = textureSize(s, 0);
    return texelFetch(s, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).rgb;
}

// Eight directions round the circle; the inner ring is turned by an
// eighth of a turn's half, so that the sixteen samples do not line up.
const vec2 kRing[8] = vec2[8](vec2(1.0, 0.0), vec2(0.7071, 0.7071), vec2(0.0, 1.0), vec2(-0.7071, 0.7071),
                              vec2(-1.0, 0.0), vec2(-0.7071, -0.7071), vec2(0.0, -1.0), vec2(0.7071, -0.7071));
const mat2 kTurn = mat2(0.9239, 0.3827, -0.3827, 0.9239);

void main() {
    vec3 c = texture(kv_BaseTexture, v_Tex).rgb;
    vec2 zoomed = 0.5 + (v_Tex - 0.5) * (1.0 - 0.03 * uBlurZoomIntensity);
    vec2 radius = uBlurSize * uScreenTexelSize;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i)
        sum += Nearest(kv_BaseTexture, zoomed + kRing[i] * radius) +
               Nearest(kv_BaseTexture, zoomed + (kTurn * kRing[i]) * radius * 0.5);
    vec3 glow = sum / 16.0;
    vec3 tint = Nearest(uTexRainbow, vec2(fract(v_Tex.x * 0.5 + v_Tex.y * 0.25 + uTime * 0.02), 0.5));
    c += (1.0 - c) * glow * uGlowFactor * mix(vec3(1.0), tint, uGlowTintIntensity);
    vec2 pixel = v_Tex / uScreenTexelSize;
    c += (Tiled(uTexNoise, pixel, uNoiseTexelSize).r - 0.5) / 255.0;
    o = vec4(clamp(c, 0.0, 1.0), 1.0) * v_Colour;
}
