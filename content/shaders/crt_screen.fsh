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
    return texture(s, fract((floor(pixel) + 0.5) * texel));
}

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
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                reflection +=
                    texture(kv_BaseTexture, clamp(mirrored + vec2(i, j) * uScreenTexelSize * 3.0, 0.0, 1.0)).rgb;
        reflection /= 9.0;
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
