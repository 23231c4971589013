#version 330 core
// The rich-text library's text shader, vertex stage. A glyph quad arrives as
// six vertices (the page writer's layout): its corner, the packed animation
// value (character index on the page x 1000 + line), the sprite word and
// the effect flags, its colour, texture coordinate and the vector from the
// corner to the quad's centre. Effects that move a glyph turn or scale it
// about that centre; a quad that must not show (not yet revealed, another
// sprite frame) collapses to its centre with no alpha.
in vec3 in_Position;
in vec3 in_Normal;
in vec4 in_Colour;
in vec2 in_TextureCoord;
in vec2 in_Offset;

layout(std140) uniform Matrices { mat4 kv_Matrices[5]; };
layout(std140) uniform Element {
    float u_fTime;
    vec4 u_vColourBlend;
    float u_fBlinkState;
    vec4 u_vGradient;
    vec2 u_vSkew;
    vec4 u_vFlash;
    vec2 u_vRegionActive;
    vec4 u_vRegionColour;
    float u_aDataFields[21];
    float u_aBezier[6];
    int u_iTypewriterUseLines;
    int u_iTypewriterMethod;
    int u_iTypewriterCharMax;
    float u_fTypewriterWindowArray[6];
    float u_fTypewriterSmoothness;
    vec2 u_vTypewriterStartPos;
    vec2 u_vTypewriterStartScale;
    float u_fTypewriterStartRotation;
    float u_fTypewriterAlphaDuration;
};

out vec2 v_Tex;
out vec4 v_Colour;

const float PI = 3.14159265;

// Effect flags: bit 0 an animated in-line sprite, then one bit per effect
// tag in the library's order.
bool Has(float flags, int bit) { return mod(floor(flags / exp2(float(bit))), 2.0) > 0.5; }

float Hash(float a, float b) { return fract(sin(a * 12.9898 + b * 78.233) * 43758.5453); }

vec2 Turn(vec2 v, float degrees) {
    float r = radians(degrees);
    return vec2(v.x * cos(r) - v.y * sin(r), v.x * sin(r) + v.y * cos(r));
}

vec3 Hue(float h) {
    vec3 k = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return k;
}

// How much of a glyph the reveal shows, 0 to 1. Three windows of a head and
// a tail each: a glyph behind a head shows, those within the fade edge (the
// smoothness, narrowing as the tail catches up) fade in. While hiding
// (methods past 15) the windows tell how much is hidden, counted from the
// page's end when the character maximum is given.
float Reveal(float index) {
    if (u_iTypewriterMethod == 0) return 1.0;
    bool hiding = u_iTypewriterMethod > 15;
    if (u_iTypewriterCharMax > 0) index = float(u_iTypewriterCharMax) - 1.0 - index;
    float shown = 0.0;
    for (int k = 0; k < 6; k += 2) {
        float head = u_fTypewriterWindowArray[k];
        float width = min(u_fTypewriterSmoothness, head - u_fTypewriterWindowArray[k + 1]);
        float part = width > 0.0001 ? clamp((head - index) / width, 0.0, 1.0) : (index < head ? 1.0 : 0.0);
        shown = max(shown, part);
    }
    return hiding ? 1.0 - shown : shown;
}

// The entry curve of an easing method: 1 linear, 2 smooth, 3 quick out.
float Ease(float t) {
    int method = u_iTypewriterMethod > 15 ? u_iTypewriterMethod - 15 : u_iTypewriterMethod;
    if (method == 2) return t * t * (3.0 - 2.0 * t);
    if (method == 3) return 1.0 - (1.0 - t) * (1.0 - t);
    return t;
}

