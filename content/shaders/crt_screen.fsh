#version 330 core
// The tube's glass: the picture bulges (its edges curve in towards the
// corners, the more so the stronger the distortion), the bezel round it
// mirrors the picture's rim faintly and roughly, and a soft specular light
// lies over all of it; a faint bright band rolls down the screen.
in vec2 v_Tex;
in vec4 v_Colour;
uniform sampler2D kv_BaseTexture;
uniform sampler2D uTexNoise;
layout(std140) uniform Screen {
    float uTime;
    float uScreenDistortIntensity;
    float uBorderReflectionIntensity;
    vec4 uSpecularLight;
    vec2 uSpecularLightOffset;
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

// Four samples round a point, each at its own distance along both axes, so
// that together they blur about as far as a 3 x 3 box three pixels apart
// without showing its copies.
const vec2 kSpread[4] = vec2[4](vec2(1.0, 3.0), vec2(-3.0, 1.0), vec2(-1.0, -3.0), vec2(3.0, -1.0));

void main() {
    float k = uScreenDistortIntensity;
    vec2 pixel = v_Tex / uScreenTexelSize;
    vec2 d = v_Tex - 0.5;
    vec2 uv = 0.5 + d * (1.0 + 0.3 * k) * (1.0 + 4.0 * k * d.yx * d.yx);
    // How far inside the picture, in pixels of this pass (negative outside).
    vec2 inside = min(uv, 1.0 - uv) / uScreenTexelSize;
    float edge = clamp(min(inside.x, inside.y) + 0.5, 0.0, 1.0);
    vec3 c = texture(kv_BaseTexture, clamp(uv, 0.0, 1.0)).rgb;
    if (edge < 1.0) {
        // The bezel: the picture mirrored at its rim, blurred a little and
        // roughened by the noise, fading with the distance from the rim.
        vec2 mirrored = 1.0 - abs(1.0 - abs(uv));
        vec3 reflection = vec3(0.0);
        for (int i = 0; i < 4; ++i) reflection += Nearest(kv_BaseTexture, mirrored + kSpread[i] * uScreenTexelSize);
        reflection /= 4.0;
        float outside = length(max(-min(uv, 1.0 - uv), 0.0));
        float rough = 0.75 + 0.5 * Tiled(uTexNoise, pixel, uNoiseTexelSize).r;
        vec3 bezel = vec3(0.03) + reflection * uBorderReflectionIntensity * rough * exp(-outside * 30.0);
        c = mix(bezel, c, edge);
    }
    // The band that rolls down once every four seconds.
    float band = fract(uv.y - uTime * 0.25);
    c *= 1.0 + 0.03 * edge * smoothstep(0.9, 1.0, band);
    // The specular light, centred off the middle by the offset.
    vec2 spot = d - uSpecularLightOffset;
    c += uSpecularLight.rgb * uSpecularLight.a * exp(-dot(spot, spot) * 6.0);
    o = vec4(clamp(c, 0.0, 1.0), 1.0) * v_Colour;
}
