#version 330 core
// The tube's colour, drawn from the half-size copy of the frame: the colours
// bleed to the right, a green phosphor tint, one scan line per row of the
// half-size copy, the shadow mask laid one of its texels per pixel of this
// pass, film grain from the noise texture, a vignette, then brightness and
// contrast.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
uniform sampler2D uTexNoise;
uniform sampler2D uTexShadowmask;
layout(std140) uniform Colour {
    float uTime;
    float uShadowmaskIntensity;
    float uScanlineIntensity;
    float uBleedIntensity;
    float uBleedSize;
    float uTintIntensity;
    float uVignetteIntensity;
    float uFilmgrainIntensity;
    float uBrightness;
    float uContrast;
    vec2 uScreenTexelSize;
    vec2 uScaledScreenTexelSize;
    vec2 uNoiseTexelSize;
    vec2 uShadowmaskTexelSize;
};
out vec4 o;

// The texel of a tiled texture under a pixel: the texture (a page of its
// own) repeats every 1 / texel pixels.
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

void main() {
    const float tau = 6.2831853;
    vec2 pixel = v_Tex / uScreenTexelSize;
    vec3 c = texture(kv_BaseTexture, v_Tex).rgb;
    // Bleed: the colours of up to uBleedSize / 8 half-size texels to the
    // left smear into this one, the nearer the more.
    vec3 smear = vec3(0.0);
    float total = 0.0;
    for (int i = 1; i <= 4; ++i) {
        float w = 1.0 / float(i);
        vec2 back = vec2(uScaledScreenTexelSize.x * uBleedSize * float(i) / 32.0, 0.0);
        smear += Nearest(kv_BaseTexture, v_Tex - back) * w;
        total += w;
    }
    c = mix(c, max(c, smear / total), uBleedIntensity);
    // The phosphor's tint.
    float luma = dot(c, vec3(0.299, 0.587, 0.114));
    c = mix(c, luma * vec3(0.45, 1.0, 0.6), uTintIntensity);
    // Scan lines: full in a row's middle, dark between rows.
    float row = v_Tex.y / uScaledScreenTexelSize.y;
    c *= 1.0 - uScanlineIntensity * (0.5 + 0.5 * cos(tau * row));
    // The shadow mask.
    c *= mix(vec3(1.0), Tiled(uTexShadowmask, pixel, uShadowmaskTexelSize).rgb, uShadowmaskIntensity);
    // Grain that moves 24 times a second.
    float grain = Tiled(uTexNoise, pixel + floor(uTime * 24.0) * vec2(37.0, 17.0), uNoiseTexelSize).r - 0.5;
    c += grain * uFilmgrainIntensity * 0.25;
    // The vignette darkens towards the corners.
    vec2 d = v_Tex - 0.5;
    c *= clamp(1.0 - uVignetteIntensity * dot(d, d) * 4.0, 0.0, 1.0);
    c *= 1.0 + uBrightness;
    c = (c - 0.5) * uContrast + 0.5;
    o = vec4(clamp(c, 0.0, 1.0), 1.0) * v_Colour;
}