void main() {
    float anim = in_Position.z;
    float character = floor(anim / 1000.0 + 0.0001);
    float line = anim - character * 1000.0;
    float flags = in_Normal.z;
    float word = in_Normal.y;
    vec2 corner = in_Position.xy;
    vec2 offset = in_Offset;

    // A Bezier text: x is the curve parameter, y the glyph's centre line.
    bool curve = false;
    for (int k = 0; k < 6; ++k) curve = curve || u_aBezier[k] != 0.0;
    vec2 centre = corner + offset;
    if (curve) {
        float t = in_Position.x;
        vec2 p1 = vec2(u_aBezier[0], u_aBezier[1]), p2 = vec2(u_aBezier[2], u_aBezier[3]);
        vec2 p3 = vec2(u_aBezier[4], u_aBezier[5]);
        float s = 1.0 - t;
        vec2 at = 3.0 * s * s * t * p1 + 3.0 * s * t * t * p2 + t * t * t * p3;
        vec2 tangent = 3.0 * s * s * p1 + 6.0 * s * t * (p2 - p1) + 3.0 * t * t * (p3 - p2);
        float angle = degrees(atan(tangent.y, tangent.x + 1e-6));
        centre = at + Turn(vec2(0.0, in_Position.y), angle);
        offset = Turn(offset, angle);
        corner = centre - offset;
    }

    vec2 local = corner - centre;
    float alpha = 1.0;
    vec3 rgb = in_Colour.rgb;
    float time = u_fTime;
    float phase = character;

    if (Has(flags, 1)) centre.y += u_aDataFields[0] * sin(u_aDataFields[2] * time + phase * u_aDataFields[1] * 0.02);
    if (Has(flags, 2)) {
        float tick = floor(time * u_aDataFields[4]);
        centre += u_aDataFields[3] * (vec2(Hash(phase, tick), Hash(tick, phase)) - 0.5);
    }
    if (Has(flags, 3)) rgb = mix(rgb, Hue(fract(u_aDataFields[6] * time + phase * 0.1)), u_aDataFields[5]);
    if (Has(flags, 4)) local = Turn(local, u_aDataFields[7] * sin(u_aDataFields[8] * time));
    if (Has(flags, 5)) local *= 1.0 + u_aDataFields[9] * (0.5 + 0.5 * sin(u_aDataFields[10] * time + phase));
    if (Has(flags, 6)) {
        float a = u_aDataFields[13] * time + phase * u_aDataFields[12];
        centre += u_aDataFields[11] * vec2(cos(a), sin(a));
    }
    if (Has(flags, 7)) {
        vec3 hue = Hue(fract(u_aDataFields[14] * time * 0.01 + phase * 0.05));
        rgb = mix(vec3(u_aDataFields[16] / 255.0), hue * u_aDataFields[16] / 255.0, u_aDataFields[15] / 255.0);
    }
    if (Has(flags, 8)) {
        float pick = Hash(phase, floor(time * u_aDataFields[19]));
        local *= mix(u_aDataFields[17], u_aDataFields[18], pick);
    }
    if (Has(flags, 9)) alpha *= u_fBlinkState;
    if (Has(flags, 10)) local.x -= u_aDataFields[20] * local.y;

    // An animated in-line sprite: only the quad of the current frame shows.
    if (Has(flags, 0) && word > 0.0) {
        float speed = floor(word / 16384.0) / 256.0;
        float rest = word - floor(word / 16384.0) * 16384.0;
        float frames = max(floor(rest / 128.0), 1.0);
        float image = rest - floor(rest / 128.0) * 128.0;
        float shown = mod(floor(time * speed), frames);
        if (abs(mod(image, frames) - shown) > 0.5) alpha = 0.0;
    }

    // Skew leans the glyph; the gradient colours its lower half.
    local.x += u_vSkew.x * local.y;
    local.y += u_vSkew.y * local.x;
    if (offset.y < 0.0) rgb = mix(rgb, u_vGradient.rgb, u_vGradient.a);
    rgb = mix(rgb, u_vFlash.rgb, u_vFlash.a);
    if (character >= u_vRegionActive.x && character <= u_vRegionActive.y)
        rgb = mix(rgb, u_vRegionColour.rgb, u_vRegionColour.a);

    // The reveal: by characters or by lines; a glyph fades and moves in.
    float revealed = Reveal(u_iTypewriterUseLines != 0 ? line : character);
    if (u_iTypewriterMethod != 0) {
        float shownPart = Ease(revealed);
        float ease = clamp(revealed / max(u_fTypewriterAlphaDuration, 0.0001), 0.0, 1.0);
        local = Turn(local * mix(u_vTypewriterStartScale, vec2(1.0), shownPart),
                     (1.0 - shownPart) * u_fTypewriterStartRotation);
        centre += (1.0 - shownPart) * u_vTypewriterStartPos;
        alpha *= ease;
        if (revealed <= 0.0) alpha = 0.0;
    }
    if (alpha <= 0.0) local = vec2(0.0);

    v_Tex = in_TextureCoord;
    v_Colour = vec4(rgb, in_Colour.a * alpha) * u_vColourBlend;
    gl_Position = vec4(centre + local, 0.0, 1.0) * kv_Matrices[4];
}
