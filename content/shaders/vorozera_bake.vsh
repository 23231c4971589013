#version 330 core
// The bake's one pass: the glyph sheet drawn as it stands.
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
layout(std140) uniform Matrices { mat4 kv_Matrices[5]; };
out vec2 v_Tex;
void main() {
    v_Tex = in_TextureCoord;
    gl_Position = vec4(in_Position, 1.0) * kv_Matrices[4];
}
